/*
 * Gathers facts about a playback session from the host, its device and its current input, turns
 * most of them into text and writes them as numbered fields into an analytics set. A typical
 * method takes one source, formats its value and passes it to Field, which fails when there is no
 * analytics set. The identifier is kept in a file and cached in m_uuid under m_uuidLock. While the
 * timer runs, SE_OnTimerTask refreshes the session length, data totals and average rate on the
 * timer thread. LogStreamData writes the closing values of a stream and then adds its amounts to
 * the carried totals in the host's counters.
 */
#include "Player/AnalyticsHelper.h"

#include <cstdio>
#include <new>
#include <vector>

#include "Base/PlayerResults.h"
#include "Config/ConfigService.h"
#include "HTTP/Http.h"
#include "OSAL/File.h"
#include "OSAL/OSALResults.h"
#include "OSAL/Sys.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/TBDeviceInterface.h"
#include "UAL/Utils.h"

using SE::SE_Result;

namespace {

// Field ids of the analytics field set that the helper writes.
namespace Field {
constexpr int32_t SessionId = 5503;
constexpr int32_t FinderId = 5551;
constexpr int32_t ProductId = 5571;
constexpr int32_t ProductName = 5572;
constexpr int32_t Firmware = 5573;
constexpr int32_t InputType = 5577;
constexpr int32_t InputModel = 5578;
constexpr int32_t InputMaker = 5579;
constexpr int32_t Outcome = 5587;
constexpr int32_t UUID = 5588;
constexpr int32_t SessionLength = 5595;
constexpr int32_t TotalData = 5596;
constexpr int32_t LineupPresent = 5598;
constexpr int32_t Lineup = 5599;
constexpr int32_t AvgBitRate = 5601;
constexpr int32_t StreamMode = 5602;
constexpr int32_t TotalVideoData = 5603;
constexpr int32_t BitRateAtQuit = 5606;
constexpr int32_t FeedbackUUID = 5611;
constexpr int32_t Country = 5612;
constexpr int32_t Zip = 5613;
constexpr int32_t ErrorContext = 5615;
constexpr int32_t UniqueUser = 5620;
}  // namespace Field

// Properties read of others.
constexpr int32_t kDevProduct = 200;
constexpr int32_t kDevFirmware = 301;
constexpr int32_t kDevBuild = 302;
constexpr int32_t kDevRegion = 333;
constexpr int32_t kDevStreamMode = 2007;
// Serves twice: the one property id that SE_SetProperty accepts, and the id under which the digest
// is passed on to the device.
constexpr int32_t kDevUser = 5519;
constexpr int32_t kHostCountry = 231;
constexpr int32_t kHostZip = 232;
constexpr int32_t kHostVideoBitRate = 2003;
constexpr int32_t kHostSessionId = 295;
constexpr int32_t kInputType = 4002;
constexpr int32_t kInputSubType = 4003;
constexpr int32_t kInputMaker = 4009;
constexpr int32_t kInputModel = 4013;
constexpr int32_t kInputLineup = 4023;

// Player flags the helper owns.
constexpr uint32_t kFlagResolutionLogged = 0x20000;
// Covers two bits, 0x200 and 0x400, which ResetAllFields clears together with the resolution flag.
constexpr uint32_t kFlagInputLogged = 0x600;

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;
// Given when making an identifier or working with its file fails; Mapped never yields it.
constexpr SE_Result kStepFailed = SE::SE_PLAYER_STEP_FAILED;

// Folds a result into two values, so callers of Field see kOk for any success code and kFail for
// any failure.
SE_Result Mapped(SE_Result r) { return SE::SE_Failed(r) ? kFail : kOk; }

// Upper-cases the new text object in place. The step is skipped when Data() is null, so a text
// without a buffer is returned as it is.
CSE_UAL_Desc8 Upper(const CSE_UAL_Desc8& text) {
  CSE_UAL_Desc8 out(text);
  if (out.Data()) CSE_UAL_Desc8::SE_StrToUpper(out.Data());
  return out;
}

// A null set counts as a failed read, so callers can pass device.Get() or input.Get() without
// testing for a missing session first. On failure out is not written.
bool ReadNumber(ISE_SMPropSet* set, int32_t id, uint32_t& out) {
  CSE_SMValue v;
  if (!set || SE::SE_Failed(set->SE_GetProperty(id, v))) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// A text property as 8-bit text (UTF-16 texts keep the low byte of each unit).
bool ReadText(ISE_SMPropSet* set, int32_t id, CSE_UAL_Desc8& out) {
  CSE_SMValue v;
  if (!set || SE::SE_Failed(set->SE_GetProperty(id, v))) return false;
  if (const CSE_UAL_Desc8* a = v) {
    out = *a;
    return true;
  }
  if (const CSE_UAL_Desc16* w = v) {
    out = w->Data();
    return true;
  }
  // The property was read but holds neither kind of text; out keeps what it had.
  return false;
}

// A 32-bit number has at most 10 digits, so the buffer holds it with its terminator.
CSE_UAL_Desc8 Decimal(uint32_t n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%u", n);
  return CSE_UAL_Desc8(buffer);
}

}  // namespace

// The init step accepts the object only if its constructor obtained a timer, which fails when the
// timer thread cannot start. Detach passes the reference on to the caller.
CAnalyticsHelper* CAnalyticsHelper::SE_Create(ISE_AnalyticsHost* host, ISE_LogAnalytics* analytics) {
  return SE_MakeInit<CAnalyticsHelper>([](CAnalyticsHelper* h) { return static_cast<bool>(h->m_timer); }, host,
                                       analytics)
      .Detach();
}

CAnalyticsHelper::CAnalyticsHelper(ISE_AnalyticsHost* host, ISE_LogAnalytics* analytics)
    : m_host(host), m_analytics(analytics) {
  // This only makes the timer object; no tick is scheduled before StartTimer.
  m_timer.Attach(SE_OSAL::ISE_OSAL_Timer::SE_CreateTimer());
}

CAnalyticsHelper::~CAnalyticsHelper() {
  // The scheduled timer holds this object as a plain pointer. Cancelling waits for a tick that is
  // running, unless the destructor itself runs on the timer thread, so the members must not go
  // before this step.
  StopTimer();
  m_timer.Reset();
}

// Nothing can be read or listed through this property interface; it only takes the user id in
// SE_SetProperty.
SE_Result CAnalyticsHelper::SE_GetOtherInterface(uint32_t, void**) { return kFail; }
SE_Result CAnalyticsHelper::SE_EnumProperties(int32_t, int32_t&) { return kFail; }
SE_Result CAnalyticsHelper::SE_GetProperty(int32_t, CSE_SMValue&) { return kFail; }

// Takes the user id as 8-bit or UTF-16 text and reports its SHA-256 digest instead of the text.
// Another property id, a value that is not text or a failed hash gives kFail before anything is
// written.
SE_Result CAnalyticsHelper::SE_SetProperty(int32_t id, CSE_SMValue value) {
  if (id != kDevUser || !m_analytics) return kFail;
  CSE_UAL_Desc8 text;
  if (const CSE_UAL_Desc8* a = value)
    text = *a;
  else if (const CSE_UAL_Desc16* w = value)
    text = w->Data();
  else
    return kFail;
  CSE_UAL_Desc8 digest;
  if (SE::SE_Failed(SE_HTTP::ISE_HttpManager::SE_Sha256Encoding(text, digest))) return kFail;
  const SE_Result r = Field(Field::UniqueUser, CSE_SMValue(digest));
  // Without a device session only the analytics field is written. The device's own result is not
  // looked at: the caller gets the result of the analytics write.
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host->SE_GetDeviceSession());
  if (device) device->SE_SetProperty(kDevUser, CSE_SMValue(digest));
  return r;
}

