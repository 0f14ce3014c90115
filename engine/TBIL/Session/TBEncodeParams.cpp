// The encode parameters: property tables, the 181 and 213 builders and their configuration look-ups.
#include "TBIL/Session/TBEncodeParams.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Base/InterfaceTable.h"
#include "Config/ConfigService.h"
#include "OSAL/Lock.h"
#include "TBIL/DeviceTables.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/Session/ValueText.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;
namespace EP = SE_TBEncodeProp;

namespace {

// The enumeration table.
const int32_t kEnumIds[] = {3001, 3002, 3003, 3004, 3005, 3006, 3007, 3008, 3009,
                            3010, 3011, 3012, 3013, 3014, 3018, 3015, 3016, 3017};

// Device session properties read here.
constexpr int32_t kActualStreamMode = 2007;
constexpr int32_t kProp213 = 213;
constexpr int32_t kProp229 = 229;
constexpr int32_t kForcedLiveResolution = 2025;
constexpr int32_t kNetworkWord = 5510;
constexpr int32_t kClientDeviceType = 5513;
constexpr int32_t kQuality = 5515;
// Stands for a choice still to be made, not for a resolution the device is asked about. The
// builders replace it first: message 181 takes 1920x1080 on a local connection and 320x240
// otherwise, message 213 takes 320x240.
constexpr int32_t kByNetwork = SE_RES_BY_NETWORK;

// Capability features read here (TBIL/Session/TBConfig.h numbers).
constexpr int32_t kFeatureManual = 8;
constexpr int32_t kFeatureFlag3015 = 11;
constexpr int32_t kFeatureFlag3016 = 12;
constexpr int32_t kFeatureMarigold = 26;
constexpr int32_t kFeatureDisplayMode = 28;
constexpr int32_t kFeatureDisplayMode2 = 29;
constexpr int32_t kFeatureOptions213 = 31;
constexpr int32_t kFeatureHlsEncryption = 34;
constexpr int32_t kFeatureMarigold2 = 35;
constexpr int32_t kFeatureMarigold3 = 36;
constexpr int32_t kFeatureOptions229 = 37;
constexpr int32_t kFeatureExtendedControl = 39;
constexpr int32_t kFeatureH264 = 40;

// Payload offsets of message 181.
constexpr uint32_t k181Control = 0;
constexpr uint32_t k181Kind = 4;
constexpr uint32_t k181Resolution = 8;
constexpr uint32_t k181Manual = 12;
constexpr uint32_t k181VideoBitRate = 16;
constexpr uint32_t k181FrameRate = 18;
constexpr uint32_t k181SecondRate = 19;
constexpr uint32_t k181One = 20;
constexpr uint32_t k181Quality = 21;
constexpr uint32_t k181Flag3008 = 22;
constexpr uint32_t k181Display = 23;
constexpr uint32_t k181AudioFlags = 24;
constexpr uint32_t k181Channels = 28;
constexpr uint32_t k181AudioBitRate = 32;
// GetParams collects these bits: 0xc in each message, 0x10 and 0x20 for the two switches when the
// device has their features, 0x100 with the extended byte and 0x200 with the level byte.
constexpr uint32_t k181Mask = 36;
constexpr uint32_t k181VideoByte = 60;
constexpr uint32_t k181AudioByte = 61;
constexpr uint32_t k181Flag3015 = 62;
constexpr uint32_t k181Flag3016 = 63;
constexpr uint32_t k181Extended = 66;
constexpr uint32_t k181Level = 67;

// The order in which DecideVideoResultion asks the device for its records, and its preference order.
const int32_t kAskOrder[] = {5, 6, 1, 11, 9, 4, 2, 8, 12, 13, 14, 15, 16, 17};
// DecideVideoResultion walks this list only to the right of the requested code, so moving an entry
// changes which fallbacks a request can reach.
const int32_t kPreference[] = {16, 15, 14, 13, 12, 5, 6, 17, 1};

// A descriptor without data gives an empty string, since std::string must not be built from a null
// pointer.
std::string Str(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

bool IsBool(const CSE_SMValue& v) {
  return v.Type() == CSE_SMValue::SE_TYPE_INT && static_cast<uint32_t>(v) <= 1;
}

// A device-session number property; def when it cannot be read.
uint32_t DeviceNumber(ISE_TBStreamHost* device, int32_t id, uint32_t def) {
  // A value of another type counts as unreadable too, so callers get def and not a converted
  // number.
  CSE_SMValue v;
  if (!device || SE::SE_Failed(device->SE_GetProperty(id, v)) || v.Type() != CSE_SMValue::SE_TYPE_INT) return def;
  return static_cast<uint32_t>(v);
}

// The audio channel mode of message 181 and of the live-streaming records for property 3014.
uint32_t ChannelMode(int32_t channels) {
  // Results run from 1 to 6. GetParams relies on that numbering when it picks an audio capability
  // by channel mode, where 5 and 6 form a group of their own.
  switch (channels) {
    case 1: return 5;
    case 2: return 6;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    default: return 1;
  }
}

// Reads a decimal integer from text, or item index (from 0) of a comma-separated list: true when that item
// exists and has digits.
bool ParseValue(const std::string& text, int32_t index, int32_t& value) {
  std::string item = text;
  // A negative index reads the whole text. With "500,600,700" and index 1 the loop moves start to
  // 4, the next comma is at 7, and the item is "600". Too few commas give false.
  if (index >= 0) {
    size_t start = 0;
    for (int32_t i = 0; i < index; ++i) {
      const size_t comma = item.find(',', start);
      if (comma == std::string::npos) return false;
      start = comma + 1;
    }
    const size_t end = item.find(',', start);
    item = item.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  size_t i = 0;
  while (i < item.size() && (item[i] == ' ' || item[i] == '\t')) ++i;
  bool negative = false;
  if (i < item.size() && (item[i] == '-' || item[i] == '+')) negative = item[i++] == '-';
  // An empty item or a lone sign is refused, and value keeps what the caller put there. Text after
  // the digits is ignored, so "30 fps" reads as 30.
  if (i >= item.size() || item[i] < '0' || item[i] > '9') return false;
  int64_t n = 0;
  for (; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i) {
    n = n * 10 + (item[i] - '0');
    // Clamping inside the loop also keeps n from overflowing on a very long run of digits. A large
    // negative number therefore stops at -2147483647.
    if (n > 0x7fffffff) n = 0x7fffffff;  // a value too large for 32 bits stops at the largest one
  }
  value = static_cast<int32_t>(negative ? -n : n);
  return true;
}

// What the look-ups need of the device session, read once per build.
struct SLookupContext {
  ISE_ConfigService* service = nullptr;
  std::string network;  // 5510
  std::string country;  // lower case
  std::string model;    // model word of the product signature
  std::string client;   // 5513
  bool local = false;
  bool quality = false;  // 5515 non-zero
};

// Gathers what the look-up names are made of. A part that cannot be read stays empty, and the
// look-ups then skip the names that need it. Without a device the service stays null, which makes
// each look-up fail and leaves callers with their defaults.
SLookupContext ReadContext(ISE_TBStreamHost* device) {
  SLookupContext c;
  if (!device) return c;
  c.service = device->SE_LibraryConfigService();
  CSE_SMValue v;
  CSE_UAL_Desc8 word;
  if (SE::SE_Succeeded(device->SE_GetProperty(kNetworkWord, v)) && SE_ValueText8(v, word)) c.network = Str(word);
  CSE_UAL_Desc16 client;
  if (SE::SE_Succeeded(device->SE_GetProperty(kClientDeviceType, v)) && SE_ValueText16(v, client))
    c.client = Str(SE_Narrow(client));
  CSE_UAL_Desc8 country("");
  device->GetTBBoxCountry(country);
  c.country = Str(country);
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(device->SE_GetConfig());
  CSE_SMValue product;
  // The model comes from the product number in the configuration, so without a configuration the
  // model is empty and no model-specific name is tried.
  if (config && SE::SE_Succeeded(config->SE_GetProperty(SE_TBConfigProp::Product, product))) {
    CSE_UAL_Desc8 model("");
    MapProductSignature(c.service, static_cast<uint32_t>(product), model);
    c.model = Str(model);
  }
  c.local = device->IsLocal() != 0;
  c.quality = DeviceNumber(device, kQuality, 0) != 0;
  return c;
}

// One resource of "applehttp": under the network word's attribute, else under "content"; true when a
// non-empty value was found and the item read.
bool Resource(const SLookupContext& c, const std::string& name, int32_t index, int32_t& value) {
  // Without a service there is nothing to ask. This is the test that lets the callers above run
  // without checking the service themselves.
  if (!c.service || name.empty()) return false;
  const CSE_UAL_Desc8 set("applehttp");
  const CSE_UAL_Desc8 resource(name.c_str());
  for (const std::string& attribute : {c.network, std::string("content")}) {
    if (attribute.empty()) continue;
    CSE_UAL_Desc8 out("");
    if (SE::SE_Failed(ISE_ConfigService::GetResourceInfo(c.service, set, resource, CSE_UAL_Desc8(attribute.c_str()), out)))
      continue;
    if (out.Length() == 0) continue;
    // The first non-empty text decides. If the network word's text is "500,600" and index is 2,
    // the answer is false without a look at "content"; the caller then goes on to its next, more
    // general name.
    return ParseValue(Str(out), index, value);
  }
  return false;
}

// Parts are joined with '-', so a country "us", a model "m" and the name "frame-rate" give
// "us-m-frame-rate". Callers test optional parts for emptiness beforehand, because an empty part
// in the middle would still get its dash.
std::string Join(std::initializer_list<const std::string*> parts) {
  std::string s;
  for (const std::string* p : parts) {
    if (!s.empty()) s += '-';
    s += *p;
  }
  return s;
}

// Goes from the most specific name to the most general: country-model-name, model-name, name. A
// country without a model is not tried. A more specific name whose text lacks the wanted item
// falls through to the next one.
bool PlainLookup(const SLookupContext& c, const std::string& name, int32_t index, int32_t& value) {
  if (!c.country.empty() && !c.model.empty() && Resource(c, Join({&c.country, &c.model, &name}), index, value))
    return true;
  if (!c.model.empty() && Resource(c, Join({&c.model, &name}), index, value)) return true;
  return Resource(c, name, index, value);
}

// For model "m", client "t", a local connection and the form "video-codec" the order is
// m-video-codec-lan-t, video-codec-lan-t, m-video-codec-lan, video-codec-lan, video-codec. A name
// with the client type thus wins over one with only the model.
bool ClientLookup(const SLookupContext& c, const std::string& form, int32_t index, int32_t& value) {
  const std::string w = c.local ? "lan" : "wan";
  const std::string& m = c.model;
  const std::string& t = c.client;
  if (!m.empty() && !t.empty() && Resource(c, Join({&m, &form, &w, &t}), index, value)) return true;
  if (!t.empty() && Resource(c, Join({&form, &w, &t}), index, value)) return true;
  if (!m.empty() && Resource(c, Join({&m, &form, &w}), index, value)) return true;
  if (Resource(c, Join({&form, &w}), index, value)) return true;
  return Resource(c, form, index, value);
}

// The "Q form" of a client-specific name: the plain name with high quality, else "max-" + name.
std::string QForm(const SLookupContext& c, const char* name) { return c.quality ? name : std::string("max-") + name; }

int32_t Plain(const SLookupContext& c, const char* name, int32_t index, int32_t def) {
  int32_t v = def;
  return PlainLookup(c, name, index, v) ? v : def;
}

int32_t Client(const SLookupContext& c, const std::string& form, int32_t index, int32_t def) {
  int32_t v = def;
  return ClientLookup(c, form, index, v) ? v : def;
}

// A missing configuration reads as a device without the feature, so the builders fall back to
// their basic settings when there is none.
bool Has(CSE_TBConfig* config, int32_t feature) { return config && config->SE_HasSupport(feature); }

}  // namespace

CSE_TBEncodeParams::CSE_TBEncodeParams() = default;
CSE_TBEncodeParams::~CSE_TBEncodeParams() = default;

CSE_TBEncodeParams* CSE_TBEncodeParams::SE_Create() { return SE_Make<CSE_TBEncodeParams>().Detach(); }

SE_Result CSE_TBEncodeParams::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TBEncodeParams> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
}

// The position is an index into the table and not an offset from the first id: position 14 gives
// 3018, and 3015 follows at 15. Valid positions are 0 to 17, and id is left alone outside them.
// The table of values has more rows than this, so some properties can be read without being
// enumerated.
SE_Result CSE_TBEncodeParams::SE_EnumProperties(int32_t position, int32_t& id) {
  if (position < 0 || position >= static_cast<int32_t>(sizeof kEnumIds / sizeof kEnumIds[0])) return SE::SE_TB_FAIL;
  id = kEnumIds[position];
  return SE::SE_TB_OK;
}

// The values as rows: the property and its member. A signed member takes any number, an unsigned one a
// number in its range (lo..hi), a byte a boolean; read-only ones take nothing.
struct CSE_TBEncodeParams::ValueField {
  int32_t id;
  // Exactly one of the three member pointers is set, which the factory functions below see to. The
  // setter and the getter test i32, then u32, and take u8 as what remains, so a row with none set
  // would dereference a null member pointer.
  int32_t SValues::*i32;
  uint32_t SValues::*u32;
  uint8_t SValues::*u8;
  uint32_t lo;
  uint32_t hi;
  bool readOnly;

