// Our own remote-control definitions for the tests of the key maps, the skin, the data container and the
// remote control, a recording stand-in for the player, and the step past the channel entry's pause on the
// manual clock (the application's tests use it too).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Base/PlayerResults.h"
#include "OSAL/Clock.h"
#include "OSAL/Timer.h"
#include "RCIL/RCILResults.h"
#include "RCIL/RemoteControl.h"
#include "RCIL/RemoteEventListener.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

namespace SE_RemoteTest {

inline std::string S(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }
inline CSE_UAL_Desc8 D8(const std::string& s) { return CSE_UAL_Desc8(s.data(), static_cast<uint32_t>(s.size())); }

// text as a JSON string literal.
inline std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// One key-map entry.
struct KmEntry {
  int code;
  std::string name, category, shortcut, icon, functions, nextMenu;
};

// A key-map document of the entries, in the order given; empty texts leave their members out.
inline std::string KeyMapJson(const std::vector<KmEntry>& entries) {
  std::string out = "{\"keymap\":{\"KM\":[";
  for (size_t i = 0; i < entries.size(); ++i) {
    const KmEntry& e = entries[i];
    out += (i ? ",{" : "{") + std::string("\"K\":") + std::to_string(e.code);
    auto add = [&](const char* k, const std::string& v) {
      if (!v.empty()) out += std::string(",\"") + k + "\":\"" + v + "\"";
    };
    add("n", e.name);
    add("c", e.category);
    add("s", e.shortcut);
    add("i", e.icon);
    add("F", e.functions);
    add("O", e.nextMenu);
    out += "}";
  }
  return out + "]}}";
}

// A set-top box's key map, one entry per code 1-19 at index code - 1 (so every code is found), with the
// digits, channel keys, Enter, Dot, Clear and a Guide key, in the categories the remote control reads.
// Loads into remote the keys with the given function names (codes 1, 2, ... in order), from a key map of a
// set-top box written afresh into cacheDir, the remote control's cache folder (its data cleaned up first).
inline void LoadFunctionKeyMap(SE_RCIL::ISE_TB_RemoteControlEx& remote, const std::string& cacheDir,
                               const std::vector<std::string>& functions) {
  remote.CleanUp();
  std::filesystem::remove_all(cacheDir);
  std::filesystem::create_directories(cacheDir);
  std::vector<KmEntry> entries;
  std::vector<uint8_t> codes;
  for (size_t i = 0; i < functions.size(); ++i) {
    const int code = static_cast<int>(i) + 1;
    entries.push_back({code, "Key " + std::to_string(code), "General", "", "", functions[i], ""});
    codes.push_back(static_cast<uint8_t>(code));
  }
  std::ofstream(cacheDir + "/CABLE.MAKER.123.json") << KeyMapJson(entries);
  SE_RCIL::_REMOTE_REQUEST_PARAMS_X params;
  params.m_deviceType = D8("CABLE");
  params.m_manufacturer = D8("MAKER");
  params.m_setupCode = D8("123");
  params.m_listUrl = D8("");
  params.m_skinWanted = 0;
  SE_Ref<ISE_SMData> list;
  ISE_SMData::SE_SMNewData(list.Out());
  ASSERT_TRUE(list);
  if (!codes.empty()) list->SE_SetData(codes.data(), static_cast<uint32_t>(codes.size()));
  ASSERT_EQ(remote.SetRemoteControlParms(params, list.Get()), SE_RCIL::SE_RCIL_OK);
  ASSERT_EQ(remote.LoadRemoteControlData(SE_RCIL::RCIL_LOAD_KEYMAP), SE_RCIL::SE_RCIL_OK);
  ASSERT_EQ(remote.GetCommandCount(), functions.size());
}

inline std::vector<KmEntry> SetTopBoxKeys() {
  return {
      {1, "Power", "General", "", "power", "F_POWER", ""},
      {2, "Digit 1", "Numeric Keypad", "1", "", "F_DIGIT_1", ""},
      {3, "Digit 2", "Numeric Keypad", "2", "", "F_DIGIT_2", ""},
      {4, "Channel Up", "General", "", "chup", "F_CHUP", ""},
      {5, "Channel Down", "General", "", "chdown", "F_CHDOWN", ""},
      {6, "Digit 4", "Numeric Keypad", "4", "", "F_DIGIT_4", ""},
      {7, "Guide", "Menus", "g", "guide", "F_PROGUIDE", "D-PAD"},
      {8, "Digit 5", "Numeric Keypad", "5", "", "F_DIGIT_5", ""},
      {9, "Digit 0", "Numeric Keypad", "0", "", "F_DIGIT_0", ""},
      {10, "Enter", "Numeric Keypad", "", "", "F_ENTER", ""},
      {11, "Dot", "Numeric Keypad", ".", "", "F_DOT", ""},
      {12, "Last Channel", "General", "", "", "F_LASTCH", ""},
      {13, "Clear", "General", "", "", "F_CLEAR", ""},
      {14, "Digit 3", "Numeric Keypad", "3", "", "F_DIGIT_3", ""},
      {15, "Digit 6", "Numeric Keypad", "6", "", "F_DIGIT_6", ""},
      {16, "Digit 7", "Numeric Keypad", "7", "", "F_DIGIT_7", ""},
      {17, "Digit 8", "Numeric Keypad", "8", "", "F_DIGIT_8", ""},
      {18, "Digit 9", "Numeric Keypad", "9", "", "F_DIGIT_9", ""},
      {19, "Mute", "Audio", "", "", "F_MUTE", ""},
  };
}

// "Remote.json" of a set-top box of type CABLE made by MAKER: a link for the type and one for the maker,
// the generic and the maker's remote, the global key map and the maker's own, display strings and
// shortcuts.
inline std::string RemoteJson() {
  return R"({"RemoteDB":{
 "Links":{"Link":[{"k":"CABLE","keymap":"GenericKM","remote":"GenericRemote"},
                  {"k":"CABLE.MAKER","keymap":"MakerKM","remote":"MakerRemote"}]},
 "Remotes":{"Remote":[{"id":"GenericRemote","Layout":["Main"]},{"id":"MakerRemote","Layout":["Main","Extra"]}]},
 "KeyMaps":{"KeyMap":[{"id":"Global.UEI","Map":[{"key":"001","cmd":"POWER"},{"key":"004","cmd":"CHUP"}]},
                      {"id":"MakerKM.UEI","Map":[{"key":"001","cmd":"POWER2"},{"key":"007","cmd":"GUIDE"}]},
                      {"id":"GenericKM.UEI","Map":[{"key":"001","cmd":"GENERIC_POWER"}]}]},
 "Strings":{"String":[{"cmd":"POWER2","value":"Power;Turns the box on or off"},{"cmd":"GUIDE","value":"TV Guide"},
                      {"cmd":"CHUP","value":"Ch+"}]},
 "Shortcuts":{"Shortcut":[{"cmd":"POWER2","keys":"p"},{"cmd":"CHUP","keys":"+"}]}}})";
}

