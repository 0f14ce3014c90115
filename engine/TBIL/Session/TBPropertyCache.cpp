// The device session's property cache: its table of rows, its decisions and the fields the session reads.
#include "TBIL/Session/TBPropertyCache.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "TBIL/Session/HandlerRows.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/ValueText.h"
#include "TBIL/TBConn.h"
#include "TBIL/TBILResults.h"
#include "UAL/ByteReader.h"
#include "UAL/Settings.h"
#include "UAL/TimeText.h"

using SE::SE_Result;

namespace {

// A set's own failure (wrong kind) as the session's.
SE_Result CacheStored(SE_Result r) { return r == 0 ? SE::SE_TB_OK : SE::SE_TB_FAIL; }

// Only the integer kind counts: a number passed as text is refused by the setters that use this
// check, and the member they guard keeps its value.
bool IsCacheNumber(const CSE_SMValue& v) { return v.Type() == CSE_SMValue::SE_TYPE_INT; }

// The UTF-16 text of id in set: true; false (text untouched) when set has none.
bool LookupText(ISE_SMPropSet* set, int32_t id, CSE_UAL_Desc16& text) {
  CSE_SMValue v;
  if (!set || SE::SE_Failed(set->SE_GetProperty(id, v))) return false;
  return SE_ValueText16(v, text);
}

}  // namespace

// The user and password set here hold until a property write or StoreRecordAddress replaces them.
// Should the private set not be made, the private properties answer SE_TB_FAIL and the rest of the
// cache works on.
CSE_TBPropertyCache::CSE_TBPropertyCache(ISE_TBPropertyCacheHost& host)
    : m_host(host),
      m_user("admin"),
      m_password(SE_Widen(SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::DevicePassword))),
      m_privateProps(SE_Ref<ISE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance())) {}

// ---- the property rows ----

// The cache's properties, one row an id (or a run of ids): how each is read and how it is written. A side
// without a handler is not the cache's. The plain members are read and written by the templates; the rest
// by the handlers below, one a property.
struct CSE_TBPropertyCache::Rows : SE_HandlerRows<CSE_TBPropertyCache> {
  using C = CSE_TBPropertyCache;
  // The cache's property ids.
  struct Prop {
    // These values are more than the cache's own keys: 202, 203, 337 and 338 are also asked of the
    // lookup record, and 240 and 241 of the device record, so renumbering one changes what is
    // asked there.
    enum : int32_t {
      LookupAddress = 121,
      LookupAddress2 = 122,
      LookupRecordAddress = 337,
      LookupTime = 338,
      Product = 200,
      FinderId = 201,
      Address = 202,
      Port = 203,
      Name = 204,
      ByFinderId = 205,
      User = 206,
      Password = 207,
      Local = 208,
      P213 = 213,
      P229 = 229,
      Pipelined = 240,
      P241 = 241,
      P243 = 243,
      DeviceRecord = 251,
      ClientSessionId = 295,
      UserList = 503,
      UserModes = 504,
      Mtw = 526,
      StreamModeRequest = 2005,
      ActualStreamMode = 2007,
      RelayLiveSwitch = 2024,
      ForcedLiveResolution = 2025,
      NetworkWord = 5510,
      ClientDeviceType = 5513,
      Quality = 5515,
      FirstPrivate = 5519,
      LastPrivate = 5524,
    };
  };

  static const Row kRows[];
  static const Row* Find(int32_t id);