// The single point where the helper writes to the analytics set, so the result mapping applies to
// all of its fields.
SE_Result CAnalyticsHelper::Field(int32_t id, const CSE_SMValue& value) {
  if (!m_analytics) return kFail;
  return Mapped(m_analytics->SE_SetProperty(id, value));
}

// Clears the host's session counters and logged flags; values already in the analytics set stay
// there. With lastTick at 0, UpdateSessionLength adds nothing until a start tick is set again, and
// with the resolution flag cleared the next UpdateResolution logs field 5604 once more.
void CAnalyticsHelper::ResetAllFields() {
  if (!m_analytics) return;
  SE_SessionCounters& c = m_host->SE_Counters();
  c.sessionSeconds = 0;
  c.lastTick = 0;
  c.kbReceivedBefore = 0;
  c.kbDemuxedBefore = 0;
  c.encodeChanges = 0;
  c.other = 0;
  m_host->SE_SetFlags(kFlagResolutionLogged | kFlagInputLogged, 0);
}

// Obtains 16 identifier bytes and wraps them in a data object, because the converter to text takes
// one. The text is returned as converted; callers that log it apply Upper themselves.
SE_Result CAnalyticsHelper::SE_GenerateGUID(CSE_UAL_Desc8& out) {
  uint8_t bytes[16];
  if (!SE_OSAL::ISE_OSAL_SYS::SE_CreateUID(bytes, sizeof bytes)) return kStepFailed;
  ISE_SMData* raw = nullptr;
  if (SE::SE_Failed(ISE_SMData::SE_SMNewData(&raw)) || !raw) return kStepFailed;
  SE_Ref<ISE_SMData> data = SE_Ref<ISE_SMData>::Adopt(raw);
  if (!data->SE_SetData(bytes, sizeof bytes)) return kStepFailed;
  return SE::SE_Failed(SE_UAL::ISE_UAL_Utils::SE_ConvertByteArrtoString(data.Get(), out, 0)) ? kStepFailed : kOk;
}

