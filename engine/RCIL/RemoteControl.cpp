/*
 * Turns channel requests and key codes into a direct channel switch when the current input is a
 * tuner, or into infrared key codes when it is a set-top box. Commands, categories and layouts
 * come from the data container, and the listener carries out the switching and sending. On a
 * tuner, keypad keys collect in m_entry until Enter or a pause timer sends them as one channel
 * number. The entry, its flush flag, the pending timer id and the request parameters are shared
 * between threads under m_lock. Timers are cancelled only after that lock is released.
 */
#include "RCIL/RemoteControl.h"

#include <algorithm>
#include <new>
#include <vector>

#include "Base/InterfaceTable.h"
#include "Base/PlayerResults.h"
#include "Engine/EngineContext.h"
#include "RCIL/RCILResults.h"

namespace SE_RCIL {
namespace {

// Folds each failure into SE_PLAYER_FAIL and each success into SE_PLAYER_OK, so the finer result
// code is lost to the caller.
SE::SE_Result ToPlayer(SE::SE_Result r) { return SE::SE_Failed(r) ? SE::SE_PLAYER_FAIL : SE::SE_PLAYER_OK; }

const char* FunctionOf(ISE_TBInput::tagTunerControl control) {
  switch (control) {
    case ISE_TBInput::SE_CHANNEL_UP: return "F_CHUP";
    case ISE_TBInput::SE_CHANNEL_DOWN: return "F_CHDOWN";
    case ISE_TBInput::SE_CHANNEL_LAST: return "F_LASTCH";
    // Other controls, SE_CHANNEL_SET among them, have no single key. The empty name matches no
    // command in CSE_RemoteCommand::HasFunction.
    default: return "";
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A group of 1-9 digits from text[at]: true with value and at past it.
bool DigitGroup(const char* text, uint32_t length, uint32_t& at, int32_t& value) {
  const uint32_t begin = at;
  int32_t v = 0;
  while (at < length && IsDigit(text[at])) {
    // A tenth digit is refused so that v cannot overflow: nine digits reach at most 999999999,
    // below the int32_t limit of 2147483647. On failure value is untouched, though at may have
    // moved.
    if (at - begin == 9) return false;
    v = v * 10 + (text[at] - '0');
    ++at;
  }
  if (at == begin) return false;
  value = v;
  return true;
}

int32_t IntProperty(ISE_TBInput* input, int32_t id) {
  CSE_SMValue v;
  // A property that is missing or not an integer reads as 0, which SetChannel takes as no padding
  // or no Enter key.
  if (SE::SE_Failed(input->SE_GetProperty(id, v)) || v.Type() != CSE_SMValue::SE_TYPE_INT) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace

// ---- creation and the property set

ISE_TB_RemoteControlEx* ISE_TB_RemoteControlEx::GetInstance(ISE_RemoteEventListener* listener, ISE_TBDevice* device,
                                                             const CSE_UAL_Desc8& directory) {
  return CSE_RemoteControl::Create(SE::CSE_EngineContext::Default().HttpManagerSlot(), listener, device, directory);
}

ISE_TB_RemoteControlEx* ISE_TB_RemoteControlEx::GetInstance(SE_HTTP::SE_HttpManagerSlot& http,
                                                             ISE_RemoteEventListener* listener, ISE_TBDevice* device,
                                                             const CSE_UAL_Desc8& directory) {
  return CSE_RemoteControl::Create(http, listener, device, directory);
}

CSE_RemoteControl* CSE_RemoteControl::Create(SE_HTTP::SE_HttpManagerSlot& http, ISE_RemoteEventListener* listener,
                                             ISE_TBDevice* device, const CSE_UAL_Desc8& directory) {
  // Later calls use both pointers without checking them, so neither may be null.
  if (!listener || !device) return nullptr;
  return SE_MakeInit<CSE_RemoteControl>([&](CSE_RemoteControl* rc) { return rc->Init(http, directory); }, listener,
                                        device)
      .Detach();
}

bool CSE_RemoteControl::Init(SE_HTTP::SE_HttpManagerSlot& http, const CSE_UAL_Desc8& directory) {
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_container.Attach(CSE_RemoteDataContainer::GetInstance(http, m_listener, directory));
  m_timer.Attach(SE_OSAL::ISE_OSAL_Timer::SE_CreateTimer());
  // Everything is checked here at once; a single missing part makes the whole creation fail.
  return m_device && m_lock && m_container && m_timer;
}

CSE_RemoteControl::~CSE_RemoteControl() {
  {
    // The guard's scope ends before the timers are cancelled. That call waits for a running
    // expiry, which may itself need this lock in SendCollected, so holding it there could
    // deadlock.
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    m_pendingTimer = 0;
  }
  // Waits for an expiry in progress on the timer thread (which then finds no pending entry).
  if (m_timer) m_timer->SE_CancelAllTimers();
}

SE::SE_Result CSE_RemoteControl::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_RemoteControl> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_RCIL_OK, SE_RCIL_FAIL, SE_RCIL_FAIL});
}

SE::SE_Result CSE_RemoteControl::SE_EnumProperties(int32_t, int32_t&) { return SE_RCIL_FAIL; }

SE::SE_Result CSE_RemoteControl::SE_SetProperty(int32_t, CSE_SMValue) { return SE_RCIL_FAIL; }

SE::SE_Result CSE_RemoteControl::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  // Property 0, the path of the remote package, is the only one that can be read. When the
  // container cannot give it, its result is passed on and value stays unchanged.
  if (id != 0) return SE_RCIL_FAIL;
  CSE_UAL_Desc8 path;
  const SE::SE_Result r = m_container->GetRemoteTprPath(path);
  if (SE::SE_Failed(r)) return r;
  value = path;
  return SE_RCIL_OK;
}

// ---- look-ups, answered by the data container

ISE_RemoteCommand* CSE_RemoteControl::GetCommandByIndex(uint16_t index) { return m_container->GetCommandByIndex(index); }
uint16_t CSE_RemoteControl::GetCommandCount() { return m_container->GetCommandCount(); }
ISE_RemoteCategory* CSE_RemoteControl::GetCategoryByIndex(uint16_t index) { return m_container->GetCategoryByIndex(index); }
uint16_t CSE_RemoteControl::GetCategoryCount() { return m_container->GetCategoryCount(); }
ISE_RemoteCommand* CSE_RemoteControl::GetCommandByShortCut(const uint8_t* text, uint16_t length) {
  return m_container->GetCommandByShortCut(text, length);
}
ISE_RemoteCommand* CSE_RemoteControl::GetCommandByCode(uint8_t code) { return m_container->GetCommandByCode(code); }
ISE_RemoteCommand* CSE_RemoteControl::GetCommandByName(const CSE_UAL_Desc8& name) {
  return m_container->GetCommandByName(name);
}
ISE_RemoteCommand* CSE_RemoteControl::GetCommandByFunction(const CSE_UAL_Desc8& function) {
  return m_container->GetCommandByFunction(function);
}
ISE_RemoteCommand* CSE_RemoteControl::GetMenuFunctions(const CSE_UAL_Desc8& menu) {
  return m_container->GetMenuFunctions(menu);
}
uint16_t CSE_RemoteControl::GetLayoutCount() { return m_container->GetLayoutCount(); }
ISE_RemoteLayout* CSE_RemoteControl::GetLayoutByIndex(uint16_t index) { return m_container->GetLayoutByIndex(index); }

// ---- parameters, loading and clean-up (engine thread)

SE::SE_Result CSE_RemoteControl::SetRemoteControlParms(const _REMOTE_REQUEST_PARAMS_X& params, ISE_SMData* keyList) {
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_RCIL_FAIL;
    // This copy is what GetRemoteRequestParams hands out. It is stored before the container is
    // asked and stays even if that call fails.
    m_params = params;
  }
  return m_container->SetRemoteControlParms(params, keyList);
}