  // Plain members (an atomic one is read by GetAtomic): a number or flag written, a text under the lock.
  template <auto M>
  static SE_Result SetNumber(C& c, int32_t, const CSE_SMValue& value) {
    if (!IsCacheNumber(value)) return SE::SE_TB_FAIL;
    (c.*M).store(static_cast<uint32_t>(value));
    return SE::SE_TB_OK;
  }
  template <auto M>
  static SE_Result SetFlag(C& c, int32_t, const CSE_SMValue& value) {
    // The value is stored as a byte without being folded to 0 or 1.
    if (!IsCacheNumber(value)) return SE::SE_TB_FAIL;
    (c.*M).store(static_cast<uint8_t>(value));
    return SE::SE_TB_OK;
  }
  template <auto M>
  static SE_Result GetText(C& c, int32_t, CSE_SMValue& value) {
    // The lock covers the whole assignment, since SetText, StoreRecordAddress and IsLocal may
    // replace such a text from elsewhere meanwhile.
    SE_OSAL::SE_LockGuard g(c.m_lock);
    value = c.*M;
    return SE::SE_TB_OK;
  }
  template <auto M>
  static SE_Result SetText(C& c, int32_t, const CSE_SMValue& value) {
    SE_OSAL::SE_LockGuard g(c.m_lock);
    // decltype of c.*M is an lvalue reference, so without remove_reference_t the comparison would
    // never match and the narrow texts would take the UTF-16 branch.
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(c.*M)>, CSE_UAL_Desc8>)
      return CacheStored(SE_SetAString(c.*M, value));
    else
      return CacheStored(SE_SetString(c.*M, value));
  }

  // Read through the lookup record.
  static SE_Result FromLookup(C& c, int32_t id, CSE_SMValue& value) {
    // The two old lookup addresses read the record's address.
    const int32_t lookupId = id == Prop::LookupAddress || id == Prop::LookupAddress2 ? Prop::LookupRecordAddress : id;
    // The record is asked of the host at each read and nothing is kept here, so the answer follows
    // the host's current record. Ids 121 and 122 arrive as 337; 338, 202 and 203 pass unchanged.
    SE_Ref<ISE_SMPropSet> lookup = c.m_host.PropsLookupRecord();
    if (!lookup || SE::SE_Failed(lookup->SE_GetProperty(lookupId, value))) return SE::SE_TB_FAIL;
    return SE::SE_TB_OK;
  }

  // Reads that decide something.
  static SE_Result GetAddress(C& c, int32_t id, CSE_SMValue& value) {
    // By finder id the record's property 202 is the only answer: with no record, or none holding
    // an address, the read fails instead of falling back to m_address.
    if (c.IsConnectingByFinderId()) return FromLookup(c, id, value);
    return GetText<&C::m_address>(c, id, value);
  }
  static SE_Result GetPort(C& c, int32_t id, CSE_SMValue& value) {
    // m_port may still hold the port of an earlier direct connect, so by finder id the record's
    // property 203 is read in its place.
    if (c.IsConnectingByFinderId()) return FromLookup(c, id, value);
    return GetAtomic<&C::m_port>(c, id, value);
  }
  static SE_Result GetLocal(C& c, int32_t, CSE_SMValue& value) {
    // This read can write: by finder id, IsLocal stores the record's address and port in the
    // cache. It takes m_lock itself, so it is called here without it.
    value = static_cast<uint32_t>(c.IsLocal());
    return SE::SE_TB_OK;
  }
  static SE_Result GetDeviceRecord(C& c, int32_t, CSE_SMValue& value) {
    SE_OSAL::SE_LockGuard g(c.m_lock);
    // Without a record the caller's value is left as it came and the read still succeeds, so a
    // caller tells "none" by the value and not by the result.
    if (c.m_deviceRecord) value = static_cast<ISE_BaseEx*>(c.m_deviceRecord.Get());
    return SE::SE_TB_OK;
  }
  static SE_Result GetClientSessionId(C& c, int32_t, CSE_SMValue& value) {
    SE_OSAL::SE_LockGuard g(c.m_lock);
    // An empty id is not handed out as an empty text: value stays as the caller passed it, with
    // SE_TB_OK.
    if (c.m_clientSessionId.Length() != 0) value = c.m_clientSessionId;
    return SE::SE_TB_OK;
  }
  // The private properties (5519-5524) live in a set of their own.
  static SE_Result GetPrivate(C& c, int32_t id, CSE_SMValue& value) {
    SE_OSAL::SE_LockGuard g(c.m_lock);
    if (!c.m_privateProps) return SE::SE_TB_FAIL;
    return SE::SE_Succeeded(c.m_privateProps->SE_GetProperty(id, value)) ? SE::SE_TB_OK : SE::SE_TB_FAIL;
  }
  static SE_Result SetPrivate(C& c, int32_t id, const CSE_SMValue& value) {
    SE_OSAL::SE_LockGuard g(c.m_lock);
    if (!c.m_privateProps) return SE::SE_TB_FAIL;
    return SE::SE_Succeeded(c.m_privateProps->SE_SetProperty(id, value)) ? SE::SE_TB_OK : SE::SE_TB_FAIL;
  }

  // Writes that decide something.
  static SE_Result SetFinderId(C& c, int32_t, const CSE_SMValue& value) {
    ISE_SMData* data = value.GetData();
    if (!data) return SE::SE_TB_FAIL;
    // The bytes go into a data object made here, not the caller's, and it is complete before the
    // lock is taken: a failure on the way leaves the earlier finder id in place. The length is not
    // judged here; FillConnParams does that.
    SE_Ref<ISE_SMData> copy;
    if (SE::SE_Failed(ISE_SMData::SE_SMNewData(copy.Out())) ||
        !copy->SE_SetData(data->SE_Data(), data->SE_ActualLength()))
      return SE::SE_TB_FAIL;
    SE_OSAL::SE_LockGuard g(c.m_lock);
    c.m_finderId = copy;
    return SE::SE_TB_OK;
  }
  // Pipelining only where the connection configuration enables it.
  static SE_Result SetPipelined(C& c, int32_t, const CSE_SMValue& value) {
    if (!IsCacheNumber(value)) return SE::SE_TB_FAIL;
    // Where the configuration byte is not 1 the write still succeeds but stores 0, so a caller
    // that wrote 1 reads back 0.
    c.m_pipelined.store(c.m_host.PropsConnectionConfigByte("bolt-enabled") == 1 ? static_cast<uint32_t>(value) : 0);
    return SE::SE_TB_OK;
  }
  static SE_Result SetP241(C& c, int32_t, const CSE_SMValue& value) {
    if (!IsCacheNumber(value)) return SE::SE_TB_FAIL;
    // A bitwise mask, not a yes or no: writing 3 with a configuration byte of 1 stores 1, and a
    // byte of 0 stores 0 for any number.
    c.m_prop241.store(
        static_cast<uint8_t>(static_cast<uint8_t>(value) & c.m_host.PropsConnectionConfigByte("req-http-response")));
    return SE::SE_TB_OK;
  }
  static SE_Result SetDeviceRecord(C& c, int32_t, const CSE_SMValue& value) {
    // Stays null for an empty value, which is how the record is cleared. A value of another kind,
    // or an object without the property set interface, fails before anything is changed.
    SE_Ref<ISE_SMPropSet> record;
    if (value.Type() == CSE_SMValue::SE_TYPE_OBJECT) {
      record = SE_QueryInterface<ISE_SMPropSet>(value.GetBase(), SE_IID::SMPropSet);
      if (!record) return SE::SE_TB_FAIL;
    } else if (value.Type() != CSE_SMValue::SE_TYPE_EMPTY) {
      return SE::SE_TB_FAIL;
    }
    {
      // The lock ends with this block because the option writes below call the host for its
      // configuration, and the host is not called under m_lock.
      SE_OSAL::SE_LockGuard g(c.m_lock);
      c.m_deviceRecord = record;
    }
    // The record's own option values become the session's.
    for (int32_t option : {Prop::Pipelined, Prop::P241}) {
      // Going through TrySet keeps the configuration's say: a record asking for pipelining gets 0
      // unless "bolt-enabled" is 1. An option that is missing or not a number leaves the session's
      // value alone and does not fail the write; clearing the record resets neither option.
      CSE_SMValue v;
      SE_Result ignored;
      if (record && SE::SE_Succeeded(record->SE_GetProperty(option, v))) c.TrySet(option, v, ignored);
    }
    return SE::SE_TB_OK;
  }
  static SE_Result SetQuality(C& c, int32_t, const CSE_SMValue& value) {
    if (!IsCacheNumber(value)) return SE::SE_TB_FAIL;
    c.m_quality.store(static_cast<int32_t>(value));
    return SE::SE_TB_OK;
  }
};