// Makes a new session id on each call and gives the same upper-case text to the analytics set and
// the host, so the two agree. If no id can be made, that part is skipped and the stored identifier
// is still logged; the result speaks for the latter alone.
SE_Result CAnalyticsHelper::LogPersistentFields() {
  if (!m_analytics) return kFail;
  CSE_UAL_Desc8 guid;
  if (SE::SE_Succeeded(SE_GenerateGUID(guid))) {
    const CSE_UAL_Desc8 session = Upper(guid);
    Field(Field::SessionId, CSE_SMValue(session));
    m_host->SE_SetHostProperty(kHostSessionId, CSE_SMValue(session));
  }
  return LogUUID(4);
}

// Writes the stored identifier to the field chosen by which: 4 for UUID, 8 for FeedbackUUID. Any
// other value fails.
SE_Result CAnalyticsHelper::LogUUID(int32_t which) {
  if (!m_analytics) return kFail;
  CSE_UAL_Desc8 uuid;
  bool empty = false;
  {
    SE_OSAL::SE_LockGuard g(m_uuidLock);
    empty = m_uuid.Length() == 0;
  }
  // UpdateUUID takes m_uuidLock itself, so the check above gives the lock up first. The empty text
  // asks it to load the identifier or make one. Its result is not needed: an identifier that was
  // made but could not be saved is still in m_uuid and gets logged.
  if (empty) UpdateUUID(CSE_UAL_Desc8(""));
  {
    SE_OSAL::SE_LockGuard g(m_uuidLock);
    uuid = m_uuid;
  }
  if (uuid.Length() == 0) return kFail;
  if (which == 4) return Field(Field::UUID, CSE_SMValue(Upper(uuid)));
  if (which == 8) return Field(Field::FeedbackUUID, CSE_SMValue(Upper(uuid)));
  return kFail;
}

// The largest identifier file read.
constexpr int32_t kMaxUUIDFileBytes = 4096;