SE::SE_Result CSE_RemoteControl::LoadRemoteControlData(_REMOTE_LOAD_DATA_FLAG_E what) {
  return m_container->LoadRemoteControlData(what);
}

void CSE_RemoteControl::GetRemoteRequestParams(_REMOTE_REQUEST_PARAMS_X& out) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  // When the lock fails, out keeps what the caller put in it.
  if (g) out = m_params;
}

void CSE_RemoteControl::CleanUp() {
  SE_OSAL::SE_TimerId pending = 0;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (g) {
      // The entry is dropped too, so digits typed before the clean-up never prefix the next number.
      pending = m_pendingTimer;
      m_pendingTimer = 0;
      m_entry = "";
      m_entryFlush = 0;
    }
  }
  // An expiry may slip in between the unlock and this cancel. SendCollected then finds that its id
  // is no longer the pending one and sends nothing.
  CancelTimer(pending);
  m_container->CleanUpRemoteData();
}

// ---- channel steps, channel numbers and keys

SE::SE_Result CSE_RemoteControl::CurrentInput(SE_Ref<ISE_TBInput>& out) {
  // The input is asked for again on each request instead of being kept, so a change of input takes
  // effect with the next key or number.
  CSE_SMValue value;
  if (SE::SE_Failed(m_device->SE_GetProperty(kCurrentInputProperty, value))) return SE_RCIL_FAIL;
  out = SE_QueryInterface<ISE_TBInput>(value.GetBase(), SE_IID::TBInput);
  return out ? SE_RCIL_OK : SE_RCIL_FAIL;
}