// The rows are not in strict id order (205 stands after 207), so a search that assumed sorted rows
// could miss one. The handler pairs are not symmetric either: a setter may store something other
// than what was written, as for 240 and 241.
const CSE_TBPropertyCache::Rows::Row CSE_TBPropertyCache::Rows::kRows[] = {
    // property                     read                                write
    Run(Prop::LookupAddress, Prop::LookupAddress2, FromLookup),
    One(Prop::LookupRecordAddress,  FromLookup),
    One(Prop::LookupTime,           FromLookup),
    One(Prop::Product,              nullptr,                            SetNumber<&C::m_productCode>),
    One(Prop::FinderId,             nullptr,                            SetFinderId),
    One(Prop::Address,              GetAddress,                         SetText<&C::m_address>),
    One(Prop::Port,                 GetPort,                            SetNumber<&C::m_port>),
    One(Prop::Name,                 GetText<&C::m_name>,                SetText<&C::m_name>),
    One(Prop::User,                 GetText<&C::m_user>,                SetText<&C::m_user>),
    One(Prop::Password,             GetText<&C::m_password>,            SetText<&C::m_password>),
    One(Prop::ByFinderId,           GetAtomic<&C::m_byFinderId>,        SetFlag<&C::m_byFinderId>),
    One(Prop::Local,                GetLocal),
    One(Prop::P213,                 GetAtomic<&C::m_prop213>,           SetFlag<&C::m_prop213>),
    One(Prop::P229,                 GetAtomic<&C::m_prop229>,           SetFlag<&C::m_prop229>),
    One(Prop::Pipelined,            GetAtomic<&C::m_pipelined>,         SetPipelined),
    One(Prop::P241,                 GetAtomic<&C::m_prop241>,           SetP241),
    One(Prop::P243,                 GetAtomic<&C::m_prop243>,           SetNumber<&C::m_prop243>),
    One(Prop::DeviceRecord,         GetDeviceRecord,                    SetDeviceRecord),
    One(Prop::ClientSessionId,      GetClientSessionId,                 SetText<&C::m_clientSessionId>),
    One(Prop::UserList,             nullptr,                            SetFlag<&C::m_userList>),
    One(Prop::UserModes,            nullptr,                            SetText<&C::m_userModes>),
    One(Prop::Mtw,                  nullptr,                            SetFlag<&C::m_mtw>),
    One(Prop::StreamModeRequest,    GetAtomic<&C::m_streamModeRequest>, SetNumber<&C::m_streamModeRequest>),
    One(Prop::ActualStreamMode,     GetAtomic<&C::m_actualStreamMode>),
    One(Prop::RelayLiveSwitch,      nullptr,                            SetFlag<&C::m_relayLiveSwitch>),
    One(Prop::ForcedLiveResolution, nullptr,                            SetNumber<&C::m_forcedLiveResolution>),
    One(Prop::NetworkWord,          GetText<&C::m_networkWord>,         SetText<&C::m_networkWord>),
    One(Prop::ClientDeviceType,     GetText<&C::m_clientDeviceType>,    SetText<&C::m_clientDeviceType>),
    One(Prop::Quality,              GetAtomic<&C::m_quality>,           SetQuality),
    Run(Prop::FirstPrivate, Prop::LastPrivate, GetPrivate, SetPrivate),
};

