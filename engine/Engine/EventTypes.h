// Enumerations that the engine's callbacks to the user interface name, shared by the player, the account
// service and the user interface.
#pragma once

#include <cstdint>

// Kinds of change to an account device or favourite list.
enum ETACUpdateType : int32_t {
  TAC_UPDATE_ADD = 0,
  TAC_UPDATE_EDIT = 1,
  TAC_UPDATE_REMOVE = 2,
  TAC_UPDATE_REORDER = 3,
  TAC_UPDATE_REPLACE_LIST = 7,
};

// Kinds of channel list: 0 the member's favourite lists; any other value the master list.
enum ETACChannelListType : int32_t {
  TAC_CHANNELS_FAVOURITES = 0,
  TAC_CHANNELS_MASTER = 1,
};

// Operations whose completion a refresh report names (OnRefreshComplete) and whose status the player
// answers: configuration load and its refresh, login, device list, favourites, master list, and the
// refresh that follows a configuration reload.
enum _teSEOfflineModeOpType : int32_t {
  SE_OFFLINE_OP_CONFIG = 0,
  SE_OFFLINE_OP_CONFIG_REFRESH = 1,
  SE_OFFLINE_OP_LOGIN = 2,
  SE_OFFLINE_OP_DEVICE_LIST = 3,
  SE_OFFLINE_OP_FAVOURITES = 4,
  SE_OFFLINE_OP_MASTER_LIST = 5,
  SE_OFFLINE_OP_CONFIG_RELOAD_REFRESH = 6,
};

// Status of such an operation.
enum _teSEOfflineModeOpStatus : int32_t {
  SE_OFFLINE_STATUS_DONE = 0,
  SE_OFFLINE_STATUS_IN_PROGRESS = 1,
  SE_OFFLINE_STATUS_FAILED = 2,
};