// Carries out one channel action on either kind of input. A tuner gets control, major and minor
// through the listener; a set-top box gets the one key whose function matches control, and the
// numbers are ignored.
SE::SE_Result CSE_RemoteControl::ChannelStep(ISE_TBInput* input, ISE_TBInput::tagTunerControl control, int32_t major,
                                             int32_t minor, uint8_t flush) {
  if (input->IsTuner()) return m_listener->SwitchTunerChannel(input, major, minor, control, flush, 1);
  SE_Ref<ISE_RemoteCommand> command =
      SE_Ref<ISE_RemoteCommand>::Adopt(m_container->GetCommandByFunction(CSE_UAL_Desc8(FunctionOf(control))));
  // A remote without that key leaves nothing to send; the step still counts as done.
  if (!command) return SE_RCIL_OK;
  const uint8_t code = command->GetCode();
  return SendKeys(input, &code, 1, 1, flush);
}

SE::SE_Result CSE_RemoteControl::ChangeChannel(_teChannelChangeCmds command, uint8_t flush) {
  ISE_TBInput::tagTunerControl control;
  switch (command) {
    case RCIL_CHANNEL_UP: control = ISE_TBInput::SE_CHANNEL_UP; break;
    case RCIL_CHANNEL_DOWN: control = ISE_TBInput::SE_CHANNEL_DOWN; break;
    case RCIL_CHANNEL_LAST: control = ISE_TBInput::SE_CHANNEL_LAST; break;
    default: return SE::SE_PLAYER_FAIL;
  }
  SE_Ref<ISE_TBInput> input;
  SE::SE_Result r = CurrentInput(input);
  // Steps carry no channel number, so 0 and -1 are only placeholders. On a set-top box
  // RCIL_CHANNEL_UP becomes "F_CHUP", and that key's code goes out marked as a channel change.
  if (SE::SE_Succeeded(r)) r = ChannelStep(input.Get(), control, 0, -1, flush);
  return ToPlayer(r);
}

// Parses "major" or "major.minor" and writes the outputs only on success. "7.1" gives 7 and 1 with
// split, but 7 and -1 without it; "7" gives 7 and -1 either way. "7.", ".1" and "7.1.2" are
// refused. A minor of -1 means there is none.
bool CSE_RemoteControl::SplitChannelNumber(const CSE_UAL_Desc8& number, bool split, int32_t& major, int32_t& minor) {
  const char* text = number.Data();
  const uint32_t length = number.Length();
  if (!text || length == 0) return false;
  uint32_t at = 0;
  int32_t first = 0;
  int32_t second = -1;
  if (!DigitGroup(text, length, at, first)) return false;
  if (at < length) {
    if (text[at] != '.') return false;
    ++at;
    if (!DigitGroup(text, length, at, second) || at != length) return false;
  }
  major = first;
  minor = split ? second : -1;
  return true;
}