const CSE_TBPropertyCache::Rows::Row* CSE_TBPropertyCache::Rows::Find(int32_t id) {
  return SE_HandlerRows<CSE_TBPropertyCache>::Find(kRows, id);
}

// ---- get and set ----

bool CSE_TBPropertyCache::TryGet(int32_t id, CSE_SMValue& value, SE_Result& result) {
  const Rows::Row* row = Rows::Find(id);
  // False means the id is not readable here and result is untouched, so the caller can ask
  // elsewhere. True means the cache has answered, even when result is a failure.
  if (!row || !row->get) return false;
  result = row->get(*this, id, value);
  return true;
}

bool CSE_TBPropertyCache::TrySet(int32_t id, const CSE_SMValue& value, SE_Result& result) {
  const Rows::Row* row = Rows::Find(id);
  // The same split as in TryGet: a refused value gives true with a failure in result, while a
  // read-only id such as 208 gives false.
  if (!row || !row->set) return false;
  result = row->set(*this, id, value);
  return true;
}

// ---- decisions ----

uint8_t CSE_TBPropertyCache::IsLocal() {
  // By finder id the lookup record decides, and its address and port are taken over into the cache
  // whatever the answer turns out to be. Without a record the answer is 0 and the stored values
  // stay.
  if (IsConnectingByFinderId()) {
    SE_Ref<ISE_SMPropSet> lookup = m_host.PropsLookupRecord();
    if (!lookup) return 0;
    CSE_SMValue address, port;
    CSE_UAL_Desc16 text;
    if (SE::SE_Succeeded(lookup->SE_GetProperty(Rows::Prop::Address, address)) && SE_ValueText16(address, text)) {
      // Taken only for the assignment: the host and the record have been called before it, so
      // neither runs under the cache's lock.
      SE_OSAL::SE_LockGuard g(m_lock);
      m_address = text;
    }
    if (SE::SE_Succeeded(lookup->SE_GetProperty(Rows::Prop::Port, port)) && IsCacheNumber(port))
      m_port.store(static_cast<uint32_t>(port));
    // When the record gave no address, text is still empty and the answer is 0; the earlier
    // m_address is not consulted.
    const CSE_UAL_Desc8 narrow = SE_Narrow(text);
    return narrow.Data() && CSE_TBConn::SE_IsLocalHost(narrow.Data()) ? 1 : 0;
  }
  CSE_UAL_Desc16 address;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    // A device record settles it without looking at the address; once the record is cleared, the
    // address decides again.
    if (m_deviceRecord) return 1;
    address = m_address;
  }
  if (address.Length() == 0) return 0;
  const CSE_UAL_Desc8 narrow = SE_Narrow(address);
  return narrow.Data() && CSE_TBConn::SE_IsLocalHost(narrow.Data()) ? 1 : 0;
}