  static constexpr ValueField Any(int32_t id, int32_t SValues::*m) { return {id, m, nullptr, nullptr, 0, 0, false}; }
  static constexpr ValueField Range(int32_t id, uint32_t SValues::*m, uint32_t lo, uint32_t hi) {
    return {id, nullptr, m, nullptr, lo, hi, false};
  }
  static constexpr ValueField Flag(int32_t id, uint8_t SValues::*m) { return {id, nullptr, nullptr, m, 0, 0, false}; }
  static constexpr ValueField ReadOnly(int32_t id, int32_t SValues::*m) { return {id, m, nullptr, nullptr, 0, 0, true}; }
  static constexpr ValueField ReadOnly(int32_t id, uint32_t SValues::*m) {
    return {id, nullptr, m, nullptr, 0, 0, true};
  }
};

const CSE_TBEncodeParams::ValueField* CSE_TBEncodeParams::ValueFieldOf(int32_t id) {
  using F = ValueField;
  // A property exists for the setter and the getter only through its row here. The ranges are
  // inclusive: a video bit rate of 64 or 25600 is accepted, 63 is not.
  static constexpr ValueField kRows[] = {
      F::Any(EP::EncodeMode, &SValues::encodeMode),
      F::Any(EP::LanResolution, &SValues::lanResolution),
      F::Any(EP::WanResolution, &SValues::wanResolution),
      F::Any(EP::ManualResolution, &SValues::manualResolution),
      F::Range(EP::VideoBitRate, &SValues::videoBitRate, 64, 25600),
      F::Any(EP::AudioBitRate, &SValues::audioBitRate),
      F::Range(EP::Quality, &SValues::quality, 0, 100),
      F::Flag(EP::Flag3008, &SValues::flag3008),
      F::Range(EP::FrameRate, &SValues::frameRate, 1, 30),
      F::Range(EP::SecondRate, &SValues::secondRate, 1, 30),
      F::Any(EP::VideoCodec, &SValues::videoCodec),
      F::Any(EP::AudioCodec, &SValues::audioCodec),
      F::Flag(EP::SecondPlayer, &SValues::secondPlayer),
      F::Any(EP::AudioChannels, &SValues::audioChannels),
      F::Flag(EP::Flag3015, &SValues::flag3015),
      F::Flag(EP::Flag3016, &SValues::flag3016),
      F::Flag(EP::ExtendedControl, &SValues::extendedControl),
      F::Any(EP::DisplayMode, &SValues::displayMode),
      F::Any(EP::H264Level, &SValues::h264Level),
      F::Any(EP::LanOverride, &SValues::lanOverride),
      F::Any(EP::WanOverride, &SValues::wanOverride),
      F::ReadOnly(EP::EffectiveVideoCodec, &SValues::effectiveVideoCodec),
      F::Flag(EP::Flag3023, &SValues::flag3023),
      F::ReadOnly(EP::MarigoldMode, &SValues::marigold),
      F::ReadOnly(EP::MarigoldMax, &SValues::marigoldMax),
      F::ReadOnly(EP::MarigoldPlain, &SValues::marigoldPlain),
  };
  for (const ValueField& f : kRows)
    if (f.id == id) return &f;
  return nullptr;
}

SE_Result CSE_TBEncodeParams::SE_SetProperty(int32_t id, CSE_SMValue value) {
  const ValueField* f = ValueFieldOf(id);
  if (!f) return SE::SE_TB_UNKNOWN_PROPERTY;
  // Refused before the lock is taken, since the rows are constant. These values are results that
  // the builders write back.
  if (f->readOnly) return SE::SE_TB_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock);
  SValues& v = m_values;
  const bool isInt = value.Type() == CSE_SMValue::SE_TYPE_INT;
  const uint32_t n = static_cast<uint32_t>(value);
  bool changed = false;
  if (f->i32) {
    if (!isInt) return SE::SE_TB_FAIL;
    // The comparison comes before the store, so writing the value already held does not raise the
    // changed flag.
    changed = v.*f->i32 != static_cast<int32_t>(n);
    v.*f->i32 = static_cast<int32_t>(n);
    // A new codec choice also resets the effective codec. It can drop to 0 later, when IsH264 or
    // GetParams finds that the device cannot take codecs 3 to 5.
    if (id == EP::VideoCodec) v.effectiveVideoCodec = v.videoCodec;
  } else if (f->u32) {
    // A refused number leaves both the old value and the changed flag as they were; nothing is
    // clamped into the range.
    if (!isInt || n < f->lo || n > f->hi) return SE::SE_TB_FAIL;
    changed = v.*f->u32 != n;
    v.*f->u32 = n;
  } else {
    if (!IsBool(value)) return SE::SE_TB_FAIL;
    changed = v.*f->u8 != static_cast<uint8_t>(n);
    v.*f->u8 = static_cast<uint8_t>(n);
  }
  if (changed) m_changed = 1;
  return SE::SE_TB_OK;
}

