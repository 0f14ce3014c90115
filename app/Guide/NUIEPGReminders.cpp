// The programme list's reminders: the dialog a double tap on a row opens (set a reminder for the row's
// programme, or cancel the one set), the local notification that fires two minutes before the programme
// starts and carries the device and the channel, and the rule that matches a scheduled notification to a
// programme (which also marks the rows).
#include <cstdlib>
#include <ctime>

#include "Common/UIText.h"
#include "Common/UITime.h"
#include "Guide/NUIEPGMainView.h"

namespace {

constexpr const char* kReminderSetLog = "EPG: Reminder Set";

// Fills the "%@" places of a localised format in order; places beyond the arguments stay empty.
std::string Fill(const std::string& format, const std::vector<std::string>& args) {
  // The search runs over the format only, from the end of the last filled place, so a "%@" inside
  // an argument is copied as it stands. "A %@, B %@" with the one argument "x" gives "A x, B ".
  std::string out;
  size_t from = 0, next = 0;
  for (size_t at = format.find("%@"); at != std::string::npos; at = format.find("%@", from)) {
    out += format.substr(from, at - from);
    if (next < args.size()) out += args[next];
    ++next;
    from = at + 2;
  }
  return out + format.substr(from);
}

// A user-info value written as "%@" writes it: a text as it is, a number in decimal, nothing as "(null)".
std::string Described(const PL::Value::DictType& info, const std::string& key) {
  auto it = info.find(key);
  if (it == info.end() || it->second.IsNull()) return "(null)";
  const PL::Value& v = it->second;
  switch (v.GetKind()) {
    case PL::Value::Kind::String: return v.AsString();
    case PL::Value::Kind::Bool: return v.AsBool() ? "1" : "0";
    case PL::Value::Kind::Int32:
    case PL::Value::Kind::Int64: return std::to_string(v.AsInt64());
    default: return std::string();
  }
}

// An absent value gets the same "(null)" that Described gives for an absent key, so a reminder
// scheduled without a channel number still matches a channel without one.
std::string DescribedText(const std::optional<std::string>& t) { return t ? *t : std::string("(null)"); }

SE_Ref<SE::ISE_ProgramData> ProgrammeAt(SE::ISE_ChannelData* channel, uint32_t index) {
  SE::ISE_ProgramData* raw = nullptr;
  if (!channel || channel->SE_GetProgramAt(index, &raw) != 0 || !raw) return {};
  return SE_Ref<SE::ISE_ProgramData>::Adopt(raw);
}

std::string DefaultTimeZoneName() {
  // tzset loads the zone settings and has to run before tzname is read; index 0 is the name of
  // standard time, not of daylight saving time.
  tzset();
  return tzname[0] ? tzname[0] : "UTC";
}

}  // namespace

// scheduleNotification stores this text and ReminderMatches compares it, so a changed format would
// stop reminders already scheduled from matching. UTC keeps it independent of the device's time
// zone, and fractions of a second are dropped: 0.9 gives "1970-01-01 00:00:00 +0000".
std::string NUIEPGMainView::ReminderDateText(double secondsSince1970) {
  const time_t t = static_cast<time_t>(secondsSince1970);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[48];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return text;
}

std::string NUIEPGMainView::ReminderClockText(double secondsSince1970) {
  const time_t t = static_cast<time_t>(secondsSince1970);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%I:%M %p", &local);
  return text;
}

// Box id, channel number, call sign and fire time must all agree. fireDate is the programme's
// start less the lead, and the user-info key ProgStartTime holds that same time, not the start
// itself.
bool NUIEPGMainView::ReminderMatches(const PL::LocalNotification& n, int64_t boxId, const std::optional<std::string>& number,
                                     const std::optional<std::string>& callSign, double fireDate) {
  const std::string device = Described(n.userInfo, "TBID");
  if (std::strtoull(device.c_str(), nullptr, 0) != static_cast<unsigned long long>(boxId)) return false;
  return Described(n.userInfo, "ChannelNum") == DescribedText(number) &&
         Described(n.userInfo, "ChannelTitle") == DescribedText(callSign) &&
         Described(n.userInfo, "ProgStartTime") == ReminderDateText(fireDate);
}

// Gives the position of the first match in the schedule as this call reads it, or -1. The position
// can go stale once the schedule changes, which is why ClickedButtonAtIndex tests it again.
// Without a parent the box id counts as 0, as it does in scheduleNotification.
int32_t NUIEPGMainView::findReminder(const std::optional<std::string>& number, const std::optional<std::string>& callSign,
                                     double fireDate) const {
  const int64_t box = mParent ? mParent->getCurrentTavraBoxId() : 0;
  const std::vector<PL::LocalNotification> scheduled = PL::Application::Shared().Scheduled();
  for (size_t i = 0; i < scheduled.size(); ++i)
    if (ReminderMatches(scheduled[i], box, number, callSign, fireDate)) return static_cast<int32_t>(i);
  return -1;
}