// m_clientCaps is the last message built, and each call brings it up to date field by field. The
// returned mask has one bit for each changed field. On 0 there is nothing to send and message is
// left unwritten, so the caller must test the result first.
uint32_t CSE_TBPropertyCache::DiffClientCaps(const SClientCaps& caps, uint8_t (&message)[kClientCapsMessage]) {
  namespace F = SE_TBCapsField;
  SE_OSAL::SE_LockGuard g(m_lock);
  _tsSMTL_MsgHeader h;
  h.type = SC_CLIENT_CAPS_SET_TB;
  h.lengthWord = kClientCapsPayload;
  // Written at every call because ForgetClientCaps zeroes the header along with the fields.
  SE_WriteMsgHeader(h, m_clientCaps);
  uint8_t* p = m_clientCaps + 32;
  uint32_t mask = 0;
  auto field16 = [&](uint32_t offset, uint32_t v, uint32_t bit) {
    // The comparison uses the same 16 bits that are stored. Compared in full, 70000 would be
    // stored as 4464 and count as changed at every call.
    if (SE_LoadLE16(p + offset) == static_cast<uint16_t>(v)) return;
    SE_StoreLE16(p + offset, static_cast<uint16_t>(v));
    mask |= bit;
  };
  auto field8 = [&](uint32_t offset, uint32_t v, uint32_t bit) {
    if (p[offset] == static_cast<uint8_t>(v)) return;
    p[offset] = static_cast<uint8_t>(v);
    mask |= bit;
  };
  field16(F::VideoMin, caps.videoMin, 0x2);
  field16(F::VideoMax, caps.videoMax, 0x1);
  field16(F::AudioMin, caps.audioMin, 0x8);
  field16(F::AudioMax, caps.audioMax, 0x4);
  field8(F::FrameRateMin, caps.frameRateMin, 0x80);
  field8(F::FrameRate, caps.frameRate, 0x40);
  // Neither form is zero, so the first call after ForgetClientCaps always finds this word changed
  // and returns at least 0x100, even if all the other capabilities are 0.
  const uint32_t word = caps.word16 ? 0x01BD0000u : 0x00BD0000u;
  if (SE_LoadLE32(p + F::Word16) != word) {
    SE_StoreLE32(p + F::Word16, word);
    mask |= 0x100;
  }
  // The mask replaces that of the previous call, so the message names this call's changes only: if
  // just audioMax differs it holds 0x4, though the other fields travel with their current values.
  SE_StoreLE32(p + F::Mask, mask);
  if (mask != 0) std::memcpy(message, m_clientCaps, sizeof message);
  return mask;
}

