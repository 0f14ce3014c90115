// NUIDirectoryLaunch: a part of the directory controller: the screens the launch after the first directory
// switches to besides the guide (the home screen, the directory screen of the account's devices), each
// switched to from the connect screen, the connect-only start of the guide-only configuration load, and the
// account directory an offline refresh brings, taken over into the navigator's handles under its event lock
// (NUIDirectoryLaunch.cpp).
//
// Ownership. The directory controller makes one for its life and owns it; the part keeps the directory's
// navigator by reference, not retained, and owns nothing.
//
// Threads. Main thread only; the account directory is written under the navigator's event lock (the event
// handler and the drains use the same lock), and the list it replaces is released after the lock.
#pragma once

namespace SE {
class ISE_TB_BoxListEnum;
class ISE_TB_BoxProps;
}  // namespace SE

class NUIDirectoryNavigator;

class NUIDirectoryLaunch {
 public:
  explicit NUIDirectoryLaunch(NUIDirectoryNavigator& navigator) : mNavigator(navigator) {}
  NUIDirectoryLaunch(const NUIDirectoryLaunch&) = delete;
  NUIDirectoryLaunch& operator=(const NUIDirectoryLaunch&) = delete;

  // The home screen made anew, switched to from the connect screen with a flip from the left.
  void launchNonStreamingScreen();
  // Main state directory, the directory screen of the account's devices (mode 1) made anew, switched to from
  // the connect screen with a flip or a slide.
  void launchDirectoryScreen();
  // Takes list over as the account directory (its reference adopted; may be null).
  void adoptAccountDirectory(SE::ISE_TB_BoxListEnum* list);
  // Prepares the network and the client as for a stream (video quality, connection type, the network, the
  // device type, the host-resolution switch) and starts the player connect-only over the direct path with
  // entry; the connected device it hands out is kept. False when the player refused; after a start the
  // analytics table names are set. The player must be there.
  bool startConnectOnly(SE::ISE_TB_BoxProps* entry);

 private:
  NUIDirectoryNavigator& mNavigator;
};
