// Inputs, tuner channels and the HDMI status on a real device session without a connection (the inputs made
// over a view of it whose header kind a test sets): infrared code texts, property rules, channel kinds by what
// is attached, channel texts, events that are short or carry values out of range, the channel map, split
// channels, and the HDMI report table.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSessionSupport.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Input/TBTunerChannel.h"
#include "TBIL/Session/TBHDMI.h"

using namespace SE_TBTest;
namespace P = SE_TBInputProp;

namespace {

struct ChannelFields {
  uint16_t major = 7;
  uint16_t minor = 1;
  uint32_t kind = 2;
  float freq = 177.0f;
  uint16_t program = 3;
  uint8_t flags = 0;
  const char* name = "Seven";
  uint8_t index = 0;
  uint8_t signal = 80;
};

// A channel event message (10 or 15) of the layout the device sends, 112 bytes of payload.
std::vector<uint8_t> ChannelEvent(const ChannelFields& f, uint32_t event = 15, uint32_t length = 112) {
  std::vector<uint8_t> p(112, 0);
  SE_StoreLE16(p.data(), f.major);
  uint32_t bits;
  std::memcpy(&bits, &f.freq, 4);
  SE_StoreLE32(p.data() + (f.kind == 2 ? 12 : 4), bits);
  SE_StoreLE32(p.data() + 8, f.kind);
  SE_StoreLE16(p.data() + 16, f.program);
  p[18] = f.flags;
  std::strncpy(reinterpret_cast<char*>(p.data() + 20), f.name, 31);
  p[52] = f.index;
  p[53] = f.signal;
  SE_WirePutText16(p.data() + 56, 46, CSE_UAL_Desc16(f.name));
  SE_StoreLE16(p.data() + 108, f.minor);
  p.resize(length);
  std::vector<uint8_t> m = Message(101, p);
  SE_StoreLE32(m.data() + 12, event);
  return m;
}

// An audio-track event (20).
std::vector<uint8_t> TrackEvent(uint16_t major, uint16_t minor, uint8_t current, uint8_t count,
                                std::vector<const char*> names, uint32_t length = 264) {
  std::vector<uint8_t> p(264, 0);
  for (size_t i = 0; i < names.size() && i < 8; ++i) std::strncpy(reinterpret_cast<char*>(p.data() + 32 * i), names[i], 31);
  SE_StoreLE16(p.data() + 256, major);
  p[258] = current;
  p[259] = count;
  SE_StoreLE16(p.data() + 260, minor);
  p.resize(length);
  std::vector<uint8_t> m = Message(101, p);
  SE_StoreLE32(m.data() + 12, 20);
  return m;
}

std::string Narrow(const CSE_UAL_Desc16& t) { return t.Data() ? CSE_UAL_Desc8(t.Data()).Data() : ""; }

class TBInputTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(NewDevice(m_device));
    m_view = SE_Ref<SessionView>(new SessionView(m_device.Get()));
    m_sink = SE_Ref<EventSink>(new EventSink);
    m_device->SE_SetNotify(m_sink.Get());
  }
  void TearDown() override {
    m_device->SE_SetNotify(nullptr);
    m_view.Reset();
    m_device.Reset();
    LibraryFixture::TearDown();
  }
  SE_Ref<CSE_TBInput> Input(_teAvInputType type, int32_t programType = 0,
                            CSE_TBInput::tagDemodulatorPrescenceFlags presence = CSE_TBInput::SE_DEMOD_1,
                            uint32_t index = 0) {
    SE_Ref<CSE_TBInput> in = SE_Ref<CSE_TBInput>::Adopt(CSE_TBInput::SE_Create(m_view.Get(), index, type, presence));
    EXPECT_TRUE(in);
    if (programType) in->SE_SetProperty(P::ProgramType, CSE_SMValue(programType));
    return in;
  }
  static std::string Text8(ISE_SMPropSet* set, int32_t id) {
    CSE_SMValue v;
    if (SE::SE_Failed(set->SE_GetProperty(id, v))) return "<fail>";
    if (const CSE_UAL_Desc8* t = v) return t->Data() ? t->Data() : "";
    if (const CSE_UAL_Desc16* t = v) return Narrow(*t);
    return "<not text>";
  }
  static uint32_t Number(ISE_SMPropSet* set, int32_t id, SE::SE_Result* result = nullptr) {
    CSE_SMValue v;
    const SE::SE_Result r = set->SE_GetProperty(id, v);
    if (result) *result = r;
    return static_cast<uint32_t>(v);
  }
  static SE_Ref<SE::ISE_TBTunerChannel> At(CSE_TBInput* in, int32_t position) {
    SE::ISE_TBTunerChannel* c = nullptr;
    in->SE_GetTunerChannel(position, &c);
    return SE_Ref<SE::ISE_TBTunerChannel>::Adopt(c);
  }
  static std::string ChannelText(SE::ISE_TBTunerChannel* c) {
    CSE_UAL_Desc16 t;
    c->SE_GetChannelNumberAsString(t);
    return Narrow(t);
  }

  SE_Ref<CSE_TBDevice> m_device;
  // The session as the inputs made here see it (their host): a test sets its header kind.
  SE_Ref<SessionView> m_view;
  SE_Ref<EventSink> m_sink;
};