void CSE_TBPropertyCache::ForgetClientCaps() {
  SE_OSAL::SE_LockGuard g(m_lock);
  std::memset(m_clientCaps, 0, sizeof m_clientCaps);
}

// ---- the connect ----

void CSE_TBPropertyCache::StoreRecordAddress(const CSE_UAL_Desc16& address, uint32_t port, const uint32_t* udpPort,
                                             const CSE_UAL_Desc16& user, const CSE_UAL_Desc16& password) {
  // One lock over the whole record, so that Credentials cannot return the new user with the old
  // password. Code that reads the atomic ports without the lock may still see them change before
  // the texts.
  SE_OSAL::SE_LockGuard g(m_lock);
  // A null udpPort means the caller has none to give: the earlier UDP port is kept, not zeroed.
  if (udpPort) m_udpPort.store(*udpPort);
  m_port.store(port);
  m_address = address;
  m_user = user;
  m_password = password;
}

SE_Ref<ISE_SMPropSet> CSE_TBPropertyCache::FillConnParams(_tsCPSConnParams& params) {
  SE_Ref<ISE_SMPropSet> record;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    // An id shorter than 16 bytes is passed over and params keeps its finder fields as they came;
    // of a longer one the first 16 bytes are used. This happens whichever kind of connect is
    // chosen below.
    if (m_finderId && m_finderId->SE_Data() && m_finderId->SE_ActualLength() >= 16) {
      std::memcpy(params.m_finderId, m_finderId->SE_Data(), 16);
      params.m_finderIdLength = 16;
    }
    record = m_deviceRecord;
    // The order decides: the finder id flag wins over a device record, so with both set the
    // connect is Wan. The record is returned to the caller even then.
    if (m_byFinderId.load()) {
      params.m_flags = SE_CPSFlag::Wan;
      m_address = CSE_UAL_Desc16("");
    } else if (record) {
      params.m_flags = SE_CPSFlag::Lan;
      m_lastBox.m_status = 1;
    } else {
      params.m_flags = SE_CPSFlag::Direct;
    }
    // For Wan the address and port in params are left as the caller had them, since the stored
    // ones do not describe a device reached by finder id.
    if (params.m_flags != SE_CPSFlag::Wan) {
      params.m_deviceAddress = m_address;
      params.m_devicePort = static_cast<uint16_t>(m_port.load());
    }
    params.m_userList = m_userList.load();
    params.m_userModes = m_userModes;
    params.m_extra = m_networkWord;
  }
  if (params.m_flags == SE_CPSFlag::Lan) params.m_deviceUdpPort = static_cast<int16_t>(m_udpPort.load());
  return record;
}

// ---- values the session reads ----

SE_Ref<ISE_SMPropSet> CSE_TBPropertyCache::DeviceRecord() {
  // The caller gets its own reference, so the record stays alive for it even if SetDeviceRecord
  // puts another in its place right after.
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_deviceRecord;
}

SE_Ref<ISE_SMData> CSE_TBPropertyCache::FinderId() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_finderId;
}