SE::SE_Result CSE_RemoteControl::SetChannel(const CSE_UAL_Desc16& number, uint8_t flush, uint8_t pad) {
  const uint32_t length = number.Length();
  if (length == 0 || !number.Data()) return SE::SE_PLAYER_FAIL;
  for (uint32_t i = 0; i < length; ++i)
    if (number.Data()[i] >= 0x80) return SE::SE_PLAYER_FAIL;
  const CSE_UAL_Desc8 text(number.Data());
  int32_t major = 0;
  int32_t minor = -1;
  // This first pass only validates the text, before the device is asked for anything. Whether the
  // minor part counts is known only once the input has been found.
  if (!SplitChannelNumber(text, false, major, minor)) return SE::SE_PLAYER_FAIL;

  SE_Ref<ISE_TBInput> input;
  const SE::SE_Result found = CurrentInput(input);
  if (SE::SE_Failed(found)) return found;

  if (input->IsTuner()) {
    SE_Ref<SE::ISE_TBTunerChannel> current;
    if (SE::SE_Succeeded(input->SE_GetChannel(current.Out(), 0, -1, 1)) && current) {
      CSE_UAL_Desc16 shown;
      // The channel is compared as text, so "07" does not equal a shown "7" and is switched to
      // again. If the current channel or its text cannot be read, the switch simply goes ahead.
      if (SE::SE_Succeeded(current->SE_GetChannelNumberAsString(shown)) && shown == number)
        return SE::SE_PLAYER_SAME_CHANNEL;
    }
    // The result needs no check: the same text has passed above, and split affects only the minor
    // value, not whether the text is accepted.
    SplitChannelNumber(text, input->SE_SupportsSplitDigitalChannels(), major, minor);
    return m_listener->SwitchTunerChannel(input.Get(), major, minor, ISE_TBInput::SE_CHANNEL_SET, flush, 1);
  }

  // A set-top box: the number's keys, padded with zeros to the box's digit count, then Enter when it
  // wants one. The digit count comes from the device; no sequence can be longer than the device takes.
  const uint32_t digits = static_cast<uint32_t>(
      std::clamp<int32_t>(IntProperty(input.Get(), kDigitsProperty), 0, static_cast<int32_t>(CSE_TBInput::kMaxKeys)));
  // Read separately from the digit count, so a box can want Enter with or without padding.
  const bool enter = IntProperty(input.Get(), kEnterProperty) != 0;
  std::vector<uint8_t> codes;
  codes.reserve(std::max(length, digits) + (enter ? 1 : 0));
  // The length test also keeps the unsigned difference below from wrapping. For "7" on a box with
  // three digits, two "F_DIGIT_0" codes go in front of the key for 7. Without such a key the
  // number is sent unpadded.
  if (pad == 1 && length < digits) {
    SE_Ref<ISE_RemoteCommand> zero =
        SE_Ref<ISE_RemoteCommand>::Adopt(m_container->GetCommandByFunction(CSE_UAL_Desc8("F_DIGIT_0")));
    if (zero) codes.insert(codes.end(), digits - length, zero->GetCode());
  }
  for (uint32_t i = 0; i < text.Length(); ++i) {
    const uint8_t c = static_cast<uint8_t>(text.Data()[i]);
    // The character itself serves as the shortcut. A dot is looked up like a digit, so it is sent
    // only if the remote has a key for it.
    SE_Ref<ISE_RemoteCommand> key = SE_Ref<ISE_RemoteCommand>::Adopt(m_container->GetCommandByShortCut(&c, 1));
    if (key) codes.push_back(key->GetCode());
  }
  // A number none of whose characters the remote has a key for is not sent.
  if (codes.empty()) return SE::SE_PLAYER_FAIL;
  // Added after the check for an empty sequence, so that Enter never goes out alone.
  if (enter) {
    SE_Ref<ISE_RemoteCommand> ok =
        SE_Ref<ISE_RemoteCommand>::Adopt(m_container->GetCommandByFunction(CSE_UAL_Desc8("F_ENTER")));
    if (ok) codes.push_back(ok->GetCode());
  }
  return SendKeys(input.Get(), codes.data(), static_cast<uint32_t>(codes.size()), 1, flush);
}

SE::SE_Result CSE_RemoteControl::SendKeys(ISE_TBInput* input, const uint8_t* codes, uint32_t count,
                                          uint8_t channelChange, uint8_t flush) {
  // The array lives only until this method returns, so the listener can use the pointer only
  // during the call.
  std::vector<ISE_TBInput::SKeyInfo> keys(count);
  for (uint32_t i = 0; i < count; ++i) {
    keys[i].m_code = codes[i];
    keys[i].m_holdMs = 0;  // the device layer's own minimum
  }
  // The listener takes flush before channelChange, the reverse of this method's own order. Both
  // are uint8_t, so the compiler would not notice a swap.
  return m_listener->SendIRCommands(input, keys.data(), count, flush, channelChange);
}

