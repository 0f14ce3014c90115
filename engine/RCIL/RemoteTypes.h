// Records and enumerations shared by the remote-control objects: what to fetch for the current input, the
// kinds of cached file, the content kinds of the remote-definition service, and the callback through which
// the data source hands a downloaded file to its user.
#pragma once

#include <cstdint>

#include "UAL/Data.h"
#include "UAL/Desc.h"

namespace SE_RCIL {

// What to fetch for the device's current input. The player fills it; the remote control, the data
// container and the data source each keep their own copy (plain copies of every field).
struct _REMOTE_REQUEST_PARAMS_X {
  uint8_t m_isTuner = 0;         // 1: the current input is the device's own tuner
  uint8_t m_splitsChannels = 0;  // the tuner splits digital channels into major.minor (carried only)
  // URL of the remote list with three "%s" placeholders: device type, manufacturer, set-up code.
  CSE_UAL_Desc8 m_listUrl;
  uint32_t m_playerValue = 0;  // a value from the player, carried unchanged
  CSE_UAL_Desc8 m_deviceType;  // of the set-top box, e.g. "SATELLITE"
  CSE_UAL_Desc8 m_manufacturer;
  CSE_UAL_Desc8 m_setupCode;     // infrared set-up code
  uint8_t m_skinWanted = 0;      // 1: also load the skin package
  uint8_t m_reportProgress = 0;  // 1: the data source reports download progress
};

// Kinds of cached file, with their cache keys and file names (device type T, manufacturer M, code C):
//   1 key map of the set-top box       T.M.C          T.M.C.json
//   2 default package                  Default        Default.tpr
//   3 package of the set-top box       T.M.C          T.M.C.tpr
//   4 default key map of a device type  Default.T      Default.T.json
enum _RCIL_CACHE_DATA_TYPE_E : uint32_t {
  RCIL_CACHE_NONE = 0,  // no file: a failed download step
  RCIL_CACHE_KEYMAP = 1,
  RCIL_CACHE_DEFAULT_TPR = 2,
  RCIL_CACHE_TPR = 3,
  RCIL_CACHE_DEFAULT_KEYMAP = 4,
};

// Content kinds of the remote-definition service, one bit each so that a set of them fits one byte.
enum _RCIL_CONTENT_TYPE_E : uint8_t {
  RCIL_CONTENT_NONE = 0,
  RCIL_CONTENT_LIST = 1,            // the list of matching remotes
  RCIL_CONTENT_KEYMAP = 2,          // key map of the best remote (cache type 1)
  RCIL_CONTENT_DEFAULT_KEYMAP = 4,  // default key map of the device type (cache type 4)
  RCIL_CONTENT_DEFAULT_TPR = 8,     // default package (cache type 2)
  RCIL_CONTENT_TPR = 16,            // package of the best remote (cache type 3)
};

// Messages the data source posts to its own message-loop thread.
enum _REQUEST_OPCODE_E : uint32_t {
  RCIL_REFRESH_LIST = 0,
  RCIL_REFRESH_DATA = 1,
};

// The user of a data source (the data container). Called on the data source's HTTP connection thread with
// none of the data source's locks held; a callback may call the data source again (ask for another
// download, read the cache, clean up) but must not drop the last reference to it.
class ISE_RemoteSourceListener {
 public:
  // A file of that type was downloaded and saved in the cache; data holds its bytes for the duration of the
  // call. Type 0 with no data reports a failed download step (the cycle has ended).
  virtual void OnUpdateComplete(_RCIL_CACHE_DATA_TYPE_E type, const ISE_SMData* data) = 0;
  // Download progress of the packages, 0-100. Called from inside the HTTP layer's body callback, so it
  // must not call CleanUp (which cancels the transfer in progress); it may ask for downloads.
  virtual void OnDownloadProgress(int32_t percent) = 0;

 protected:
  virtual ~ISE_RemoteSourceListener() = default;
};

}  // namespace SE_RCIL