void CSE_TBPropertyCache::Credentials(CSE_UAL_Desc16& user, CSE_UAL_Desc16& password) {
  SE_OSAL::SE_LockGuard g(m_lock);
  user = m_user;
  password = m_password;
}

CSE_UAL_Desc16 CSE_TBPropertyCache::Address() {
  // This is the stored address as it is; unlike a read of property 202, it does not turn to the
  // lookup record when connecting by finder id.
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_address;
}

CSE_UAL_Desc8 CSE_TBPropertyCache::ClientSessionId() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_clientSessionId;
}

CSE_UAL_Desc8 CSE_TBPropertyCache::NetworkWord() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_networkWord;
}

// ---- the last-box record ----

_tsLastBoxProp_ CSE_TBPropertyCache::LastBox() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_lastBox;
}

void CSE_TBPropertyCache::StoreLastBox(const _tsLastBoxProp_& box) {
  SE_OSAL::SE_LockGuard g(m_lock);
  // The status in box is ignored. A caller such as StoreLastBoxFromLookup works on a copy taken
  // earlier, and writing that copy's status back would undo one set meanwhile by SetLastBoxStatus
  // or FillConnParams.
  const uint32_t status = m_lastBox.m_status;
  m_lastBox = box;
  m_lastBox.m_status = status;
}

void CSE_TBPropertyCache::SetLastBoxStatus(uint32_t status) {
  SE_OSAL::SE_LockGuard g(m_lock);
  m_lastBox.m_status = status;
}

void CSE_TBPropertyCache::StoreLastBoxFromLookup() {
  // Work is done on a copy so the lock is not held while the host and the record are called.
  // Whatever the record does not supply keeps its previous value, except the product, which falls
  // back to the session's own code.
  _tsLastBoxProp_ box = LastBox();
  box.m_product = m_productCode.load();
  SE_Ref<ISE_SMPropSet> lookup = m_host.PropsLookupRecord();
  if (lookup) {
    CSE_UAL_Desc16 text;
    if (LookupText(lookup.Get(), 200, text)) {
      const CSE_UAL_Desc8 digits = SE_Narrow(text);
      // The text is read as hexadecimal: "1A" gives 26 and "12" gives 18. Text that does not start
      // with a hex number gives 0, replacing the session's code.
      box.m_product = digits.Data() ? static_cast<uint32_t>(std::strtoul(digits.Data(), nullptr, 16)) : 0;
    }
    if (LookupText(lookup.Get(), 301, text)) {
      const CSE_UAL_Desc8 version = SE_Narrow(text);
      uint32_t part[3] = {0, 0, 0};
      const char* p = version.Data() ? version.Data() : "";
      // Takes up to three parts separated by dots. "3.1.245" gives 3, 1 and 245, hence version
      // 0x00030001 and build 245; "3" alone stops at the missing dot and leaves the others 0.
      for (int i = 0; i < 3 && *p; ++i) {
        part[i] = static_cast<uint32_t>(std::strtoul(p, nullptr, 10));
        const char* dot = std::strchr(p, '.');
        if (!dot) break;
        p = dot + 1;
      }
      // The second part is cut to 16 bits so that a large one cannot spill into the first part's
      // half of the word.
      box.m_version = (part[0] << 16) | (part[1] & 0xFFFFu);
      box.m_build = part[2];
    }
    if (LookupText(lookup.Get(), 338, text)) {
      const CSE_UAL_Desc8 date = SE_Narrow(text);
      _SSE_Time t;
      // The time is replaced as a whole or not at all: a text that does not convert leaves the
      // seven earlier fields standing.
      if (date.Data() && SE::SE_Succeeded(SE_UAL::ISE_UAL_Time::SE_ConvertStrToTime(date.Data(), t))) {
        const int32_t fields[7] = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond};
        for (int i = 0; i < 7; ++i) box.m_time[i] = static_cast<uint32_t>(fields[i]);
      }
    }
  }
  // Reached without a lookup record too, in which case only the product code is brought up to
  // date.
  StoreLastBox(box);
}