// "Skin.json" for the layouts Main and Extra: a button for POWER2 with a background and a foreground
// picture, GUIDE as a plain image on Main and as a button on Extra, and a CHUP button.
inline std::string SkinJson() {
  return R"({"SMTheme":{"SMStyle":{
  "ImageStates":[{"id":"btnStates","State":[{"type":"Normal","index":0},{"type":"Pressed;Hot","index":1,"offsetX":2}]}],
  "ImageList":[{"id":"bg","Image":"bg.png"},
               {"id":"btn","Image":{"content":"btn.png"},"ImageStateRef":"btnStates","Margins":{"left":3}},
               {"id":"label","Image":"label.png","ImageStateRef":"nope","TextStateRef":"txtStates"}],
  "TextStates":[{"id":"txtStates","State":{"type":"Disabled","color":"#808080"}}]},
 "SMLayouts":{"SMLayout":[
   {"id":"Main","backgroundID":"bg","Control":[
      {"id":"POWER2","type":"button","x":10,"y":20,"cx":40,"cy":30,"backgroundID":"btn","foregroundID":"label"},
      {"id":"GUIDE","type":"image","backgroundID":"btn"},
      {"id":"CHUP","type":"button","backgroundID":"btn"}]},
   {"id":"Extra","backgroundID":"bg","Control":[{"id":"GUIDE","type":"button","text":"Guide"}]}]}}})";
}