// The identifier file is replaced whole when written (temporary file, then rename), so a failed write
// never leaves a half-written identifier behind.
SE_Result CAnalyticsHelper::UpdateUUID(const CSE_UAL_Desc8& text) {
  // An empty text means load the stored identifier, or make one if there is no file; any other
  // text becomes the new identifier and replaces the file.
  CSE_UAL_Desc8 path;
  m_host->SE_GetDataDirectory(path);
  // With no data directory the file is looked for in the current directory.
  if (path.Length() == 0) path = ".";
  path += "/";
  path += kUUIDFileName;
  // Held across the whole file exchange, so of two threads that both found m_uuid empty, the
  // second reads the file the first one wrote instead of making another identifier.
  SE_OSAL::SE_LockGuard g(m_uuidLock);
  SE_Ref<SE_OSAL::ISE_OSAL_File> file = SE_Ref<SE_OSAL::ISE_OSAL_File>::Adopt(SE_OSAL::ISE_OSAL_File::SE_CreateFileObj());
  if (!file) return kStepFailed;
  const SE_Result open = file->SE_Open(path.Data(), SE_OSAL::ISE_OSAL_File::SE_READ | SE_OSAL::ISE_OSAL_File::SE_BINARY);
  if (open == SE_OSAL::SE_OSAL_NOT_FOUND || (SE::SE_Failed(open) && text.Length() != 0)) {
    // No file yet (or one that cannot be read while a new identifier is given): make it.
    CSE_UAL_Desc8 uuid(text);
    if (uuid.Length() == 0) {
      const SE_Result r = SE_GenerateGUID(uuid);
      if (SE::SE_Failed(r)) return r;
    }
    // The cached copy is set before the file is written, so the identifier is usable in this
    // process even when saving it fails and kStepFailed is returned.
    m_uuid = uuid;
    return SE::SE_Failed(SE_OSAL::ISE_OSAL_File::SE_ReplaceFile(path.Data(), uuid.Data(), uuid.Length())) ? kStepFailed
                                                                                                         : kOk;
  }
  // The file may exist but could not be opened, and no new text was given. Giving up here keeps
  // the stored identifier from being replaced by a fresh one.
  if (SE::SE_Failed(open)) return kStepFailed;
  if (text.Length() != 0) {
    file->SE_Close();
    m_uuid = text;
    return SE::SE_Failed(SE_OSAL::ISE_OSAL_File::SE_ReplaceFile(path.Data(), text.Data(), text.Length())) ? kStepFailed
                                                                                                         : kOk;
  }
  const int32_t length = file->SE_GetLength();
  SE_Result result = kOk;
  // An identifier is a few dozen bytes: a file far larger is damaged and not read.
  if (length < 0 || length > kMaxUUIDFileBytes) {
    result = kStepFailed;
  } else if (length > 0) {
    std::vector<char> bytes(static_cast<size_t>(length));
    const int32_t n = file->SE_Read(bytes.data(), static_cast<uint32_t>(length));
    // The read may give fewer bytes than asked for; the text is built from the count actually
    // read, so the buffer needs no terminator.
    if (n > 0)
      m_uuid = CSE_UAL_Desc8(bytes.data(), static_cast<uint32_t>(n));
    else
      result = kStepFailed;
  }
  file->SE_Close();
  return result;
}

SE_Result CAnalyticsHelper::SetUUID(const CSE_SMValue& value) {
  CSE_UAL_Desc8 text;
  if (const CSE_UAL_Desc8* a = value)
    text = *a;
  else if (const CSE_UAL_Desc16* w = value)
    text = w->Data();
  // A value that is not text leaves text empty, which makes this a request to load or create the
  // identifier.
  return UpdateUUID(text);
}

// Returns the text by value under the lock, since another thread may be replacing it in
// UpdateUUID. It is empty until an identifier has been loaded, made or set.
CSE_UAL_Desc8 CAnalyticsHelper::SE_GetUUID() {
  SE_OSAL::SE_LockGuard g(m_uuidLock);
  return m_uuid;
}

// The finder id comes as raw bytes and is logged as upper-case hexadecimal text.
SE_Result CAnalyticsHelper::LogFinderID(const CSE_SMValue& finderId) {
  if (!m_analytics) return kFail;
  CSE_UAL_Desc8 hex;
  if (SE::SE_Failed(SE_UAL::ISE_UAL_Utils::SE_ConvertByteArrtoString(finderId.GetData(), hex, 0))) return kFail;
  return Field(Field::FinderId, CSE_SMValue(Upper(hex)));
}

// Writes the current system time to the given field. Milliseconds follow a third colon and are
// padded to three digits, so the time part looks like 09:05:03:007.
SE_Result CAnalyticsHelper::LogTime(int32_t field) {
  if (!m_analytics) return kFail;
  _SSE_Time t;
  if (!SE_OSAL::ISE_OSAL_SYS::SE_GetSystemTime(t)) return kFail;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d:%03d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);
  return Field(field, CSE_SMValue(CSE_UAL_Desc8(buffer)));
}

// Reads two little-endian 32-bit numbers, the width at byte 8 and the height at byte 12, so record
// must hold at least 16 bytes. For example, the bytes 80 07 00 00 at offset 8 give 0x780, a width
// of 1920.
void CAnalyticsHelper::UpdateResolution(const uint8_t* record) {
  if (!m_analytics || !record) return;
  uint32_t w = 0;
  uint32_t h = 0;
  for (int i = 0; i < 4; ++i) {
    w |= static_cast<uint32_t>(record[8 + i]) << (8 * i);
    h |= static_cast<uint32_t>(record[12 + i]) << (8 * i);
  }
  m_width = w;
  m_height = h;
  // Field 5604 gets the first size after a reset. Later sizes only update the members, from which
  // LogStreamData writes the last one to field 5607.
  if (!m_host->SE_GetFlags(kFlagResolutionLogged)) {
    LogResolution(5604);
    m_host->SE_SetFlags(kFlagResolutionLogged, 1);
  }
}

