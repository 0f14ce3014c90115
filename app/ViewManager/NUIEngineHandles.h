// NUIEngineHandles: the engine objects the view manager holds (one reference each), and its settings archive.
//
// The view manager owns one of these; the controllers reach it through their navigator's handles() and read
// or replace the references there directly, so that every feature works on the same player, connected
// device, remote control, account session and lists. Main thread only, except where a field says otherwise.
// The view manager's destructor releases each of them explicitly, in its own order, before the engine goes.
#pragma once

#include "Archive/NUIDataArchiver.h"
#include "Base/Base.h"
#include "Config/ConfigService.h"
#include "Engine/BoxListEnum.h"
#include "Player/RuvuvIvizud.h"
#include "Player/Tavrabox.h"
#include "RCIL/RemoteControl.h"
#include "SM/BoxProps.h"
#include "TAC/TACSession.h"
#include "platform/ui/Object.h"

struct NUIEngineHandles {
  SE_Ref<SE::ISE_RuvuvIvizud> mSDK_RuvuvIvizud;  // the player
  SE_Ref<SE::ISE_TACSession> mSDK_TACSession;    // the account session
  SE_Ref<SE::ISE_Tavrabox> mSDK_TavraBox;        // the connected device
  SE_Ref<SE::ISE_TB_BoxProps> mBoxProps;         // the record of the device being connected or connected
  SE_Ref<ISE_ConfigService> mConfigService;
  // The account's and the local network's device lists: guarded by the view manager's event monitor
  // (eventMonitor()), under which the event handler replaces them on engine threads.
  SE_Ref<SE::ISE_TB_BoxListEnum> mTACDirectoryList;
  SE_Ref<SE::ISE_TB_BoxListEnum> mLANBoxDirectoryList;
  // The user's favourite list and the master list: read and stored on the main thread only (the offline-mode
  // refreshes store them under the event monitor too).
  SE_Ref<SE::ISE_TACChannelList> mUserFavoriteList;
  SE_Ref<SE::ISE_TACChannelList> mMasterFavList;
  // The application's one handle to the connected device's remote control: every key and channel request
  // and every question to the remote (the view manager's and the controllers') goes through it.
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl> mSDK_RemoteControl;
  // The settings archive (not an engine object, but read and written by nearly every feature).
  PL::Ref<NUIDataArchiver> mDataArchiver;
};