SE::SE_Result CSE_RemoteControl::SendCommand(const uint8_t* codes, uint32_t count, uint8_t channelChange,
                                             uint8_t flush) {
  if (!codes || count == 0) return SE_RCIL_FAIL;
  SE_Ref<ISE_TBInput> input;
  const SE::SE_Result found = CurrentInput(input);
  if (SE::SE_Failed(found)) return found;
  // On a tuner the codes are interpreted here as key presses instead of being sent out, and
  // channelChange plays no part.
  if (input->IsTuner()) return TunerKeyInput(input.Get(), codes, count, flush);
  return SendKeys(input.Get(), codes, count, channelChange, flush);
}

SE::SE_Result CSE_RemoteControl::SendCommand(uint8_t code, uint8_t flush) {
  // The four arguments select the overload above, with channelChange 0. On a tuner a digit that
  // was merely collected comes back as SE_PLAYER_FAIL, because TunerKeyInput reports a number not
  // yet sent as a failure.
  return ToPlayer(SendCommand(&code, 1, 0, flush));
}

SE::SE_Result CSE_RemoteControl::SendCommand(const uint8_t* codes, uint32_t count, uint8_t flush) {
  return ToPlayer(SendCommand(codes, count, 0, flush));
}

// ---- the tuner keypad

SE_Ref<ISE_RemoteCommand> CSE_RemoteControl::FindInCategory(const char* category, uint8_t code) {
  const CSE_UAL_Desc8 wanted(category);
  const uint16_t categories = m_container->GetCategoryCount();
  for (uint16_t i = 0; i < categories; ++i) {
    SE_Ref<ISE_RemoteCategory> c = SE_Ref<ISE_RemoteCategory>::Adopt(m_container->GetCategoryByIndex(i));
    // The container is asked separately for the count and for each item, so an item may be null
    // and is then skipped.
    if (!c || c->GetName().Length() != wanted.Length() || c->GetName() != wanted) continue;
    const uint16_t n = c->GetCommandCount();
    for (uint16_t k = 0; k < n; ++k) {
      SE_Ref<ISE_RemoteCommand> command = SE_Ref<ISE_RemoteCommand>::Adopt(c->GetCommandByIndex(k));
      if (command && command->GetCode() == code) return command;
    }
    // The first category with this name decides; a later one of the same name is not searched.
    return SE_Ref<ISE_RemoteCommand>();
  }
  return SE_Ref<ISE_RemoteCommand>();
}

// Plays a tuner's keypad: each code is looked up first in "Numeric Keypad", then in "General", and
// acts by its command's name. For the keys 7, Dot, 1 and Enter the entry grows through "7" and
// "7." to "7.1", which SendCollected then splits and switches to. The return value is that of the
// last key handled.
SE::SE_Result CSE_RemoteControl::TunerKeyInput(ISE_TBInput* input, const uint8_t* codes, uint32_t count,
                                               uint8_t flush) {
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_RCIL_FAIL;
    // Kept with the entry because the number may be sent later from the timer, where this call's
    // argument is gone.
    m_entryFlush = flush;
  }
  SE::SE_Result result = SE_RCIL_FAIL;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t code = codes[i];
    SE_Ref<ISE_RemoteCommand> keypad = FindInCategory("Numeric Keypad", code);
    if (keypad) {
      const CSE_UAL_Desc8 name = keypad->GetName();
      if (name == "Enter") {
        // Enter sends the number at once; no pause follows.
        result = SendCollected(0);
        continue;
      }
      SE_OSAL::SE_TimerId superseded = 0;
      {
        SE_OSAL::SE_LockGuard g(m_lock.Get());
        if (!g) return SE_RCIL_FAIL;
        // Dot adds a literal "." whatever its shortcut is, since SplitChannelNumber accepts no
        // other separator.
        if (name == "Dot")
          m_entry += ".";
        else
          m_entry += keypad->GetShortCut();
        superseded = m_pendingTimer;
        // Scheduled while the lock is held, so a very early expiry has to wait in SendCollected
        // until m_pendingTimer holds the new id. Otherwise it would be taken for a superseded
        // timer and the number would not be sent.
        const SE_OSAL::SE_TimerId id = m_timer->SE_ScheduleTimer(this, kEntryPauseMs);
        // 0 stands for no timer. If scheduling fails, the digits stay collected and can still be
        // sent with Enter.
        m_pendingTimer = id > 0 ? id : 0;
      }
      // Each keypad key replaces the previous timer, so the pause counts from the latest key.
      CancelTimer(superseded);
      result = SE_RCIL_FAIL;  // collected, not sent yet
      continue;
    }
    SE_Ref<ISE_RemoteCommand> general = FindInCategory("General", code);
    // A code found in neither category gets an empty name, which matches no branch and ends the
    // loop.
    const CSE_UAL_Desc8 name = general ? general->GetName() : CSE_UAL_Desc8();
    if (name == "Channel Up") {
      result = ChannelStep(input, ISE_TBInput::SE_CHANNEL_UP, 0, -1, flush);
    } else if (name == "Channel Down") {
      result = ChannelStep(input, ISE_TBInput::SE_CHANNEL_DOWN, 0, -1, flush);
    } else if (name == "Last Channel") {
      result = ChannelStep(input, ISE_TBInput::SE_CHANNEL_LAST, 0, -1, flush);
    } else if (name == "Clear") {
      SE_OSAL::SE_TimerId emptied = 0;
      {
        SE_OSAL::SE_LockGuard g(m_lock.Get());
        if (!g || m_entry.Length() == 0) {
          result = SE_RCIL_FAIL;
        } else {
          // Removes the last character, so "7.1" becomes "7.". The pause already running is not
          // restarted, and it is withdrawn only when nothing is left to send.
          m_entry = CSE_UAL_Desc8(m_entry.Data(), m_entry.Length() - 1);
          if (m_entry.Length() == 0) {
            emptied = m_pendingTimer;
            m_pendingTimer = 0;
          }
          result = SE_RCIL_OK;
        }
      }
      CancelTimer(emptied);
    } else {
      break;  // neither a keypad nor a channel key: the rest of the sequence is not handled
    }
  }
  return result;
}

