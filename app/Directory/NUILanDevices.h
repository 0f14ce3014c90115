// NUILanDevices: the local network's side of the device directory, a part of the directory controller: the
// rows of the media-capable devices the local-network directory lists (built anew, never edited in place),
// the lists of media-capable devices made from the rows (the local network's, and the local network's rows
// of the account's media-capable devices, in account order), and the local discovery with its chain of
// one-shot timers and the home screen's Vi Vavid button (NUILanDevices.cpp).
//
// Local discovery runs while the user is logging in, on the home screen or in Vi Vavid and no media-capable
// device is known on the local network: 3 s after a finished discovery (in Vi Vavid), 5 s after one that
// could not start or while off Wi-Fi.
//
// Ownership. The directory controller makes one for its life and owns it; the part keeps the directory's
// navigator and its owner (for the account's rows and the finder-id text) by reference, not retained. The
// part owns its rows and its timer; the timer's action checks that the part still exists.
//
// Threads. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/Timer.h"

class NUIDirectoryNavigator;
class NUIDirectoryController;
class NUITavraBoxItem;

class NUILanDevices {
 public:
  // Neither is retained; the owner outlives the part.
  NUILanDevices(NUIDirectoryNavigator& navigator, NUIDirectoryController& owner);
  // Stops the discovery timer.
  ~NUILanDevices();
  NUILanDevices(const NUILanDevices&) = delete;
  NUILanDevices& operator=(const NUILanDevices&) = delete;

  // ---- Rows
  // The media-capable devices of the local network anew from the local-network directory.
  void populateLANDirectoryViewArray();
  void createLANDirectoryItem(uint32_t index);

  // ---- Lists of media-capable devices, each made anew
  // The media-capable rows on the local network among mAllTavraBoxItemsArray (mLANOnlyHazelsArray).
  void createLANOnlyHazelsArray();
  // In account order, every local-network media-capable row whose finder id is an account row's, in any
  // case (mLANAndTACHazelsArray).
  void createLANAndTACHazelsArray();

  // ---- What the views ask (through the navigator's view protocol)
  // The media-capable rows of the local network (copies of the references).
  std::vector<PL::Ref<NUITavraBoxItem>> getHazelsArray() const;
  // Whether any device row is known.
  bool isDirectoryListPresent() const { return !mAllTavraBoxItemsArray.empty(); }

  // ---- Local discovery
  // Whether a finished or refused discovery may arm the next: no media-capable local device known, and
  // main state 21, 3, or 6 with sub-state 0.
  bool mayRepeatLanDiscovery() const;
  // Starts a discovery on Wi-Fi (its failure, or being off Wi-Fi, arms the 5 s timer when allowed).
  void refreshLANDirectory();
  // Arms the one-shot discovery timer (an armed one is stopped first), and its action.
  void startLanDiscoveryTimerWithInterval(double seconds);
  void discoveryTimerTriggered();
  // A discovery finished: the local rows, the Vi Vavid button of the home screen, Vi Vavid's part, and the
  // next discovery of the chain.
  void lanDirectoryDownloadComplete();

  // ===== State
  NUIDirectoryNavigator& mNavigator;
  NUIDirectoryController& mOwner;
  // The media-capable devices of the local network; every device row the local-network list of
  // media-capable devices is taken from; and the merged rows (the local network's rows of the account's
  // media-capable devices) the directory's mode 2 and Vi Vavid show.
  std::vector<PL::Ref<PL::Object>> mLANOnlyHazelsArray;
  std::vector<PL::Ref<PL::Object>> mAllTavraBoxItemsArray;
  std::vector<PL::Ref<PL::Object>> mLANAndTACHazelsArray;
  // The local discovery: the armed one-shot timer, whether a discovery runs or is armed, whether a
  // finished one in Vi Vavid may arm the next (Vi Vavid's stop clears it for one discovery; a finished
  // discovery sets it again), and whether the home screen shows the Vi Vavid button.
  PL::Ref<PL::Timer> mLanDiscoveryTimer;
  bool mDiscoveringLanBoxes = false;
  bool mDoLANDiscovery = true;
  bool mIsViVavidBtnDisplayed = false;
  // Tells the discovery timer whether this part still exists.
  std::shared_ptr<NUILanDevices*> mLiveness = std::make_shared<NUILanDevices*>(this);
};