// Stands in for the player: records every call and answers the requests as queued.
class RecordingListener : public SE_RCIL::ISE_RemoteEventListener {
 public:
  struct Switch {
    ISE_TBInput* input;
    int32_t major, minor;
    uint32_t control;
    uint8_t flush, channelChange;
  };
  struct Keys {
    ISE_TBInput* input;
    std::vector<uint32_t> codes;
    std::vector<uint32_t> holds;
    uint8_t flush, channelChange;
  };

  SE::SE_Result SwitchTunerChannel(ISE_TBInput* input, int32_t major, int32_t minor,
                                   ISE_TBInput::tagTunerControl control, uint8_t flush, uint8_t channelChange) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_switches.push_back({input, major, minor, control, flush, channelChange});
    return m_answer;
  }
  SE::SE_Result SendIRCommands(ISE_TBInput* input, const ISE_TBInput::SKeyInfo* keys, uint32_t count, uint8_t flush,
                               uint8_t channelChange) override {
    Keys k{input, {}, {}, flush, channelChange};
    for (uint32_t i = 0; i < count; ++i) {
      k.codes.push_back(keys[i].m_code);
      k.holds.push_back(keys[i].m_holdMs);
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_keys.push_back(k);
    return m_answer;
  }
  void OnRemoteDataRefresh(uint8_t ok) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_refreshes.push_back(ok);
  }
  void OnRemoteDownloadProg(int32_t percent) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_progress.push_back(percent);
  }

  std::vector<Switch> Switches() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_switches;
  }
  std::vector<Keys> KeySends() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_keys;
  }
  std::vector<uint8_t> Refreshes() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_refreshes;
  }
  std::vector<int32_t> Progress() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_progress;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_switches.clear();
    m_keys.clear();
    m_refreshes.clear();
    m_progress.clear();
  }
  void SetAnswer(SE::SE_Result r) {
    std::lock_guard<std::mutex> g(m_lock);
    m_answer = r;
  }

 private:
  std::mutex m_lock;
  SE::SE_Result m_answer = SE::SE_PLAYER_OK;
  std::vector<Switch> m_switches;
  std::vector<Keys> m_keys;
  std::vector<uint8_t> m_refreshes;
  std::vector<int32_t> m_progress;
};

// Runs a probe timer of the engine's timer thread past the entry pause and waits for it: timers expire in
// order on that thread, so an entry timer scheduled earlier with a shorter pause has expired (or been
// cancelled) by then. The manual clock moves past the probe's due time.
inline void WaitPastThePause(SE_OSAL::SE_ManualClock& clock) {
  struct Probe : SE_OSAL::ISE_OSAL_TimerTask {
    std::mutex m;
    std::condition_variable cv;
    bool fired = false;
    void SE_OnTimerTask(SE_OSAL::SE_TimerId) override {
      std::lock_guard<std::mutex> g(m);
      fired = true;
      cv.notify_all();
    }
  } probe;
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> timer =
      SE_Ref<SE_OSAL::ISE_OSAL_Timer>::Adopt(SE_OSAL::ISE_OSAL_Timer::SE_CreateTimer());
  ASSERT_TRUE(timer);
  timer->SE_ScheduleTimer(&probe, SE_RCIL::CSE_RemoteControl::kEntryPauseMs + 300);
  clock.Advance(std::chrono::milliseconds(SE_RCIL::CSE_RemoteControl::kEntryPauseMs + 300));
  std::unique_lock<std::mutex> g(probe.m);
  ASSERT_TRUE(probe.cv.wait_for(g, std::chrono::seconds(60), [&] { return probe.fired; }));
  g.unlock();
  timer->SE_CancelAllTimers();
}

}  // namespace SE_RemoteTest