SE_Result CSE_TBEncodeParams::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  if (id == EP::MarigoldMax || id == EP::MarigoldPlain) {
    // Reading either tolerance mode rebuilds message 213 for the remembered device (and drops the copy). The
    // read does not remember the device again: the stream may have let go of the session meanwhile (its stop
    // on the context's thread, SE_ForgetDevice), and a session remembered after that would be held by these
    // parameters, which its stream holds, which its path selector holds, which it holds.
    SE_Ref<ISE_TBStreamHost> device;
    {
      SE_OSAL::SE_LockGuard g(m_lock);
      // The reference is copied under the lock and used after it, because Rebuild213 takes the
      // same lock itself and calls into the device.
      device = m_device;
    }
    if (device) {
      std::vector<uint8_t> message;
      // The bytes are thrown away. What counts is that Rebuild213 stores fresh tolerance modes in
      // m_values, which the code below then returns.
      Rebuild213(device.Get(), message);
    }
  }
  const ValueField* f = ValueFieldOf(id);
  if (!f) return SE::SE_TB_UNKNOWN_PROPERTY;
  SE_OSAL::SE_LockGuard g(m_lock);
  const SValues& v = m_values;
  if (f->i32)
    value = v.*f->i32;
  else if (f->u32)
    value = v.*f->u32;
  else
    value = static_cast<uint32_t>(v.*f->u8);
  return SE::SE_TB_OK;
}