SE_Result CAnalyticsHelper::LogResolution(int32_t field) {
  if (!m_analytics) return kFail;
  const uint32_t w = m_width;
  const uint32_t h = m_height;
  // Zero stands for no known size, as LogStreamData leaves it; the field is then not written.
  if (w == 0 || h == 0) return kFail;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%dx%d", static_cast<int>(w), static_cast<int>(h));
  return Field(field, CSE_SMValue(CSE_UAL_Desc8(buffer)));
}

SE_Result CAnalyticsHelper::LogVideoBitRateAtQuit() {
  if (!m_analytics) return kFail;
  CSE_SMValue v;
  if (SE::SE_Failed(m_host->SE_GetHostProperty(kHostVideoBitRate, v))) return kFail;
  // The host's value is passed on as it is, without being turned into text.
  return Field(Field::BitRateAtQuit, v);
}

// The three steps are independent: one that fails does not keep the others from being logged.
void CAnalyticsHelper::LogTavraBoxInfo() {
  LogTBProductId();
  LogTBProdName();
  LogTavraBoxFwVer();
}

SE_Result CAnalyticsHelper::LogTBProductId() {
  if (!m_analytics) return kFail;
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host->SE_GetDeviceSession());
  uint32_t product = 0;
  if (!ReadNumber(device.Get(), kDevProduct, product)) return kFail;
  char buffer[16];
  // Six hexadecimal digits from the low 24 bits; the top byte is dropped. Product 10 becomes
  // 00000A.
  std::snprintf(buffer, sizeof buffer, "%02x%02x%02x", (product >> 16) & 0xff, (product >> 8) & 0xff, product & 0xff);
  return Field(Field::ProductId, CSE_SMValue(Upper(CSE_UAL_Desc8(buffer))));
}

// Has three kinds of answer: a name, an empty text for -1, and null for a number not listed, which
// sends LogTBProdName to the configuration. The region bit that selects the UK name differs by
// product: product 7 tests 0x80, so region 0x08 gives it the US name, while product 1 tests 0x08.
const char* CAnalyticsHelper::ProductName(int32_t product, uint32_t region) {
  switch (product) {
    case 0: return "tavrabox_alder";
    case 1: return (region & 0x08) ? "tavrabox_birch_uk" : "tavrabox_birch_us";
    case 2: return "tavrabox_alder_1_5";
    case 3: return "tavrabox_cedar";
    case 4: return "tavrabox_dogwood";
    case 5: return "tavrabox_alder_1_6";
    case 6: return "tavrabox_tavramodem";
    case 7: return (region & 0x80) ? "tavrabox_linden_uk" : "tavrabox_linden_us";
    case 8: return (region & 0x10) ? "tavrabox_birchhd_uk" : "tavrabox_birchhd_us";
    case 9: return "tavrabox_sequoias";
    case 10: return "tavrabox_linden_hd";
    case 11: return "tavrabox_larch";
    case 12: return "tavrabox_sumac_6000";
    case 13: return "tavrabox_juniper";
    case 14: return "tavrabox_tbsdk_maple";
    case 15: return "tavrabox_ginkgo";
    case 16: return "tavrabox_tbsdk_pecan813";
    case 17: return "tavrabox_tbsdk_olive";
    case 18: return "tavrabox_tbsdk_hazel";
    case 19: return "tavrabox_tbsdk_pecan913";
    case -1: return "";
    default: return nullptr;
  }
}

SE_Result CAnalyticsHelper::LogTBProdName() {
  if (!m_analytics) return kFail;
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host->SE_GetDeviceSession());
  uint32_t region = 0;
  // An unreadable region counts as 0, which selects the US name where a product has two.
  if (!ReadNumber(device.Get(), kDevRegion, region)) region = 0;
  region &= 0xffff;
  uint32_t product = 0;
  // Without a product number the field is still written, as an empty text.
  if (!ReadNumber(device.Get(), kDevProduct, product)) return Field(Field::ProductName, CSE_SMValue(CSE_UAL_Desc8("")));
  if (const char* name = ProductName(static_cast<int32_t>(product), region))
    return Field(Field::ProductName, CSE_SMValue(CSE_UAL_Desc8(name)));
  char resource[24];
  // Builds the lookup key from at least six hexadecimal digits: product 20 gives prodkey000014.
  std::snprintf(resource, sizeof resource, "prodkey%06x", product);
  CSE_UAL_Desc8 name("");
  const SE_Result r = ISE_ConfigService::GetResourceInfo(m_host->SE_GetConfigService(), "product-signature", resource,
                                                         "analytics-prod-name", name);
  // A failed lookup and an empty entry are treated alike, so the field never ends up blank for an
  // unlisted product.
  if (SE::SE_Failed(r) || name.Length() == 0) name = "unknown";
  return Field(Field::ProductName, CSE_SMValue(name));
}