// Sends the collected number, called with 0 for Enter or with the timer's id on expiry. Entry,
// flush flag and timer id are taken and reset in one locked step, so when Enter and an expiry
// meet, only the first gets the number and the other finds nothing to send.
SE::SE_Result CSE_RemoteControl::SendCollected(SE_OSAL::SE_TimerId fromTimer) {
  CSE_UAL_Desc8 text;
  uint8_t flush = 0;
  SE_OSAL::SE_TimerId pending = 0;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_RCIL_FAIL;
    // A timer that is no longer the pending one (cleaned up, superseded, sent by Enter) sends nothing; it
    // repeats until cancelled, so it is cancelled here.
    if (fromTimer != 0 && fromTimer != m_pendingTimer) {
      pending = fromTimer;
    } else {
      pending = m_pendingTimer;
      m_pendingTimer = 0;
      text = m_entry;
      flush = m_entryFlush;
      m_entry = "";
      m_entryFlush = 0;
    }
  }
  CancelTimer(pending);
  // Enter without any digits typed ends here as a failure.
  if (text.Length() == 0) return SE_RCIL_FAIL;
  SE_Ref<ISE_TBInput> input;
  // The entry is already cleared at this point, so a number that fails from here on is dropped and
  // has to be typed again.
  const SE::SE_Result found = CurrentInput(input);
  if (SE::SE_Failed(found)) return found;
  int32_t major = 0;
  int32_t minor = -1;
  const bool split = input->IsTuner() && input->SE_SupportsSplitDigitalChannels();
  if (!SplitChannelNumber(text, split, major, minor)) return SE_RCIL_FAIL;
  return ChannelStep(input.Get(), ISE_TBInput::SE_CHANNEL_SET, major, minor, flush);
}

void CSE_RemoteControl::CancelTimer(SE_OSAL::SE_TimerId id) {
  // Callers pass on whatever they took from m_pendingTimer, and 0 there means that no timer was
  // running.
  if (id != 0) m_timer->SE_CancelTimer(id);
}

void CSE_RemoteControl::SE_OnTimerTask(SE_OSAL::SE_TimerId id) {
  // An expiry racing the destruction finds no reference left to take and sends nothing.
  if (!TryAddRef()) return;
  // Adopts the reference just taken, which keeps this object alive during SendCollected and is
  // released on return.
  SE_Ref<CSE_RemoteControl> self = SE_Ref<CSE_RemoteControl>::Adopt(this);
  SendCollected(id);
}

CSE_UAL_Desc8 CSE_RemoteControl::GetEntryText() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_entry;
}

bool CSE_RemoteControl::IsEntryTimerPending() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  // True while collected digits wait for their pause; Enter, the expiry, clearing the last
  // character and CleanUp each reset the id.
  return m_pendingTimer != 0;
}

}  // namespace SE_RCIL