uint8_t CSE_TBEncodeParams::SE_TakeChanged() {
  SE_OSAL::SE_LockGuard g(m_lock);
  // Reading and clearing under one lock means that a change made by another thread is either
  // reported now or kept for the next call.
  const uint8_t c = m_changed;
  m_changed = 0;
  return c;
}

void CSE_TBEncodeParams::SE_ForgetDevice() {
  // Declared before the guard so that the device's reference is dropped after the lock is
  // released.
  SE_Ref<ISE_TBStreamHost> gone;
  SE_OSAL::SE_LockGuard g(m_lock);
  gone = std::move(m_device);
}

// Builders work on this copy, so they can call the device and the configuration without the lock.
// They write back only the fields they decide, which leaves a property set meanwhile on another
// thread alone if it is not one of those.
CSE_TBEncodeParams::SValues CSE_TBEncodeParams::Snapshot() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_values;
}

void CSE_TBEncodeParams::Remember(ISE_TBStreamHost* device) {
  SE_Ref<ISE_TBStreamHost> held(device);
  SE_OSAL::SE_LockGuard g(m_lock);
  // After the swap held carries the previous device. It was declared before the guard, so that
  // device is released once the lock is free. A null device simply clears the slot.
  std::swap(m_device, held);
}

// ---- decisions ----

bool CSE_TBEncodeParams::IsH264(ISE_TBStreamHost* device, SValues& v) {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(device ? device->SE_GetConfig() : nullptr);
  const int32_t c = v.videoCodec;
  // With the feature, codecs 1, 3, 4 and 5 count as H.264. Without it only 1 does, and 3 to 5 set
  // the effective codec of the caller's copy to 0; the caller has to write that back.
  if (Has(config.Get(), kFeatureH264)) return c == 1 || c == 3 || c == 4 || c == 5;
  if (c >= 3 && c <= 5) v.effectiveVideoCodec = 0;
  return c == 1;
}

bool CSE_TBEncodeParams::SE_IsEncodeH264(ISE_TBStreamHost* device) {
  SValues v = Snapshot();
  const bool h264 = IsH264(device, v);
  SE_OSAL::SE_LockGuard g(m_lock);
  // Only a drop to 0 is carried over from the copy, so a query does not overwrite other values.
  if (v.effectiveVideoCodec == 0) m_values.effectiveVideoCodec = 0;
  return h264;
}

bool CSE_TBEncodeParams::DecideVideoResultion(ISE_TBStreamHost* device, int32_t requested, int32_t& chosen) {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(device ? device->SE_GetConfig() : nullptr);
  // On false chosen is untouched, and the callers put in their own default resolution.
  if (!config) return false;
  auto supported = [&](int32_t code) {
    _tsVideoResCaps caps;
    return config->SE_GetResolutionSupport(code, caps);
  };
  for (int32_t code : kAskOrder) {
    // Only the requested code is put to the device here, so the list acts as the set of codes that
    // may be taken as requested. A code outside it goes to the fallback even if the device has a
    // record for it.
    if (code == requested && supported(code)) {
      chosen = code;
      return true;
    }
  }
  const int32_t count = static_cast<int32_t>(sizeof kPreference / sizeof kPreference[0]);
  int32_t place = 0;
  for (int32_t i = 0; i < count; ++i)
    if (kPreference[i] == requested) place = i;
  // The search starts after the requested code. A refused 6 sits at place 6, so 17 and then 1 are
  // tried; a refused 1 is last in the list and has no fallback.
  for (int32_t i = place + 1; i < count; ++i) {
    if (supported(kPreference[i])) {
      chosen = kPreference[i];
      return true;
    }
  }
  return false;
}