// Fills the mSelected fields for the row in mSelectedCellIndex. They are cleared first, so an
// early return leaves them empty instead of keeping the previous row's values. A channel without a
// programme ends up with its number and call sign only.
void NUIEPGMainView::getProgramAndChannelDetails() {
  mSelectedProgStartTime.reset();
  mSelectedProgEndTime.reset();
  mSelectedProgName.reset();
  mSelectedProgDesc.reset();
  mSelectedChannelNumber.reset();
  mSelectedChannelTitle.reset();
  if (mSelectedCellIndex < 0 || static_cast<size_t>(mSelectedCellIndex) >= mChannelDataArray.size()) return;
  SE::ISE_ChannelData* channel = mChannelDataArray[static_cast<size_t>(mSelectedCellIndex)]->mChannelData.Get();
  if (!channel) return;
  mSelectedChannelTitle = UIPropText(channel, SE::SE_EPGChannelProp::CallSign);
  mSelectedChannelNumber = UIPropText(channel, SE::SE_EPGChannelProp::Number);
  const std::optional<uint32_t> index = programmeIndexToShow(channel, !mCanGoBack, UIGetCurrentTime());
  SE_Ref<SE::ISE_ProgramData> p = index ? ProgrammeAt(channel, *index) : SE_Ref<SE::ISE_ProgramData>();
  if (!p) return;
  const std::optional<std::string> title = UIPropText(p.Get(), SE::SE_EPGProgramProp::Title);
  mSelectedProgName = title && !title->empty() ? *title : UILocalizedString("EPGMainViewChannelNoInfo");
  mSelectedProgDesc = UIPropText(p.Get(), SE::SE_EPGProgramProp::Description);
  _SSE_Time t{};
  p->SE_GetProgEndTime(t);
  mSelectedProgEndTime = UIGetLocalTime(t);
  p->SE_GetProgStartTime(t);
  // The field holds the fire time, not the start: the lead is taken off here, and the texts shown
  // to the user add it back. Comparing the field with the current time therefore asks whether a
  // reminder can still fire.
  mSelectedProgStartTime = UIGetLocalTime(t) - kReminderLeadSeconds;
}

// The details come from mSelectedCellIndex, so that must already stand for the touched row; path
// only serves to deselect the cell at the end. mRemoveReminder records what button 1 of the dialog
// will mean to ClickedButtonAtIndex.
void NUIEPGMainView::programTouchedAtindexpath(const PL::IndexPath& path) {
  getProgramAndChannelDetails();
  const std::string name = mSelectedProgName.value_or("");
  PL::Ref<PL::AlertView> alert;
  mReminderInd = mSelectedProgStartTime
                     ? findReminder(mSelectedChannelNumber, mSelectedChannelTitle, *mSelectedProgStartTime)
                     : -1;
  if (mReminderInd >= 0) {
    mRemoveReminder = true;
    alert = PL::Make<PL::AlertView>(UILocalizedString("EPGReminderAlertTitleCannotSet"),
                                    Fill(UILocalizedString("EPGReminderAlertAlreadySet"), {name}), this,
                                    UILocalizedString("EPGReminderAlertTextOK"),
                                    std::vector<std::string>{UILocalizedString("EPGReminderAlertTextCancel")});
  } else {
    mRemoveReminder = false;
    // The fire time is tested, not the start. With the lead of two minutes, a programme at 20:00
    // has its fire time at 19:58, so at 19:59 it is refused although it has not begun.
    if (mSelectedProgStartTime && *mSelectedProgStartTime >= UIGetCurrentTime()) {
      const std::string message =
          Fill(UILocalizedString("EPGReminderAlertMessageTimeAndDesc"),
               {ReminderClockText(*mSelectedProgStartTime + kReminderLeadSeconds),
                ReminderClockText(mSelectedProgEndTime.value_or(0)), mSelectedProgDesc.value_or("")});
      alert = PL::Make<PL::AlertView>(name, message, this, UILocalizedString("EPGReminderAlertButtonCancel"),
                                      std::vector<std::string>{UILocalizedString("EPGReminderAlertButtonSetReminder")});
    } else {
      // Without a start time no programme was found for the row, which needs a different text from
      // a reminder that comes too late.
      const char* key = mSelectedProgStartTime ? "EPGReminderAlertShowTimePassed" : "EPGReminderAlertMessageCannotSet";
      alert = PL::Make<PL::AlertView>(UILocalizedString("EPGReminderAlertTitleCannotSet"), Fill(UILocalizedString(key), {name}),
                                      this, UILocalizedString("EPGReminderAlertTextOK"), std::vector<std::string>{});
    }
  }
  alert->Show();
  if (PL::TableView* table = getCurrentTableView())
    if (auto* cell = dynamic_cast<NUIEPGMainViewCell*>(table->CellForRow({0, path.row}))) cell->SetSelected(false, false);
}