SE_Result CAnalyticsHelper::LogTavraBoxFwVer() {
  if (!m_analytics) return kFail;
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host->SE_GetDeviceSession());
  uint32_t build = 0;
  // The build number is required, while a missing version is reported as 0.0. The upper and lower
  // 16 bits of the version come first: 0x00020005 with build 120 gives 2.5.120.
  if (!ReadNumber(device.Get(), kDevBuild, build)) return kFail;
  uint32_t version = 0;
  if (!ReadNumber(device.Get(), kDevFirmware, version)) version = 0;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%u.%u.%u", version >> 16, version & 0xffff, build);
  return Field(Field::Firmware, CSE_SMValue(CSE_UAL_Desc8(buffer)));
}

SE_Result CAnalyticsHelper::LogStreamMode() {
  if (!m_analytics) return kFail;
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host->SE_GetDeviceSession());
  uint32_t mode = 0;
  if (!ReadNumber(device.Get(), kDevStreamMode, mode)) return kFail;
  // Mode 1 is reported as http and every other number as asf.
  return Field(Field::StreamMode, CSE_SMValue(CSE_UAL_Desc8(mode == 1 ? "http" : "asf")));
}

// The subtype matters for type 1 alone. A subtype not listed there is reported as the analog
// antenna, and an unlisted type as unknown.
const char* CAnalyticsHelper::InputTypeName(uint32_t type, uint32_t subType) {
  switch (type) {
    case 1:
      switch (subType) {
        case 20: return "coax_analog_cable";
        case 22: return "coax_digital_antena";
        case 23: return "coax_digital_cable";
        case 24: return "coax_hybrid_antena";
        case 25: return "coax_hybrid_cable";
        default: return "coax_analog_antena";
      }
    case 2: return "composite";
    case 3: return "s-video";
    case 4: return "component";
    case 5: return "tv1";
    case 6: return "tv2";
    case 7: return "tv3";
    case 8: return "hdmi";
    default: return "unknown";
  }
}

SE_Result CAnalyticsHelper::LogInputDetails() {
  if (!m_analytics) return kFail;
  SE_Ref<ISE_TBInput> input = SE_Ref<ISE_TBInput>::Adopt(m_host->SE_GetCurrentInput());
  uint32_t type = 0;
  uint32_t subType = 0;
  // Both numbers are needed before anything is written. A missing input also fails here, which is
  // what allows input to be used without a null check below.
  if (!ReadNumber(input.Get(), kInputType, type) || !ReadNumber(input.Get(), kInputSubType, subType)) return kFail;
  Field(Field::InputType, CSE_SMValue(CSE_UAL_Desc8(InputTypeName(type, subType))));
  // Model and maker are reported only for inputs that are not tuners, and only when they are not
  // empty. Failures from here on do not change the result.
  if (!input->IsTuner()) {
    CSE_UAL_Desc8 text;
    if (ReadText(input.Get(), kInputModel, text) && text.Length() != 0) Field(Field::InputModel, CSE_SMValue(text));
    text = "";
    if (ReadText(input.Get(), kInputMaker, text) && text.Length() != 0) Field(Field::InputMaker, CSE_SMValue(text));
  }
  return kOk;
}

// Tells two cases apart: a lineup that cannot be read writes nothing and fails, while one that is
// read but empty writes 0 to LineupPresent and leaves Lineup alone.
SE_Result CAnalyticsHelper::LogLineupStatus() {
  if (!m_analytics) return kFail;
  SE_Ref<ISE_TBInput> input = SE_Ref<ISE_TBInput>::Adopt(m_host->SE_GetCurrentInput());
  CSE_UAL_Desc8 lineup("");
  if (!ReadText(input.Get(), kInputLineup, lineup)) return kFail;
  Field(Field::LineupPresent, CSE_SMValue(static_cast<uint32_t>(lineup.Length() != 0 ? 1 : 0)));
  if (lineup.Length() != 0) Field(Field::Lineup, CSE_SMValue(lineup));
  return kOk;
}