uint8_t CSE_TBEncodeParams::MapVideoDisplayMode(ISE_TBStreamHost* device, uint8_t current) {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(device ? device->SE_GetConfig() : nullptr);
  // Reads the stored property and not a copy the caller may be working on. The result is the
  // device's byte, which has its own numbering: property 2 becomes 3, and property 3 becomes 6
  // when both display features are there.
  const int32_t mode = Snapshot().displayMode;
  switch (mode) {
    case 1: return Has(config.Get(), kFeatureDisplayMode2) ? 5 : 1;
    case 2: return Has(config.Get(), kFeatureDisplayMode) ? 3 : current;
    case 3:
      // This test comes before the features, so in actual stream mode 1 property 3 gives 0
      // whatever the device supports.
      if (DeviceNumber(device, kActualStreamMode, 0) == 1) return 0;
      if (Has(config.Get(), kFeatureDisplayMode)) return Has(config.Get(), kFeatureDisplayMode2) ? 6 : 0;
      return current;
    case 7: return 7;
    default: return 0;
  }
}

bool CSE_TBEncodeParams::GetResourceIndexValue(ISE_TBStreamHost* device, const char* name, int32_t index,
                                               int32_t& value) {
  if (!name) return false;
  // Each call reads the device's context anew, whereas Build213 reads it once for all its
  // look-ups. An index of -1 takes the whole text as one number.
  return PlainLookup(ReadContext(device), name, index, value);
}

bool CSE_TBEncodeParams::GetClientSpecificResValue(ISE_TBStreamHost* device, const char* form, int32_t index,
                                                   int32_t& value) {
  if (!form) return false;
  return ClientLookup(ReadContext(device), form, index, value);
}

// ---- message 181 ----