// Answers the dialogs of programTouchedAtindexpath and also the one-button messages shown
// afterwards, since they name this view as their delegate too. Button 0 only reloads the table;
// button 1 sets or cancels, depending on mRemoveReminder.
void NUIEPGMainView::ClickedButtonAtIndex(PL::AlertView&, int32_t index) {
  if (index == 0) {
    reloadTableView();
    return;
  }
  if (index != 1) return;
  if (!mRemoveReminder) {
    scheduleNotification();
    return;
  }
  // The schedule may have changed while the dialog was open (a reminder fired): the position is used only
  // while it still holds this programme's reminder.
  std::vector<PL::LocalNotification> scheduled = PL::Application::Shared().Scheduled();
  const int64_t box = mParent ? mParent->getCurrentTavraBoxId() : 0;
  const double fire = mSelectedProgStartTime.value_or(0);
  auto matches = [&](int32_t i) {
    return i >= 0 && static_cast<size_t>(i) < scheduled.size() &&
           ReminderMatches(scheduled[static_cast<size_t>(i)], box, mSelectedChannelNumber, mSelectedChannelTitle, fire);
  };
  // findReminder reads the schedule anew, while the local list was read a moment before. The new
  // position is therefore tested against the local list once more before it is used as an index
  // into it.
  if (!matches(mReminderInd)) mReminderInd = findReminder(mSelectedChannelNumber, mSelectedChannelTitle, fire);
  if (matches(mReminderInd)) PL::Application::Shared().Cancel(scheduled[static_cast<size_t>(mReminderInd)]);
  auto alert = PL::Make<PL::AlertView>(UILocalizedString("EPGReminderAlertCancelled"),
                                       UILocalizedString("EPGReminderAlertMsgReminderCancelled"), this,
                                       UILocalizedString("EPGReminderAlertTextOK"), std::vector<std::string>{});
  alert->Show();
  // The table may have no cell for the row at this moment, for instance when it is scrolled out of
  // sight; then there is no mark to hide.
  if (PL::TableView* table = getCurrentTableView())
    if (auto* cell = dynamic_cast<NUIEPGMainViewCell*>(table->CellForRow({0, mSelectedCellIndex})))
      cell->mReminderIndView()->SetHidden(true);
}

void NUIEPGMainView::scheduleNotification() {
  const std::string name = mSelectedProgName.value_or("");
  std::string title, message;
  // The time is tested a second time because the dialog may have stayed open past the fire time.
  if (mSelectedProgStartTime && *mSelectedProgStartTime >= UIGetCurrentTime()) {
    std::string log = kReminderSetLog;
    Send(18, &log);
    const double fire = *mSelectedProgStartTime;
    PL::Application& app = PL::Application::Shared();
    PL::LocalNotification n;
    n.fireDate = fire;
    n.timeZone = DefaultTimeZoneName();
    n.alertBody = Fill(UILocalizedString("EPGReminderNotifMessage"),
                       {name, ReminderClockText(fire + kReminderLeadSeconds), ReminderClockText(mSelectedProgEndTime.value_or(0)),
                        mSelectedChannelTitle.value_or(""), mSelectedChannelNumber.value_or("")});
    n.alertAction = UILocalizedString("EPGReminderNotifButton");
    n.soundName = PL::kLocalNotificationDefaultSound;
    n.badgeNumber = app.IconBadgeNumber() + 1;
    const int64_t box = mParent ? mParent->getCurrentTavraBoxId() : 0;
    n.userInfo["TBID"] = PL::Value(std::to_string(box));
    // A missing number or call sign leaves its key out, which Described later reads as "(null)".
    // What is stored here must equal what ReminderMatches builds, or the reminder is not found
    // again and cannot be cancelled from the row.
    if (mSelectedChannelNumber) n.userInfo["ChannelNum"] = PL::Value(*mSelectedChannelNumber);
    if (mSelectedChannelTitle) n.userInfo["ChannelTitle"] = PL::Value(*mSelectedChannelTitle);
    n.userInfo["ProgStartTime"] = PL::Value(ReminderDateText(fire));
    app.Schedule(n);
    if (PL::TableView* table = getCurrentTableView())
      if (auto* cell = dynamic_cast<NUIEPGMainViewCell*>(table->CellForRow({0, mSelectedCellIndex})))
        cell->mReminderIndView()->SetHidden(false);
    title = UILocalizedString("EPGReminderAlertTitleReminderSet");
    message = Fill(UILocalizedString("EPGReminderAlertMessageReminderSet"), {name});
  } else {
    title = UILocalizedString("EPGReminderAlertTitleCannotSet");
    message = Fill(UILocalizedString(mSelectedProgStartTime ? "EPGReminderAlertShowTimePassed" : "EPGReminderAlertMessageCannotSet"),
                   {name});
  }
  auto alert = PL::Make<PL::AlertView>(title, message, this, UILocalizedString("EPGReminderAlertTextOK"), std::vector<std::string>{});
  alert->Show();
}