SE_Result CAnalyticsHelper::LogCountryAndZipCode() {
  if (!m_analytics) return kFail;
  CSE_SMValue country;
  CSE_SMValue zip;
  // Both values must be readable before either field is written, so country and zip are reported
  // together or not at all.
  if (SE::SE_Failed(m_host->SE_GetHostProperty(kHostCountry, country)) ||
      SE::SE_Failed(m_host->SE_GetHostProperty(kHostZip, zip)))
    return kFail;
  CSE_UAL_Desc8 name("");
  ISE_TBInput::SE_MapCountry(static_cast<int32_t>(country), name);
  CSE_UAL_Desc8 zipText("");
  // The zip code may be either kind of text; a value of another kind is reported as an empty text.
  if (const CSE_UAL_Desc16* w = zip)
    zipText = w->Data();
  else if (const CSE_UAL_Desc8* a = zip)
    zipText = *a;
  Field(Field::Country, CSE_SMValue(name));
  Field(Field::Zip, CSE_SMValue(zipText));
  return kOk;
}

// Stops an earlier timer first, so at most the newest one is tracked. SE_ScheduleTimer repeats at
// the given period, so one call keeps the ticks coming until StopTimer.
void CAnalyticsHelper::StartTimer() {
  if (!m_analytics || !m_timer) return;
  StopTimer();
  const SE_OSAL::SE_TimerId id = m_timer->SE_ScheduleTimer(this, kTimerPeriodMs);
  // Only a positive id is kept; otherwise m_timerId stays 0 and StopTimer has nothing to cancel.
  if (id > 0) m_timerId = id;
}

void CAnalyticsHelper::StopTimer() {
  // The exchange gives the id to a single caller and makes a tick that has not yet checked it
  // return at once. The cancel then waits for a tick already running, unless called on the timer
  // thread.
  const SE_OSAL::SE_TimerId id = m_timerId.exchange(0);
  if (id != 0 && m_timer) m_timer->SE_CancelTimer(id);
}

void CAnalyticsHelper::UpdateSessionLength() {
  SE_SessionCounters& c = m_host->SE_Counters();
  const uint32_t last = c.lastTick;
  // Zero means that no session time is being counted.
  if (last == 0) return;
  const uint32_t now = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFC18 to 0x3E8 is
  // 2000 ms, which adds 2 seconds.
  c.sessionSeconds += (now - last) / 1000;
  c.lastTick = now;
}

// Runs on the timer thread. The id check drops a tick of a timer that was stopped or replaced. The
// session length is brought up to date first because LogSessionLength and LogAvgBitRate both read
// it.
void CAnalyticsHelper::SE_OnTimerTask(SE_OSAL::SE_TimerId id) {
  if (id == 0 || id != m_timerId.load() || !m_analytics) return;
  UpdateSessionLength();
  LogSessionLength();
  LogTotalDataStreamed();
  LogAvgBitRate();
  LogTotalVDataStreamed();
}

// Writes the closing values of a stream and returns the kilobytes received so far, this stream
// included. Calling it again while the host still reports the same stream would add that stream's
// amounts a second time.
uint32_t CAnalyticsHelper::LogStreamData() {
  if (!m_analytics) return 0;
  UpdateSessionLength();
  LogTotalDataStreamed();
  LogAvgBitRate();
  LogTotalVDataStreamed();
  LogTime(5590);
  LogSessionLength();
  LogResolution(5607);
  // Cleared only after the last size was logged, so LogResolution fails until UpdateResolution
  // brings a new one.
  m_width = 0;
  m_height = 0;
  LogVideoBitRateAtQuit();
  SE_SessionCounters& c = m_host->SE_Counters();
  uint32_t demuxed = 0;
  // The carried totals grow only after logging, because the Log methods add the current amount
  // themselves. With 500 carried and 200 current, 700 is logged and then carried; adding first
  // would have logged 900.
  if (SE::SE_Succeeded(m_host->SE_GetDemuxKilobytes(demuxed))) c.kbDemuxedBefore += demuxed;
  c.kbReceivedBefore += m_host->SE_GetStreamKilobytes();
  return c.kbReceivedBefore;
}

SE_Result CAnalyticsHelper::LogSessionLength() {
  if (!m_analytics) return kFail;
  const uint32_t seconds = m_host->SE_Counters().sessionSeconds;
  // A session of no full second yet is not reported.
  if (seconds == 0) return kFail;
  return Field(Field::SessionLength, CSE_SMValue(Decimal(seconds)));
}