void CSE_TBEncodeParams::GetParams(ISE_TBStreamHost* device, _tsEncCtrlReqRspExtMsg& message) {
  SValues v = Snapshot();
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(device ? device->SE_GetConfig() : nullptr);
  CSE_TBConfig* cfg = config.Get();
  const bool local = device && device->IsLocal() != 0;
  uint8_t* p = message.Payload();
  uint32_t mask = 0;

  // 1-2. Manual settings and the codec bytes of the choice.
  const bool manual = v.encodeMode == 1 && Has(cfg, kFeatureManual);
  const uint8_t b = v.audioCodec == 1 ? 32 : 16;
  uint8_t video = 16, audio = 16;
  // The pair starts as 16 and 16 and changes for a codec the device can take. Video bytes 32 to 35
  // are the ones the audio choice further down treats as H.264.
  if (device && Has(cfg, kFeatureH264)) {
    switch (v.videoCodec) {
      case 1: video = 32, audio = b; break;
      case 3:
        video = 35, audio = b;
        p[k181Level] = 40;
        mask |= 0x200;
        break;
      case 4: video = 33, audio = b; break;
      case 5: video = 34, audio = b; break;
      default: break;  // 2 and others: (16, 16)
    }
  } else if (v.videoCodec == 1) {
    video = 32, audio = b;
  } else if (v.videoCodec >= 3 && v.videoCodec <= 5) {
    // Without the feature codecs 3 to 5 keep the bytes 16 and 16, and the effective codec becomes
    // 0 so that the property shows what is really asked for.
    v.effectiveVideoCodec = 0;
  }
  mask |= 0xc;

  // 3-4. Control value, request kind, resolution and rates.
  if (v.secondPlayer) {
    SE_StoreLE32(p + k181AudioFlags, 2);
    SE_StoreLE32(p + k181Control, 255);
    SE_StoreLE32(p + k181Kind, 1);
    // Resolution 0 also ends the codec step further down at once, so the codec bytes picked above
    // go out unchanged for a second player.
    SE_StoreLE32(p + k181Resolution, 0);
    SE_StoreLE16(p + k181AudioBitRate, static_cast<uint16_t>(manual ? v.audioBitRate : 96));
  } else {
    // Manual settings win with 255, then the extended control with 7, else 3. The value 7 also
    // raises the resolution asked for on a remote connection in the automatic branch.
    uint32_t control = 3;
    if (manual) {
      control = 255;
    } else if (v.extendedControl && Has(cfg, kFeatureMarigold)) {
      control = 7;
      if (Has(cfg, kFeatureExtendedControl)) {
        p[k181Extended] = 1;
        mask |= 0x100;
      }
    }
    SE_StoreLE32(p + k181Control, control);
    SE_StoreLE32(p + k181Kind, 160);
    p[k181One] = 1;
    p[k181Flag3008] = v.flag3008;
    if (manual) {
      SE_StoreLE32(p + k181Kind, 255);
      SE_StoreLE32(p + k181Manual, 1);
      uint32_t rate = v.videoBitRate;
      p[k181FrameRate] = static_cast<uint8_t>(v.frameRate);
      p[k181SecondRate] = static_cast<uint8_t>(v.secondRate);
      p[k181Quality] = static_cast<uint8_t>(v.quality);
      int32_t requested = v.manualResolution;
      if (requested == kByNetwork) requested = local ? SE_RES_1920x1080 : SE_RES_320x240;
      int32_t chosen = SE_RES_320x240;
      if (!DecideVideoResultion(device, requested, chosen)) chosen = SE_RES_320x240;
      _tsVideoResCaps record;
      // The record's third word (the second value after its mask) caps the bit rate.
      if (cfg && cfg->SE_GetResolutionSupport(chosen, record) && record.m_values[1] < rate) rate = record.m_values[1];
      SE_StoreLE16(p + k181VideoBitRate, static_cast<uint16_t>(rate));
      SE_StoreLE32(p + k181Resolution, static_cast<uint32_t>(chosen));
      SE_StoreLE32(p + k181AudioFlags, 2);
      SE_StoreLE16(p + k181AudioBitRate, static_cast<uint16_t>(v.audioBitRate));
    } else {
      SE_StoreLE32(p + k181Kind, 161);
      int32_t chosen = 0;
      if (v.encodeMode != 2) {
        // A local connection or control 7 asks for 1920x1080, other connections for 320x240.
        // DecideVideoResultion then lowers this to something the device has a record for.
        const int32_t requested = local ? SE_RES_1920x1080 : (control == 7 ? SE_RES_1920x1080 : SE_RES_320x240);
        if (!DecideVideoResultion(device, requested, chosen)) chosen = SE_RES_320x240;
      } else {
        int32_t requested = local ? v.lanResolution : v.wanResolution;
        const int32_t override = local ? v.lanOverride : v.wanOverride;
        // An override counts only when it is not 0 and the codec is H.264 on this device. It is
        // applied before the by-network value is resolved, so an override may itself be that
        // value.
        if (override != 0 && IsH264(device, v)) requested = override;
        if (requested == kByNetwork) requested = local ? SE_RES_1920x1080 : SE_RES_320x240;
        // The last resort differs here: 640x240 on a local connection, where the other branches
        // use 320x240.
        if (!DecideVideoResultion(device, requested, chosen)) chosen = local ? SE_RES_640x240 : SE_RES_320x240;
      }
      SE_StoreLE32(p + k181Resolution, static_cast<uint32_t>(chosen));
    }
  }

  // 5-7. Channels, display mode, audio flags and the two switches.
  const uint32_t channels = ChannelMode(v.audioChannels);
  SE_StoreLE32(p + k181Channels, channels);
  p[k181Display] = 0;
  if (Has(cfg, kFeatureDisplayMode)) {
    p[k181Display] = MapVideoDisplayMode(device, p[k181Display]);
    // The added bit tells the kinds apart when the display byte is in use: 161 becomes 417 and a
    // second player's 1 becomes 257.
    SE_StoreLE32(p + k181Kind, SE_LoadLE32(p + k181Kind) | 0x100);
  }
  // Turns the device's byte back into the property's numbering, so that the property shows what
  // was really sent. Property 1 on a device without the display feature leaves the byte at 0 and
  // is stored as 0 below.
  switch (p[k181Display]) {
    case 0: v.displayMode = 0; break;
    case 1:
    case 5: v.displayMode = 1; break;
    case 3: v.displayMode = 2; break;
    case 6: v.displayMode = 3; break;
    case 7: v.displayMode = 7; break;
    default: break;
  }
  // Adds to the 2 that the manual and second-player branches stored, giving 3 there; the other
  // branch leaves whatever else the word already held.
  SE_StoreLE32(p + k181AudioFlags, SE_LoadLE32(p + k181AudioFlags) | 1);
  // The byte follows the user's switch alone; the mask bit also needs the device's feature. The
  // second switch works the same way.
  if (v.flag3015) {
    p[k181Flag3015] = 1;
    if (Has(cfg, kFeatureFlag3015)) mask |= 0x10;
  }
  if (v.flag3016) {
    p[k181Flag3016] = 1;
    if (Has(cfg, kFeatureFlag3016)) mask |= 0x20;
  }
  SE_StoreLE32(p + k181Mask, SE_LoadLE32(p + k181Mask) | mask);

  // 8-12. The codec bytes the device's records allow.
  const uint32_t resolution = SE_LoadLE32(p + k181Resolution);
  if (device) device->SE_Analytics().SetRequestedResolution(resolution);
  // A lambda called on the spot, so that an early return skips the remaining codec choices but
  // still reaches the two stores after it.
  [&] {
    if (resolution == 0) return;
    CSE_SMValue product;
    // Products below 8 are not asked for their records: the video byte stays as chosen, and only
    // the audio byte is brought in line with it.
    if (cfg && SE::SE_Succeeded(cfg->SE_GetProperty(SE_TBConfigProp::Product, product)) &&
        static_cast<uint32_t>(product) < 8) {
      if (video == 16 || video == 17) audio = 16;
      return;
    }
    _tsVideoResCaps record;
    if (v.videoCodec == 2 && cfg && cfg->SE_GetResolutionSupport(static_cast<int32_t>(resolution), record)) {
      // The record's fourth word (the third value after its mask) holds the codec bits.
      const uint32_t codecs = record.m_values[2];
      // Codec 2 leaves the choice to the record: bit 0x80 gives 35 when the device has the
      // feature, otherwise bit 0x10 gives 32, and with neither the byte is 16.
      if (Has(cfg, kFeatureH264) && (codecs & 0x80))
        video = 35;
      else
        video = (codecs & 0x10) ? 32 : 16;
    }
    if (v.audioCodec == 2) {
      const bool h264 = video >= 32 && video <= 35;
      _tsAudioEncodeConfig audioConfig;
      audioConfig.m_flags = SE_LoadLE32(p + k181AudioFlags);
      audioConfig.m_value = SE_LoadLE32(p + k181Channels);
      _tsAudioCaps caps;
      if (cfg && cfg->SE_CheckAudioSupport(audioConfig, caps)) {
        // Channel modes 1 to 6 give k from -1 to 4, and k of 3 or more means modes 5 and 6. For
        // property value 1 the mode is 5 and k is 3, so with H.264 the upper half of the third
        // word decides: non-zero gives 32, zero gives 16.
        const int32_t k = static_cast<int32_t>(channels) - 2;
        const uint32_t h1 = caps.m_words[1] & 0xffffu, h2 = caps.m_words[1] >> 16;
        const uint32_t h3 = caps.m_words[2] & 0xffffu, h4 = caps.m_words[2] >> 16;
        if (h264)
          audio = (k >= 3 ? h4 : h3) != 0 ? 32 : 16;
        else
          audio = (k < 3 ? h1 : h2) != 0 ? 16 : 32;
      } else {
        // Without an audio answer from the configuration the audio byte follows the video kind.
        audio = h264 ? 32 : 16;
      }
    }
    // These video bytes go only with audio 16, so this comes last and overrides what the audio
    // choice gave.
    if (video == 16 || video == 17) audio = 16;
  }();
  p[k181VideoByte] = video;
  p[k181AudioByte] = audio;

  {
    SE_OSAL::SE_LockGuard g(m_lock);
    // Only these two decisions are stored. Writing the whole copy back would undo properties set
    // on another thread while the message was built.
    if (v.effectiveVideoCodec == 0) m_values.effectiveVideoCodec = 0;
    m_values.displayMode = v.displayMode;
  }
  Remember(device);
}

