// The local network's side of the device directory: the local rows, the lists of media-capable devices
// made from the rows, and the local discovery's timer chain with the home screen's Vi Vavid button.
// Completions check the main state they are meant for, so a late answer never pulls the user back from
// another screen. Main thread only.
#include "Directory/NUILanDevices.h"

#include <cstdio>
#include <optional>
#include <string>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Directory/NUIDirectoryController.h"
#include "Directory/NUITavraBoxItem.h"
#include "Home/NUINonStreamingView.h"
#include "ViVavid/NUIViVavidController.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/PendingOperations.h"
#include "ViewManager/SMText.h"
#include "platform/ui/Analytics.h"

namespace {

// Local discovery: how long the player listens (ms), and the chain's delays (s).
constexpr uint32_t kLanDiscoveryListenMs = 1000;
constexpr double kLanDiscoveryRepeatSeconds = 3.0;
constexpr double kLanDiscoveryRetrySeconds = 5.0;
// The discovery flag of a device that has not been configured yet.
constexpr uint32_t kLanNotConfiguredFlag = 1;

// Gives null for an empty reference or an object of another class, so callers test the result
// before using it.
NUITavraBoxItem* LanRowOf(const PL::Ref<PL::Object>& o) { return dynamic_cast<NUITavraBoxItem*>(o.Get()); }

// A missing list or a failed count reads as 0, so a loop over the list does nothing and no caller
// handles the error itself.
uint32_t LanCountOf(SE::ISE_TB_BoxListEnum* list) {
  uint32_t n = 0;
  if (!list || SE::SE_Failed(list->GetCount(n))) return 0;
  return n;
}

SE_Ref<SE::ISE_TB_BoxProps> LanEntryAt(SE::ISE_TB_BoxListEnum* list, uint32_t index) {
  SE_Ref<SE::ISE_TB_BoxProps> entry;
  // Dropping the entry on failure leaves callers one test, for null, whatever the failed call
  // wrote to it.
  if (!list || SE::SE_Failed(list->GetAt(index, entry.Out()))) entry.Reset();
  return entry;
}

// An empty result means the property could not be read, which keeps it apart from a property that
// reads as 0; each caller picks its own fallback.
std::optional<int32_t> LanIntProperty(SE::ISE_TB_BoxProps* entry, int32_t id) {
  CSE_SMValue v;
  if (!entry || SE::SE_Failed(entry->SE_GetProperty(id, v))) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<std::string> LanTextProperty(SE::ISE_TB_BoxProps* entry, int32_t id) {
  CSE_SMValue v;
  if (!entry || SE::SE_Failed(entry->SE_GetProperty(id, v))) return std::nullopt;
  return UISMValueText(v);
}

// The format must hold exactly one %ld, matching the long passed. Text beyond 159 characters is
// cut off.
std::string LanFormat(const char* format, long value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

NUILanDevices::NUILanDevices(NUIDirectoryNavigator& navigator, NUIDirectoryController& owner)
    : mNavigator(navigator), mOwner(owner) {}

NUILanDevices::~NUILanDevices() {
  *mLiveness = nullptr;
  if (mLanDiscoveryTimer) mLanDiscoveryTimer->Invalidate();
}

// ---- Rows

void NUILanDevices::populateLANDirectoryViewArray() {
  // Emptied before the count is read, so an absent or empty directory leaves no rows, and repeated
  // runs don't pile up duplicates.
  mLANOnlyHazelsArray.clear();
  const uint32_t count = LanCountOf(mNavigator.handles().mLANBoxDirectoryList.Get());
  for (uint32_t i = 0; i < count; ++i) createLANDirectoryItem(i);
}

void NUILanDevices::createLANDirectoryItem(uint32_t index) {
  SE_Ref<SE::ISE_TB_BoxProps> entry = LanEntryAt(mNavigator.handles().mLANBoxDirectoryList.Get(), index);
  if (!entry) return;
  const std::optional<int32_t> model = LanIntProperty(entry.Get(), SE::SE_BoxProp::ProductCode);
  // A device whose model can't be read is skipped just like one of another model, so every row
  // appended here has model code 18.
  if (!model || *model != NUITavraBoxItem::kHazelModelCode) return;
  auto row = PL::Make<NUITavraBoxItem>();
  if (std::optional<std::string> name = LanTextProperty(entry.Get(), SE::SE_BoxProp::Name)) row->mBoxName = *name;
  row->mBoxImage = NUITavraBoxItem::PictureForModel(model);
  row->mIsHazel = true;
  row->mBoxHasGuideCapability = true;
  // An unreadable id becomes -1, not the field's default of 0, which could pass for an id that was
  // read.
  row->mBoxId = LanIntProperty(entry.Get(), SE::SE_BoxProp::AccountDeviceId).value_or(NUITavraBoxItem::kUnknownBoxId);
  if (std::optional<std::string> fid = mOwner.FinderIdOf(entry.Get())) row->mBoxFinderId = *fid;
  // Only the lowest bit counts: flags 3 mark the row unconfigured, flags 2 don't. Unreadable flags
  // leave it as configured.
  if (std::optional<int32_t> flags = LanIntProperty(entry.Get(), SE::SE_BoxProp::DiscoveryFlags))
    row->mIsBoxUnconfigured = (static_cast<uint32_t>(*flags) & kLanNotConfiguredFlag) != 0;
  if (std::optional<std::string> address = LanTextProperty(entry.Get(), SE::SE_BoxProp::Address))
    row->mBoxLANAdd = *address;
  row->mBoxLANPort = LanIntProperty(entry.Get(), SE::SE_BoxProp::Port).value_or(0);
  row->mBoxC2P2Port = LanIntProperty(entry.Get(), SE::SE_BoxProp::C2P2Port).value_or(0);
  mLANOnlyHazelsArray.push_back(row);
}

// ---- Lists of media-capable devices

void NUILanDevices::createLANOnlyHazelsArray() {
  // Filters rows already made instead of reading the network directory, and shares the row objects
  // with mAllTavraBoxItemsArray.
  mLANOnlyHazelsArray.clear();
  for (const PL::Ref<PL::Object>& o : mAllTavraBoxItemsArray)
    if (NUITavraBoxItem* row = LanRowOf(o); row && row->mIsOnLAN && row->mIsHazel) mLANOnlyHazelsArray.push_back(o);
}

// Reads mLANOnlyHazelsArray, so that list must be up to date first. The outer loop sets the order:
// account ids B, A with local ids a, b give b, a.
void NUILanDevices::createLANAndTACHazelsArray() {
  mLANAndTACHazelsArray.clear();
  // In account order: every LAN row whose finder id is the account row's (in any case).
  for (const PL::Ref<PL::Object>& a : mOwner.mTACTavraBoxItemsArray) {
    NUITavraBoxItem* account = LanRowOf(a);
    if (!account) continue;
    for (const PL::Ref<PL::Object>& l : mLANOnlyHazelsArray)
      if (NUITavraBoxItem* lan = LanRowOf(l);
          lan && NUITavraBoxItem::SameFinderId(lan->mBoxFinderId, account->mBoxFinderId))
        mLANAndTACHazelsArray.push_back(l);
  }
}

// ---- What the views ask

std::vector<PL::Ref<NUITavraBoxItem>> NUILanDevices::getHazelsArray() const {
  std::vector<PL::Ref<NUITavraBoxItem>> rows;
  for (const PL::Ref<PL::Object>& o : mLANOnlyHazelsArray)
    if (PL::Ref<NUITavraBoxItem> row = PL::RefCast<NUITavraBoxItem>(o)) rows.push_back(row);
  return rows;
}

// ---- Local discovery

bool NUILanDevices::mayRepeatLanDiscovery() const {
  // One known row ends the chain, so callers that have new results must rebuild the rows before
  // asking.
  if (!mLANOnlyHazelsArray.empty()) return false;
  const int32_t main = mNavigator.mainState();
  return main == EMainStateViVavid || main == EMainStateLoggingIn ||
         (main == EMainStateHome && mNavigator.subState() == EStreamingSubStateNone);
}

void NUILanDevices::refreshLANDirectory() {
  if (mNavigator.usageRecording()->isCurrentConnectionTypeWifi()) {
    mDiscoveringLanBoxes = true;
    SE::ISE_RuvuvIvizud* player = mNavigator.handles().mSDK_RuvuvIvizud.Get();
    if (!player) return;
    const SE::SE_Result r = player->DiscoverLocal(nullptr, kLanDiscoveryListenMs, 1, 1);
    // A refused start clears the flag and arms the retry here, so the chain goes on through
    // discoveryTimerTriggered, which calls this method again.
    if (SE::SE_Failed(r)) {
      mDiscoveringLanBoxes = false;
      if (mayRepeatLanDiscovery()) startLanDiscoveryTimerWithInterval(kLanDiscoveryRetrySeconds);
    }
    PL::AnalyticsClient::LogEvent(LanFormat("Discovery: Fired LAN Discovery, error: %ld)", r));
    return;
  }
  // Off Wi-Fi nothing is sent; each firing of the timer checks the connection again, until a row
  // is known or the user goes to a state that doesn't allow discovery.
  mDiscoveringLanBoxes = false;
  if (mayRepeatLanDiscovery()) startLanDiscoveryTimerWithInterval(kLanDiscoveryRetrySeconds);
}

void NUILanDevices::startLanDiscoveryTimerWithInterval(double seconds) {
  // Stopping the armed timer keeps a single chain running; otherwise both timers would fire and
  // each start a discovery.
  if (mLanDiscoveryTimer) mLanDiscoveryTimer->Invalidate();
  // The action holds the shared cell, not the part, so an armed timer doesn't keep the part alive.
  std::shared_ptr<NUILanDevices*> owner = mLiveness;
  mLanDiscoveryTimer = PL::Timer::Scheduled(seconds, false, [owner](PL::Timer&) {
    if (NUILanDevices* c = *owner) c->discoveryTimerTriggered();
  });
}

void NUILanDevices::discoveryTimerTriggered() {
  // Dropped before the refresh, because the refresh may arm a new timer in this same field and a
  // later reset would lose it.
  mLanDiscoveryTimer.Reset();
  refreshLANDirectory();
}

void NUILanDevices::lanDirectoryDownloadComplete() {
  NUIPending::Note("lanDirectoryDownloadComplete");
  const int32_t main = mNavigator.mainState();
  const bool homeOrLogin =
      main == EMainStateLoggingIn || (main == EMainStateHome && mNavigator.subState() == EStreamingSubStateNone);
  if (homeOrLogin && mNavigator.screens().mNonStreamingView) {
    // An empty result keeps the rows of an earlier discovery, so the button doesn't vanish after
    // one discovery that finds nothing.
    if (LanCountOf(mNavigator.handles().mLANBoxDirectoryList.Get()) > 0) populateLANDirectoryViewArray();
    // A device known only from the account is enough to show the button.
    const bool known = !mLANOnlyHazelsArray.empty() || !mOwner.mTACOnlyHazelsArray.empty();
    // The home screen is touched only on a change: with a first device found, known is true
    // against false and the button appears; the next completion finds both true and skips this.
    if (known != mIsViVavidBtnDisplayed) {
      if (known) mNavigator.screenMaking()->prepareViVavidOnce();
      if (auto* home = dynamic_cast<NUINonStreamingView*>(mNavigator.screens().mNonStreamingView.Get()))
        home->refreshControlsAndShowViVavid(known);
      mIsViVavidBtnDisplayed = known;
    }
  }
  // Outside Vi Vavid this blocks the re-arming below, so on the home screen a finished discovery
  // isn't followed by another from here, even with no device known.
  if (main != EMainStateViVavid) mDoLANDiscovery = false;
  mNavigator.viVavidActions()->lanDirectoryForViVavid(main == EMainStateViVavid);

  mDiscoveringLanBoxes = false;
  // Tested after the Vi Vavid call, so a stop made during that call still counts. The flag goes
  // back to true while the timer waits, since an armed discovery counts as discovering.
  if (mayRepeatLanDiscovery() && mDoLANDiscovery) {
    mDiscoveringLanBoxes = true;
    startLanDiscoveryTimerWithInterval(kLanDiscoveryRepeatSeconds);
  }
  // Set again only after the test above, so a stop holds back one re-arming and not the later
  // ones.
  mDoLANDiscovery = true;
  PL::AnalyticsClient::LogEvent(LanFormat("Discovery Completed: lanDirectoryDownloadComplete, count: %ld)",
                                          static_cast<long>(mLANOnlyHazelsArray.size())));
}