SE_Result CAnalyticsHelper::LogTotalDataStreamed() {
  if (!m_analytics) return kFail;
  const uint32_t total = m_host->SE_Counters().kbReceivedBefore + m_host->SE_GetStreamKilobytes();
  return Field(Field::TotalData, CSE_SMValue(Decimal(total)));
}

SE_Result CAnalyticsHelper::LogTotalVDataStreamed() {
  if (!m_analytics) return kFail;
  uint32_t current = 0;
  // A failed demuxer reading counts as 0, so the amount carried from earlier streams is still
  // reported.
  if (SE::SE_Failed(m_host->SE_GetDemuxKilobytes(current))) current = 0;
  return Field(Field::TotalVideoData, CSE_SMValue(Decimal(m_host->SE_Counters().kbDemuxedBefore + current)));
}

SE_Result CAnalyticsHelper::LogAvgBitRate() {
  if (!m_analytics) return kFail;
  const uint32_t current = m_host->SE_GetStreamKilobytes();
  const uint32_t seconds = m_host->SE_Counters().sessionSeconds;
  // Fails when the current stream has received nothing, even if earlier streams left a carried
  // total, and guards the division against zero seconds.
  if (current == 0 || seconds == 0) return kFail;
  const float total = static_cast<float>(m_host->SE_Counters().kbReceivedBefore + current);
  // Kilobytes per second times 8 gives kilobits per second, over all streams of the session: 3000
  // carried plus 1500 current in 60 seconds gives 600. Fractions are kept until the final cast.
  const int32_t rate = static_cast<int32_t>(total / static_cast<float>(seconds) * 8.0f);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", rate);
  return Field(Field::AvgBitRate, CSE_SMValue(CSE_UAL_Desc8(buffer)));
}

// The codes are compared as unsigned because they have the top bit set. hostResolution matters for
// 0x8003006a alone, and a code not listed gives 1.
const char* CAnalyticsHelper::OutcomeText(SE_Result code, bool hostResolution) {
  switch (static_cast<uint32_t>(code)) {
    case 0x80030002u: return "450";
    case 0x80030011u: return "112";
    case 0x80030066u:
    case 0x8003006eu: return "105";
    case 0x8003006au: return hostResolution ? "104" : "100";
    case 0x80030068u: return "104";
    case 0x80030070u:
    case 0x80030072u: return "101";
    case 0x80030074u:
    case 0x80030075u: return "102";
    case 0x80030108u: return "149";
    case 0x80030110u: return "401";
    case 0x80030112u: return "103";
    case 0x80030113u: return "107";
    case 0x80030114u: return "108";
    case 0x80030115u: return "111";
    case 0x80030116u: return "109";
    case 0x80030118u: return "110";
    case 0x80030119u: return "106";
    case 0x8003011au: return "280";
    case 0x80050002u: return "150";
    case 0x80050018u: return "201";
    case 0x8005002bu: return "250";
    case 0x80050034u: return "251";
    default: return "1";
  }
}

SE_Result CAnalyticsHelper::LogOutComeField(SE_Result code) {
  if (!m_analytics) return kFail;
  uint8_t resolution = 1;
  // A failed query puts the status back to 1, whatever the call may have stored, so 0x8003006a is
  // then reported as 104 and not 100.
  if (SE::SE_Failed(SE_HTTP::ISE_HttpManager::SE_GetHttpHostResolutionStatus(m_host->SE_HttpLayer(), resolution)))
    resolution = 1;
  return Field(Field::Outcome, CSE_SMValue(CSE_UAL_Desc8(OutcomeText(code, resolution != 0))));
}

// A kind not listed is reported as os.
const char* CAnalyticsHelper::ErrorContextName(uint8_t kind) {
  switch (kind) {
    case 3: return "tbil";
    case 5: return "firmware";
    case 6: return "asf";
    case 11: return "veruzore";
    case 20: return "relay";
    case 21: return "dev_strm_stop_reason";
    default: return "os";
  }
}

SE_Result CAnalyticsHelper::LogErrorContext(uint8_t kind, uint8_t detail) {
  if (!m_analytics) return kFail;
  CSE_UAL_Desc8 text(ErrorContextName(kind));
  // A detail of 0 adds no suffix: kind 3 gives tbil, and with detail 7 tbil_7. The longest suffix,
  // _255, fits the buffer.
  if (detail != 0) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "_%d", static_cast<int>(detail));
    text += buffer;
  }
  return Field(Field::ErrorContext, CSE_SMValue(text));
}