TEST_F(TBInputTest, InfraredCodeTexts) {
  struct Case {
    const char* name;
    int32_t programType;
    const char* text;
    const char* after;  // the code text read back
  };
  const Case cases[] = {
      {"letter of a cable box", 8, "C0042", "C0042"},
      {"unknown letter on a configured input", 8, "X0042", "S0011"},
      {"tuner type without a known letter", 21, "X0042", "#0042"},
      {"tuner type with a known letter", 21, "@0007", "@0007"},
      {"number above 9999", 8, "C12345", "S0011"},
      {"negative number", 8, "C-1", "S0011"},
      {"no number", 8, "C", "S0011"},
      {"unconfigured input", 0, "X0042", ""},  // code type 255 has no letter
      {"learnt code set kept", 8, "Learnt", "S0011"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<CSE_TBInput> in = Input(AV_INPUT_COMPONENT, c.programType);
    // A known starting code: satellite 11.
    ASSERT_EQ(in->SE_SetProperty(P::IrCode, CSE_SMValue(CSE_UAL_Desc8("S0011"))), SE::SE_TB_OK);
    EXPECT_EQ(in->SE_SetProperty(P::IrCode, CSE_SMValue(CSE_UAL_Desc8(c.text))), SE::SE_TB_OK);
    EXPECT_EQ(Text8(in.Get(), P::IrCode), c.after);
  }
  // Formatting.
  EXPECT_EQ(CSE_TBInput::IRCodeFormat(33, 7), "@0007");
  EXPECT_EQ(CSE_TBInput::IRCodeFormat(1, 42), "C0042");
  EXPECT_EQ(CSE_TBInput::IRCodeFormat(1, 0x80000000u), "Learnt");
  EXPECT_EQ(CSE_TBInput::IRCodeFormat(5, 1), "");
  // A text of the wrong kind is refused.
  SE_Ref<CSE_TBInput> in = Input(AV_INPUT_COMPONENT, 8);
  EXPECT_EQ(in->SE_SetProperty(P::IrCode, CSE_SMValue(CSE_UAL_Desc16("C0042"))), SE::SE_TB_FAIL);
}

TEST_F(TBInputTest, PropertyRules) {
  struct KindCase {
    _teAvInputType type;
    uint32_t kind;
  };
  const KindCase kinds[] = {{AV_INPUT_SVIDEO, 3},    {AV_INPUT_COMPOSITE, 2}, {AV_INPUT_RF_COAX, 1}, {AV_INPUT_COMPONENT, 4},
                            {AV_INPUT_TV3, 7},       {AV_INPUT_HDMI, 8},      {AV_INPUT_NOT_APPLICABLE, 0}};
  for (const KindCase& k : kinds) {
    SCOPED_TRACE(static_cast<int>(k.type));
    EXPECT_EQ(Number(Input(k.type).Get(), P::InputKind), k.kind);
  }
  SE_Ref<CSE_TBInput> in = Input(AV_INPUT_RF_COAX);
  EXPECT_FALSE(in->IsTuner());
  EXPECT_FALSE(in->IsConfigured());
  CSE_UAL_Desc16 name;
  in->SE_GetInputDeviceName(name);
  EXPECT_EQ(Narrow(name), "Coaxial : Unconfigured");
  // A tuner program type writes its name and code type.
  ASSERT_EQ(in->SE_SetProperty(P::ProgramType, CSE_SMValue(21)), SE::SE_TB_OK);
  EXPECT_TRUE(in->IsTuner());
  EXPECT_EQ(in->SE_GetCodeType(), 32u);
  EXPECT_EQ(Number(in.Get(), P::RemoteCapable), 1u);  // code type 32
  ASSERT_EQ(in->SE_SetProperty(P::ProgramType, CSE_SMValue(8)), SE::SE_TB_OK);
  EXPECT_FALSE(in->IsTuner());
  EXPECT_EQ(Number(in.Get(), P::RemoteCapable), 1u);  // still code type 32
  SE_Ref<CSE_TBInput> box = Input(AV_INPUT_COMPONENT, 8);
  EXPECT_EQ(Number(box.Get(), P::RemoteCapable), 1u);  // "CABLEBOX"
  ASSERT_EQ(box->SE_SetProperty(P::ProgramType, CSE_SMValue(5)), SE::SE_TB_OK);
  EXPECT_EQ(Number(box.Get(), P::RemoteCapable), 0u);  // "DVDP"
  // A type outside the table is kept but refused.
  EXPECT_EQ(box->SE_SetProperty(P::ProgramType, CSE_SMValue(9)), SE::SE_TB_FAIL);
  EXPECT_EQ(Number(box.Get(), P::ProgramType), 9u);
  EXPECT_FALSE(box->IsTuner());
  // Texts: the manufacturer keeps 23 characters; wrong kinds and unknown ids.
  ASSERT_EQ(box->SE_SetProperty(P::Manufacturer, CSE_SMValue(CSE_UAL_Desc8("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))), SE::SE_TB_OK);
  EXPECT_EQ(Text8(box.Get(), P::Manufacturer), "ABCDEFGHIJKLMNOPQRSTUVW");
  EXPECT_EQ(box->SE_SetProperty(P::Model, CSE_SMValue(CSE_UAL_Desc8("8-bit"))), SE::SE_TB_FAIL);
  EXPECT_EQ(box->SE_SetProperty(P::Digits, CSE_SMValue(CSE_UAL_Desc16("3"))), SE::SE_TB_FAIL);
  EXPECT_EQ(box->SE_SetProperty(4099, CSE_SMValue(1u)), SE::SE_TB_UNKNOWN_PROPERTY);
  EXPECT_EQ(box->SE_SetProperty(P::ChannelCount, CSE_SMValue(1u)), SE::SE_TB_UNKNOWN_PROPERTY);
  SE::SE_Result r = 0;
  Number(box.Get(), 4099, &r);
  EXPECT_EQ(r, SE::SE_TB_UNKNOWN_PROPERTY);
  // The link properties exist on 0x0201 sessions only.
  Number(box.Get(), P::Linked, &r);
  EXPECT_EQ(r, SE::SE_TB_UNKNOWN_PROPERTY);
  m_view->longKind = 1;
  EXPECT_EQ(box->SE_SetProperty(P::Linked, CSE_SMValue(1u)), SE::SE_TB_OK);
  EXPECT_EQ(Number(box.Get(), P::Linked, &r), 1u);
  EXPECT_EQ(r, SE::SE_TB_OK);
  EXPECT_EQ(Number(box.Get(), P::LinkedInput), static_cast<uint32_t>(-1));
  // Keys cannot go out on an input that is not current (the session has no inputs), nor without keys.
  ISE_TBInput::SKeyInfo key{5, 300};
  ISE_SMRequest* out = reinterpret_cast<ISE_SMRequest*>(0x1);
  EXPECT_EQ(box->SE_SendKeys(&key, 1, 0, nullptr, &out), SE::SE_TB_FAIL);
  EXPECT_EQ(out, reinterpret_cast<ISE_SMRequest*>(0x1));
  // Countries.
  CSE_UAL_Desc8 country("keep");
  ISE_TBInput::SE_MapCountry(1, country);
  EXPECT_EQ(country, "USA");
  ISE_TBInput::SE_MapCountry(28, country);
  EXPECT_EQ(country, "Canada");
  ISE_TBInput::SE_MapCountry(45, country);
  EXPECT_EQ(country, "SaudiArabia");
  ISE_TBInput::SE_MapCountry(46, country);
  ISE_TBInput::SE_MapCountry(0, country);
  EXPECT_EQ(country, "SaudiArabia");
}

TEST_F(TBInputTest, ChannelKindsByWhatIsAttached) {
  struct Case {
    const char* name;
    _teAvInputType type;
    int32_t programType;  // sets the code type: 21 -> 32, 22 -> 34, 23 -> 35, 24 -> 36, 25 -> 37
    CSE_TBInput::tagDemodulatorPrescenceFlags presence;
    int32_t country;
    uint32_t eventKind;
    uint32_t channelType;  // SE_GetType
    const char* text;
    int32_t minor;         // SE_GetChannelNumber
    uint32_t afterRepeat;  // entries after the same event again: a two-number entry is found and updated
  };
  const Case cases[] = {
      {"ATSC antenna", AV_INPUT_RF_COAX, 22, CSE_TBInput::SE_DEMOD_1, 1, 2, 2, "7.1", 1, 1},
      {"digital antenna outside the ATSC countries", AV_INPUT_RF_COAX, 22, CSE_TBInput::SE_DEMOD_1, 2, 2, 8, "65543", -1, 2},
      {"digital antenna without the demodulator", AV_INPUT_RF_COAX, 22, CSE_TBInput::SE_DEMOD_2, 1, 2, 8, "65543", -1, 2},
      {"analog antenna", AV_INPUT_RF_COAX, 21, CSE_TBInput::SE_DEMOD_1, 1, 2, 1, "65543", -1, 2},
      {"basic cable", AV_INPUT_RF_COAX, 20, CSE_TBInput::SE_DEMOD_1, 1, 1, 1, "65543", -1, 2},
      {"digital cable", AV_INPUT_RF_COAX, 23, CSE_TBInput::SE_DEMOD_1, 1, 2, 4, "7.1", 1, 1},
      {"analog/digital antenna, presence 2", AV_INPUT_RF_COAX, 24, CSE_TBInput::SE_DEMOD_2, 1, 2, 8, "65543", -1, 2},
      {"analog/digital antenna, presence 1", AV_INPUT_RF_COAX, 24, CSE_TBInput::SE_DEMOD_1, 1, 2, 2, "7.1", 1, 1},
      {"analog/digital antenna, no demodulator", AV_INPUT_RF_COAX, 24, CSE_TBInput::SE_DEMOD_NONE, 1, 2, 0, "n/a", 1, 2},
      {"analog/digital antenna, analog event", AV_INPUT_RF_COAX, 24, CSE_TBInput::SE_DEMOD_1, 1, 1, 1, "65543", -1, 2},
      {"analog/digital cable, digital event", AV_INPUT_RF_COAX, 25, CSE_TBInput::SE_DEMOD_1, 1, 2, 4, "7.1", 1, 1},
      {"analog/digital cable, analog event", AV_INPUT_RF_COAX, 25, CSE_TBInput::SE_DEMOD_1, 1, 1, 1, "65543", -1, 2},
      {"not a coaxial input", AV_INPUT_HDMI, 22, CSE_TBInput::SE_DEMOD_1, 1, 2, 0, "n/a", -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<CSE_TBInput> in = Input(c.type, c.programType, c.presence);
    ASSERT_EQ(in->SE_SetProperty(P::Country, CSE_SMValue(c.country)), SE::SE_TB_OK);
    ChannelFields f;
    f.kind = c.eventKind;
    std::vector<uint8_t> ev = ChannelEvent(f);
    ASSERT_EQ(in->AddChannel(ev.data(), static_cast<uint32_t>(ev.size())), SE::SE_TB_OK);
    SE_Ref<SE::ISE_TBTunerChannel> ch = At(in.Get(), 0);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->SE_GetType(), c.channelType);
    EXPECT_EQ(ChannelText(ch.Get()), c.text);
    uint32_t major = 0;
    int32_t minor = 0;
    EXPECT_EQ(ch->SE_GetChannelNumber(major, minor), 1);
    if (c.channelType != 0) {
      EXPECT_EQ(minor, c.minor);
    }
    // The same event again: a two-number entry is found and updated; a single-number one keeps major |
    // minor << 16 in its number word and is not found by (major, -1), so it is added again.
    EXPECT_EQ(in->AddChannel(ev.data(), static_cast<uint32_t>(ev.size())), SE::SE_TB_OK);
    EXPECT_EQ(in->SE_GetChannelCount(), c.afterRepeat);
  }
}

TEST_F(TBInputTest, ChannelFieldsAndBadEvents) {
  SE_Ref<CSE_TBInput> in = Input(AV_INPUT_RF_COAX, 22);  // ATSC antenna
  struct Case {
    const char* name;
    ChannelFields fields;
    uint32_t length;
    SE::SE_Result result;
    int32_t frequency;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"digital", {7, 1, 2, 177.0f, 3, 0, "Seven"}, 112, SE::SE_TB_OK, 17700},
      {"analog", {2, 0, 1, 55.25f, 0, 0, "Two"}, 112, SE::SE_TB_OK, 5525},
      {"negative frequency", {3, 1, 2, -3.5f, 0, 0, "Neg"}, 112, SE::SE_TB_OK, -350},
      {"infinite frequency", {4, 1, 2, inf, 0, 0, "Inf"}, 112, SE::SE_TB_OK, 0},
      {"not a number", {5, 1, 2, nan, 0, 0, "NaN"}, 112, SE::SE_TB_OK, 0},
      {"out of range", {6, 1, 2, 3.0e7f, 0, 0, "Big"}, 112, SE::SE_TB_OK, 0},
      {"event kind 3", {8, 1, 3, 1.0f, 0, 0, "Bad"}, 112, SE::SE_TB_FAIL, 0},
      {"event kind 0", {9, 1, 0, 1.0f, 0, 0, "Bad"}, 112, SE::SE_TB_FAIL, 0},
      {"109 bytes", {10, 1, 2, 1.0f, 0, 0, "Short"}, 109, SE::SE_TB_FAIL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = in->SE_GetChannelCount();
    std::vector<uint8_t> ev = ChannelEvent(c.fields, 15, c.length);
    EXPECT_EQ(in->AddChannel(ev.data(), static_cast<uint32_t>(ev.size())), c.result);
    EXPECT_EQ(in->SE_GetChannelCount(), before + (c.result == SE::SE_TB_OK ? 1u : 0u));
    if (c.result != SE::SE_TB_OK) continue;
    SE::ISE_TBTunerChannel* raw = nullptr;
    // Every channel of an ATSC input keeps two numbers, whatever the event's kind.
    ASSERT_EQ(in->SE_GetChannel(&raw, c.fields.major, c.fields.minor, 0), SE::SE_TB_OK);
    SE_Ref<SE::ISE_TBTunerChannel> ch = SE_Ref<SE::ISE_TBTunerChannel>::Adopt(raw);
    int32_t f = -1;
    EXPECT_EQ(ch->SE_GetFrequency(f), SE::SE_TB_OK);
    EXPECT_EQ(f, c.frequency);
  }
  uint32_t analog = 0, digital = 0;
  in->SE_GetTotalChannels(analog, digital);
  EXPECT_EQ(digital, 6u);
  EXPECT_EQ(analog, 0u);  // the analog event on an ATSC input gets the input's digital kind

  // Programme details: the 8-bit name, or the UTF-16 one with flag bit 1, and the accumulated flags.
  ChannelFields named{12, 1, 2, 100.0f, 42, 0x01, "Eight bit", 0, 55};
  std::vector<uint8_t> ev = ChannelEvent(named);
  ASSERT_EQ(in->AddChannel(ev.data(), static_cast<uint32_t>(ev.size())), SE::SE_TB_OK);
  named.flags = 0x02 | 0x10;
  named.name = "Wide name";
  ev = ChannelEvent(named);
  ASSERT_EQ(in->AddChannel(ev.data(), static_cast<uint32_t>(ev.size())), SE::SE_TB_OK);
  SE::ISE_TBTunerChannel* raw = nullptr;
  ASSERT_EQ(in->SE_GetChannel(&raw, 12, 1, 0), SE::SE_TB_OK);
  SE_Ref<SE::ISE_TBTunerChannel> ch = SE_Ref<SE::ISE_TBTunerChannel>::Adopt(raw);
  _SE_DigitalProgramInfo info;
  ASSERT_EQ(ch->SE_GetDigitalProgramInfo(info), SE::SE_TB_OK);
  EXPECT_EQ(info.m_program, 42u);
  EXPECT_EQ(info.m_flags, 0x02u | 0x10u);
  EXPECT_EQ(Narrow(CSE_UAL_Desc16(info.m_name)), "Wide name");
  int32_t signal = 0;
  EXPECT_EQ(ch->SE_GetSignalStrength(signal), SE::SE_TB_OK);
  EXPECT_EQ(signal, 5500);

  // The channel map: never written past the count it is given.
  SE_STunerChannel map[3];
  int32_t count = 3;
  EXPECT_EQ(in->SE_GetTunerChannelMap(map, count), SE::SE_TB_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(map[0].major, 7u);
  EXPECT_EQ(map[0].minor, 1);
  in->ClearChannelList();
  count = 2;
  EXPECT_EQ(in->SE_GetTunerChannelMap(map, count), SE::SE_TB_OK);
  EXPECT_EQ(count, 2);  // an empty list leaves the count as given
  EXPECT_EQ(in->SE_GetChannelCount(), 0u);
}

TEST_F(TBInputTest, CurrentChannelAndAudioTracks) {
  SE_Ref<CSE_TBInput> in = Input(AV_INPUT_RF_COAX, 22);  // ATSC antenna
  EXPECT_TRUE(in->SE_SupportsSplitDigitalChannels());     // empty list, code type 34 with ATSC
  ChannelFields f{7, 1, 2, 177.0f};
  f.index = 0;
  std::vector<uint8_t> ev = ChannelEvent(f, 10);
  ASSERT_EQ(in->SE_SetCurrentChannel(ev.data(), static_cast<uint32_t>(ev.size()), 1), SE::SE_TB_OK);
  EXPECT_EQ(in->SE_GetChannelCount(), 1u);  // added when it was missing
  EXPECT_EQ(Text8(in.Get(), P::ChannelText), "7.1");
  SE::ISE_TBTunerChannel* raw = nullptr;
  ASSERT_EQ(in->SE_GetChannel(&raw, 0, 0, 1), SE::SE_TB_OK);
  SE_Ref<SE::ISE_TBTunerChannel> current = SE_Ref<SE::ISE_TBTunerChannel>::Adopt(raw);
  EXPECT_EQ(ChannelText(current.Get()), "7.1");
  std::vector<uint8_t> shortEvent = ChannelEvent(f, 10, 109);
  EXPECT_EQ(in->SE_SetCurrentChannel(shortEvent.data(), static_cast<uint32_t>(shortEvent.size()), 1), SE::SE_TB_FAIL);

  struct Case {
    const char* name;
    std::vector<uint8_t> event;
    SE::SE_Result result;
    uint32_t count;
  };
  const Case cases[] = {
      {"tracks of the current channel", TrackEvent(7, 1, 1, 2, {"eng", "spa"}), SE::SE_TB_OK, 2},
      {"261 bytes", TrackEvent(7, 1, 0, 3, {"a", "b", "c"}, 261), SE::SE_TB_FAIL, 2},
      {"count above 7", TrackEvent(7, 1, 0, 8, {"a", "b", "c", "d", "e", "f", "g", "h"}), SE::SE_TB_FAIL, 2},
      {"another channel", TrackEvent(7, 2, 0, 3, {"a", "b", "c"}), SE::SE_TB_FAIL, 2},
      {"count 7", TrackEvent(7, 1, 6, 7, {"a", "b", "c", "d", "e", "f", "g"}), SE::SE_TB_OK, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(in->SE_SetAudioTracks(c.event.data(), static_cast<uint32_t>(c.event.size())), c.result);
    _SE_DigitalProgramInfo info;
    current->SE_GetDigitalProgramInfo(info);
    EXPECT_EQ(info.m_trackCount, c.count);
  }
  // Selection: within the count only; without a session connection the message cannot go, but the
  // refusal happens first.
  EXPECT_EQ(in->SE_SetProperty(P::AudioTrack, CSE_SMValue(7u)), SE::SE_TB_FAIL);
  EXPECT_EQ(in->SE_SetProperty(P::AudioTrack, CSE_SMValue(CSE_UAL_Desc16("1"))), SE::SE_TB_FAIL);
  // A single-number channel never takes tracks.
  SE_Ref<CSE_TBInput> analog = Input(AV_INPUT_RF_COAX, 21);
  ChannelFields a{4, 0, 1, 67.25f};
  ev = ChannelEvent(a, 10);
  ASSERT_EQ(analog->SE_SetCurrentChannel(ev.data(), static_cast<uint32_t>(ev.size()), 0), SE::SE_TB_OK);
  std::vector<uint8_t> tracks = TrackEvent(4, 0xFFFF, 0, 1, {"eng"});
  EXPECT_EQ(analog->SE_SetAudioTracks(tracks.data(), static_cast<uint32_t>(tracks.size())), SE::SE_TB_FAIL);
  EXPECT_EQ(Text8(analog.Get(), P::ChannelText), "4");
  EXPECT_FALSE(analog->SE_SupportsSplitDigitalChannels());
  EXPECT_EQ(analog->SE_SetProperty(P::AudioTrack, CSE_SMValue(0u)), SE::SE_TB_FAIL);  // not ATSC
  // Other inputs have no channel text.
  SE::SE_Result r = 0;
  Number(Input(AV_INPUT_HDMI).Get(), P::ChannelText, &r);
  EXPECT_EQ(r, SE::SE_TB_FAIL);
}

// The session thread moves the current channel by the device's events (each one rebuilds the channel it
// names) while the player asks for the current channel and reads it: each answer is a whole channel of the
// list, its two numbers from one event, never a mix of two events. A ThreadSanitizer build checks that the
// numbers and the channels are shared safely.
TEST_F(TBInputTest, CurrentChannelReadWhileTheDeviceChangesIt) {
  SE_Ref<CSE_TBInput> in = Input(AV_INPUT_RF_COAX, 22);  // ATSC antenna: two-number channels
  const ChannelFields channels[] = {{7, 1, 2, 177.0f}, {9, 2, 2, 189.0f}, {11, 3, 2, 201.0f}};
  std::vector<std::vector<uint8_t>> events;
  for (ChannelFields f : channels) {
    f.index = 0;
    events.push_back(ChannelEvent(f, 10));
    ASSERT_EQ(in->SE_SetCurrentChannel(events.back().data(), static_cast<uint32_t>(events.back().size()), 1),
              SE::SE_TB_OK);
  }
  ASSERT_EQ(in->SE_GetChannelCount(), 3u);
  const auto known = [](const std::string& text) { return text == "7.1" || text == "9.2" || text == "11.3"; };
  constexpr int kChanges = 3000;
  std::atomic<bool> done{false};
  std::thread device([&] {
    for (int i = 0; i < kChanges; ++i) {
      const std::vector<uint8_t>& ev = events[static_cast<size_t>(i) % events.size()];
      in->SE_SetCurrentChannel(ev.data(), static_cast<uint32_t>(ev.size()), 1);
    }
    done = true;
  });
  int reads = 0, wrong = 0;
  while (!done.load() || reads == 0) {
    ++reads;
    SE::ISE_TBTunerChannel* raw = nullptr;
    if (in->SE_GetChannel(&raw, 0, 0, 1) != SE::SE_TB_OK || !raw) {
      ++wrong;
      continue;
    }
    SE_Ref<SE::ISE_TBTunerChannel> current = SE_Ref<SE::ISE_TBTunerChannel>::Adopt(raw);
    if (!known(ChannelText(current.Get()))) ++wrong;
    _SE_DigitalProgramInfo info;
    if (current->SE_GetDigitalProgramInfo(info) != SE::SE_TB_OK) ++wrong;
    if (!known(Text8(in.Get(), P::ChannelText))) ++wrong;
  }
  device.join();
  EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
  EXPECT_EQ(in->SE_GetChannelCount(), 3u);  // no channel was added from a mixed pair
}

TEST_F(TBInputTest, HdmiReports) {
  SE_Ref<CSE_TBHDMI> hdmi = SE_Ref<CSE_TBHDMI>::Adopt(CSE_TBHDMI::SE_Create(m_device.Get()));
  ASSERT_TRUE(hdmi);
  namespace H = SE_TBHDMIProp;
  CSE_SMValue v;
  EXPECT_EQ(hdmi->SE_GetProperty(H::Connected, v), CSE_TBHDMI::kFail);
  auto report = [&](uint32_t valid, uint32_t mask, uint32_t status, uint32_t length = 16) {
    std::vector<uint8_t> p(16, 0);
    SE_StoreLE32(p.data(), valid);
    SE_StoreLE32(p.data() + 4, mask);
    SE_StoreLE32(p.data() + 8, status);
    p.resize(length);
    std::vector<uint8_t> m = Message(101, p);
    SE_StoreLE32(m.data() + 12, 33);
    hdmi->HandleHDMIStatusResponse(m.data(), static_cast<uint32_t>(m.size()), 1);
  };
  struct Case {
    const char* name;
    uint32_t valid, mask, status, length;
    uint32_t expected[7];  // 10001-10007
  };
  const Case cases[] = {
      {"valid bit clear", 0, 0xFF, 0xFF, 16, {0, 0, 0, 0, 0, 0, 0}},
      {"connected, video, code A 2", 1, 0x0F, 0x0B, 16, {1, 1, 0, 0, 1, 1, 0}},
      {"code A 3 keeps the value", 1, 0x0C, 0x0C, 16, {0, 0, 0, 1, 1, 1, 0}},
      {"code A 1", 1, 0x0C, 0x04, 16, {0, 0, 0, 0, 1, 2, 0}},
      {"code B 2 and copy protection", 1, 0x70, 0x60, 16, {0, 0, 1, 1, 0, 2, 2}},
      {"code B 1", 1, 0x30, 0x10, 16, {0, 0, 0, 1, 0, 2, 1}},
      {"bits without their mask", 1, 0x00, 0x7F, 16, {0, 0, 0, 1, 1, 2, 1}},
      {"short payload reads as zero", 1, 0x03, 0x03, 8, {0, 0, 0, 1, 1, 2, 1}},
  };
  size_t from = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report(c.valid, c.mask, c.status, c.length);
    for (int i = 0; i < 7; ++i) {
      ASSERT_EQ(hdmi->SE_GetProperty(H::Connected + i, v), CSE_TBHDMI::kOk) << i;
      EXPECT_EQ(static_cast<uint32_t>(v), c.expected[i]) << "property " << (H::Connected + i);
    }
    DrainedEvent e;
    ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Hdmi, e, &from));
    EXPECT_EQ(e.Number(SE_TBEventProp::Reason), 1u);
  }
  EXPECT_EQ(hdmi->SE_GetProperty(10008, v), CSE_TBHDMI::kFail);
  EXPECT_EQ(hdmi->SE_SetProperty(H::Connected, CSE_SMValue(1u)), CSE_TBHDMI::kFail);
  int32_t id = 0;
  EXPECT_EQ(hdmi->SE_EnumProperties(0, id), CSE_TBHDMI::kFail);
  for (uint32_t iid : {0u, 1u, 118u, 119u, 101u}) {
    void* out = nullptr;
    EXPECT_EQ(hdmi->SE_GetOtherInterface(iid, &out), CSE_TBHDMI::kOk) << iid;
    if (!out) continue;
    if (iid == 101) {
      static_cast<ISE_SMNotify*>(out)->ReleaseRef();
    } else {
      static_cast<ISE_SMPropSet*>(out)->ReleaseRef();
    }
  }
  void* out = nullptr;
  EXPECT_EQ(hdmi->SE_GetOtherInterface(2, &out), CSE_TBHDMI::kFail);
  EXPECT_EQ(hdmi->SE_GetOtherInterface(0, nullptr), CSE_TBHDMI::kFail);
  // Once its session is gone the object still answers and takes reports without queuing anything.
  hdmi->SE_DetachSession();
  report(1, 0x02, 0x02);
  ASSERT_EQ(hdmi->SE_GetProperty(H::Connected, v), CSE_TBHDMI::kOk);
  EXPECT_EQ(static_cast<uint32_t>(v), 1u);
}

}  // namespace