// ---- message 213 ----

SE_Result CSE_TBEncodeParams::GetParams(ISE_TBStreamHost* device, std::vector<uint8_t>& message, uint8_t) {
  if (!device) return SE::SE_TB_FAIL;
  // Remembering comes after the build and only here, because the property read shares Rebuild213
  // but must not store the device again.
  Rebuild213(device, message);
  Remember(device);
  return SE::SE_TB_OK;
}

void CSE_TBEncodeParams::Rebuild213(ISE_TBStreamHost* device, std::vector<uint8_t>& message) {
  SValues v = Snapshot();
  Build213(device, v, message);
  SE_OSAL::SE_LockGuard g(m_lock);
  // The codec and the level now hold what the configuration gave for the last record, replacing
  // values set as properties. Without configured records they come back unchanged.
  m_values.videoCodec = v.videoCodec;
  m_values.h264Level = v.h264Level;
  m_values.marigold = v.marigold;
  m_values.marigoldMax = v.marigoldMax;
  m_values.marigoldPlain = v.marigoldPlain;
}

void CSE_TBEncodeParams::Build213(ISE_TBStreamHost* device, SValues& v, std::vector<uint8_t>& message) {
  const SLookupContext c = ReadContext(device);
  // The device is used without a null test here; both ways into this method check it before they
  // call Rebuild213.
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(device->SE_GetConfig());
  CSE_TBConfig* cfg = config.Get();
  const uint32_t channels = ChannelMode(v.audioChannels);
  const bool mono = v.audioChannels >= 3 && v.audioChannels <= 5;
  auto writeHeader = [&](uint32_t records) {
    // A 32-byte header, a 32-byte fixed part, then the records, all zeroed, so a field not written
    // below goes out as 0. The length word leaves the header out. This must run before pointers
    // into the message are taken, as sizing the vector may move its bytes.
    message.assign(32 + 32 + kLiveRecordSize * records, 0);
    _tsSMTL_MsgHeader h;
    h.type = SC_SET_APPLE_STRM_PARAMS;
    h.lengthWord = 32 + kLiveRecordSize * records;
    SE_WriteMsgHeader(h, message.data());
  };

  // Without a configuration service one built-in record goes out; otherwise the configured count, one
  // byte in the message, so at most 255 records (a count below 0 gives none).
  int32_t count = 1;
  // Asked by its bare name, without the country and model forms. When nothing is found, count
  // keeps its 1.
  if (c.service) Resource(c, c.local ? "bitrate-record-count-lan" : "bitrate-record-count-wan", -1, count);
  if (count < 0) count = 0;
  if (count > static_cast<int32_t>(kMaxLiveRecords)) count = static_cast<int32_t>(kMaxLiveRecords);
  const uint32_t records = static_cast<uint32_t>(count);
  writeHeader(records);
  // Reset here because the loop may not run; with no configured record the mode stays 0 and its
  // flag is not set.
  v.marigold = 0;
  bool encrypt = false;
  if (!c.service) {
    // Without a service count is still 1, so this record exists. Its fields sit at the same
    // offsets as those the loop below fills.
    uint8_t* r = message.data() + 64;
    r[0] = 3;
    r[1] = 1;
    r[2] = 32;
    r[3] = 20;
    SE_StoreLE32(r + 4, SE_RES_320x240);
    SE_StoreLE16(r + 8, 500);
    r[10] = 30;
    r[11] = 32;
    SE_StoreLE32(r + 12, channels);
    SE_StoreLE16(r + 16, 32);
    SE_StoreLE16(r + 18, 32);
  }
  // Configured records (none without a service: the loop below runs only with one).
  int32_t limit = 5;
  if (c.service) {
    const CSE_UAL_Desc8 model(c.model.c_str()), country(c.country.c_str()), word(c.network.c_str());
    ISE_ConfigService::GetAppleHttpResValue(c.service, model, CSE_UAL_Desc8("max-resolution-without-encryption"), word,
                                            country, limit);
  }
  if (limit == kByNetwork) limit = SE_RES_320x240;

  const bool m35 = Has(cfg, kFeatureMarigold2), m36 = Has(cfg, kFeatureMarigold3);
  // Tolerance 3 gives mode 3 with feature 36 and mode 2 with feature 35 alone. Tolerance 2 gives
  // mode 2 with either feature. Anything else, 1 included, gives 0.
  auto modeOf = [&](int32_t t) -> uint32_t {
    if (t == 3 && m36) return 3;
    if ((t == 2 && (m35 || m36)) || (t == 3 && m35)) return 2;
    return 0;
  };
  // Non-zero replaces the configured resolution of each record; 0, or a property that cannot be
  // read, leaves the look-up in charge.
  const uint32_t forced = DeviceNumber(device, kForcedLiveResolution, 0);
  for (uint32_t i = 0; c.service && i < records; ++i) {
    const int32_t index = static_cast<int32_t>(i);
    // Successive records default to 500, 600, 700 and so on, but only with the quality property
    // set; otherwise the default is 4000 for each.
    const int32_t defaultRate = 500 + 100 * index;
    uint8_t* r = message.data() + 64 + kLiveRecordSize * i;
    // Record i takes item i of a comma-separated text. With "3,4" and three records the third
    // finds no item there, and ends at the default 3 if no other name or attribute has one.
    r[0] = static_cast<uint8_t>(Plain(c, "segments-count", index, 3));
    r[1] = static_cast<uint8_t>(Plain(c, "segment-duration", index, 1));
    r[10] = static_cast<uint8_t>(Plain(c, "frame-rate", index, 30));

    const int32_t t0 = Client(c, "max-marigold-tolerance", index, 0);
    const int32_t t1 = Client(c, "marigold-tolerance", index, 0);
    // Each pass overwrites these, so after the loop the properties show the last record, while
    // byte 20 of each record keeps its own mode.
    v.marigoldMax = modeOf(t0);
    v.marigoldPlain = modeOf(t1);
    const int32_t t = c.quality ? t1 : t0;
    const uint32_t tm = c.quality ? v.marigoldPlain : v.marigoldMax;
    uint32_t mode = 0;
    if (t == 3 && tm == 3 && m36)
      mode = 3;
    else if (t != 0 && tm != 0 && (m35 || m36))
      mode = 2;
    r[20] = static_cast<uint8_t>(mode);
    v.marigold = mode;

    int32_t choice = Client(c, "video-codec", index, 3);
    // Stored before the device's record can alter choice, so the property shows the configured
    // codec and not the one sent.
    v.videoCodec = choice;
    v.h264Level = Client(c, "h264-level", index, 20);
    r[3] = static_cast<uint8_t>(v.h264Level);

    int32_t resolution = 0;
    if (forced != 0)
      resolution = static_cast<int32_t>(forced);
    else
      resolution = Client(c, QForm(c, "video-resolution"), index, c.quality ? 1 : 5);
    if (resolution == kByNetwork) resolution = SE_RES_320x240;
    // Codes are compared as plain numbers: with a limit of 5, code 6 asks for encryption. One such
    // record is enough to set it for the whole message, provided the device has the feature tested
    // below.
    if (resolution > limit) encrypt = true;
    SE_StoreLE32(r + 4, static_cast<uint32_t>(resolution));

    _tsVideoResCaps record;
    if (cfg && cfg->SE_GetResolutionSupport(resolution, record)) {
      const uint32_t codecs = record.m_values[2];
      if ((choice == 1 || choice == 3) && (codecs & 0x10)) {
        // stays: an H.264 choice the record allows
      } else if (choice == 1 || choice == 3 || choice == 4) {
        // Reached by choice 4, and by 1 or 3 when bit 0x10 is missing. Bit 0x20 selects 4,
        // otherwise 3 is used, so a configured 4 without that bit goes out as video byte 32.
        // Without a record the choice is left alone.
        choice = (codecs & 0x20) ? 4 : 3;
      }
    }
    // Choices not listed here, such as 2 or 5, go out as 0.
    uint8_t videoByte = 0;
    if (choice == 0)
      videoByte = 16;
    else if (choice == 1 || choice == 3)
      videoByte = 32;
    else if (choice == 4)
      videoByte = 33;
    r[2] = videoByte;

    SE_StoreLE16(r + 8, static_cast<uint16_t>(Client(c, QForm(c, "video-bitrate"), index, c.quality ? defaultRate : 4000)));
    int32_t audioCodec = 1;
    const bool haveAudioCodec = PlainLookup(c, "audio-codec", index, audioCodec);
    // Only a configured 0 gives 16; a missing or unreadable entry counts as 32.
    r[11] = (!haveAudioCodec || audioCodec != 0) ? 32 : 16;
    SE_StoreLE32(r + 12, channels);
    // Channel properties 3 to 5 read the mono names and default to 16; the others read the plain
    // names and default to 32. The sampling rate below follows the same rule.
    SE_StoreLE16(r + 16, static_cast<uint16_t>(Plain(c, mono ? "mono-audio-bitrate" : "audio-bitrate", index, mono ? 16 : 32)));
    SE_StoreLE16(r + 18, static_cast<uint16_t>(
                               Plain(c, mono ? "mono-audio-sampling-rate" : "audio-sampling-rate", index, mono ? 16 : 32)));
  }


  // The fixed part.
  uint8_t* p = message.data() + 32;
  uint32_t flags = 0x1;
  p[4] = static_cast<uint8_t>(records);
  if (Has(cfg, kFeatureOptions213)) {
    CSE_SMValue value;
    if (SE::SE_Succeeded(device->SE_GetProperty(kProp213, value))) {
      // The two options have opposite senses: property 213 sets its bit when it is 0, property 229
      // when it is 1. Flag 0x2 is raised once either could be read, even if byte 5 stays 0.
      if (static_cast<uint32_t>(value) == 0) p[5] |= 0x1;
      flags |= 0x2;
    }
  }
  if (Has(cfg, kFeatureOptions229)) {
    CSE_SMValue value;
    if (SE::SE_Succeeded(device->SE_GetProperty(kProp229, value))) {
      if (static_cast<uint32_t>(value) == 1) p[5] |= 0x2;
      flags |= 0x2;
    }
  }
  if (Has(cfg, kFeatureHlsEncryption) && encrypt) {
    p[6] = 1;
    flags |= 0x4;
  }
  int32_t defaultResolution = Client(c, QForm(c, "mari-default-resolution"), -1, 5);
  if (defaultResolution == kByNetwork) defaultResolution = SE_RES_320x240;
  SE_StoreLE32(p + 8, static_cast<uint32_t>(defaultResolution));
  SE_StoreLE16(p + 12, static_cast<uint16_t>(Client(c, QForm(c, "mari-default-bitrate"), -1, 1200)));
  SE_StoreLE16(p + 14, static_cast<uint16_t>(Client(c, QForm(c, "mari-highest-remembered-bitrate"), -1, 1600)));
  // The mode is the last record's, so an earlier record with a mode does not raise the flag by
  // itself.
  if (v.marigold != 0) flags |= 0x8;
  // Stored last, because the steps above are still adding bits.
  SE_StoreLE32(p, flags);
}
