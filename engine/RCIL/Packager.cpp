/*
 * Expands a remote-control package into plain files in one directory. CSE_UAL_Packager accepts one
 * expansion at a time and creates a CSE_TPRDecoder for it, which loads the package if needed, has
 * SE_ParseTprPackage check it, and then deciphers and writes entry after entry. Two locks are
 * involved: the packager's guards which decoder is active, the decoder's is held for the length of
 * one entry. Cancelling takes them in that order, packager first, and the expanding thread never
 * holds both at once.
 */
#include "RCIL/Packager.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "OSAL/File.h"
#include "OSAL/Lock.h"
#include "OSAL/OSALResults.h"
#include "RCIL/RCILResults.h"
#include "RCIL/RemoteControlHelper.h"
#include "UAL/Data.h"
#include "UAL/Settings.h"
#include "UAL/Tea.h"
#include "UAL/UALResults.h"

namespace SE_UAL {
namespace {

using SE_OSAL::ISE_OSAL_File;

constexpr uint32_t kHeaderSize = 28;
constexpr uint32_t kEntrySize = 28;
constexpr uint32_t kMaxNameBytes = 255;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before its shift; a plain int shifted by 24 could run into the
// sign bit.
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A null data pointer becomes an empty string, since std::string must not be built from null.
std::string Text(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

// Reads the zero-terminated UTF-16LE name at pos (moved past its terminator), keeping the low byte of each
// unit; false when it runs past the end or is too long.
bool ReadName(const uint8_t* bytes, uint64_t length, uint64_t& pos, std::string& name) {
  name.clear();
  for (;;) {
    // pos is 64 bits wide and starts from a 32-bit offset, so the addition cannot wrap.
    if (pos + 2 > length) return false;
    const uint16_t unit = U16(bytes + pos);
    pos += 2;
    if (unit == 0) return true;
    // Tested after the terminator, so a name of exactly 255 units passes and a 256th unit refuses
    // it.
    if (name.size() >= kMaxNameBytes) return false;
    name += static_cast<char>(unit & 0xff);
  }
}

// Makes the directory when it is not there yet; true when it exists afterwards.
bool MakeDirectory(const std::string& dir) {
  std::string d = dir;
  while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
  // EEXIST is also reported when a plain file has this name, hence the stat that confirms a
  // directory.
  if (::mkdir(d.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st;
    return ::stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

// One expansion: the package (read from its file or borrowed from the caller) and the target directory.
class CSE_TPRDecoder final : public ISE_Base {
 public:
  // The caller receives the single reference and has to adopt it, as CSE_UAL_Packager::Unpack
  // does.
  static CSE_TPRDecoder* Create(const CSE_UAL_Desc8& directory) {
    auto init = [](CSE_TPRDecoder* d) {
      d->m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
      return static_cast<bool>(d->m_lock);
    };
    return SE_MakeInit<CSE_TPRDecoder>(init, directory).Detach();
  }

  void SetFile(const CSE_UAL_Desc8& path) { m_path = path; }
  // The bytes are borrowed, not copied, so they must stay valid until Expand returns.
  void SetBytes(const uint8_t* bytes, uint32_t length) {
    m_bytes = bytes;
    m_length = length;
  }

  // Sets the cancel flag and returns once the entry being written (if any) is complete. The flag is set
  // before the wait: the expanding thread takes the lock again for the next entry at once, and a waiter
  // is not sure to get it first.
  void Cancel() {
    m_cancel.store(1);
    SE_OSAL::SE_LockGuard g(m_lock.Get());
  }

  SE::SE_Result Expand() {
    SE::SE_Result r = Run();
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    m_cancel.store(0);
    return r;
  }

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_TPRDecoder(const CSE_UAL_Desc8& directory) : m_directory(directory) {}
  ~CSE_TPRDecoder() override = default;

  SE::SE_Result Run() {
    // Without borrowed bytes the path is used. From then on m_bytes points into m_owned, which
    // must therefore live as long as the decoder reads from it.
    if (!m_bytes) {
      // File form: the whole file, read by the expander itself and freed with it.
      if (m_path.Length() == 0) return SE_UAL_FAIL;
      SE::SE_Result r = SE_RCIL::ISE_RemoteControlHelper::ReadWholeFile(m_path, m_owned.Out());
      // The helper's general failure is translated to this layer's code; more specific codes from
      // the file layer pass through unchanged.
      if (SE::SE_Failed(r)) return r == SE_RCIL::SE_RCIL_FAIL ? SE_UAL_FAIL : r;
      if (!m_owned) return SE_UAL_FAIL;
      m_bytes = m_owned->SE_Data();
      m_length = m_owned->SE_ActualLength();
    }
    std::vector<_TPR_ENTRY_X> entries;
    // Comes before the directory is made, so a refused package leaves nothing on disk.
    if (SE::SE_Failed(SE_ParseTprPackage(m_bytes, m_length, entries))) return SE_UAL_FAIL;
    std::string dir = Text(m_directory);
    if (dir.empty()) return SE_UAL_BAD_ARG;
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    if (!MakeDirectory(dir)) return SE_UAL_FAIL;
    uint8_t key[16];
    if (!SE_Settings::GetClientKey(key)) return SE_UAL_FAIL;
    SE::SE_Result r = SE_UAL_OK;
    for (const _TPR_ENTRY_X& e : entries) {
      // Taken anew for each entry instead of around the loop, which gives a waiting Cancel the
      // chance to get in between two entries.
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      if (!g) {
        r = SE_UAL_FAIL;
        break;
      }
      if (m_cancel.load()) {
        r = SE_UAL_CANCELLED;
        break;
      }
      // Joining the strings is enough because SE_ParseTprPackage has already refused names that
      // contain a separator. A failure leaves by break, not return, so that the clearing of key
      // below is still reached.
      r = WriteEntry(dir + Text(e.m_name), e, key);
      if (SE::SE_Failed(r)) break;
    }
    std::memset(key, 0, sizeof key);
    return r;
  }

  SE::SE_Result WriteEntry(const std::string& path, const _TPR_ENTRY_X& e, const uint8_t key[16]) {
    // An old file of the same name is removed first; its absence is the normal case and no error.
    SE::SE_Result r = ISE_OSAL_File::SE_DeleteFile(path.c_str());
    if (SE::SE_Failed(r) && r != SE_OSAL::SE_OSAL_NOT_FOUND) return r;
    SE_Ref<ISE_OSAL_File> f = SE_Ref<ISE_OSAL_File>::Adopt(ISE_OSAL_File::SE_CreateFileObj());
    if (!f) return SE_UAL_NO_MEMORY;
    r = f->SE_Create(path.c_str(), ISE_OSAL_File::SE_WRITE | ISE_OSAL_File::SE_BINARY);
    if (SE::SE_Failed(r)) return r;
    std::unique_ptr<uint8_t[]> block = SE_MakeUniqueBuffer<uint8_t>(e.m_storedSize);
    if (!block) return SE_UAL_NO_MEMORY;
    // Deciphering works in place, so it needs a copy: the package bytes are const and may belong
    // to the caller.
    std::memcpy(block.get(), m_bytes + e.m_offset, e.m_storedSize);
    // Each step handles 8 bytes, two 32-bit words. The stored size was checked to be a multiple of
    // 8, so the last step ends exactly at the end of the block.
    for (uint32_t off = 0; off < e.m_storedSize; off += 8) SE_CYP_TeaDecrypt(block.get() + off, 2, key, 4);
    // Only the file size is written and the padding dropped: a 13-byte file stored in 16 bytes is
    // deciphered as two blocks and its last 3 bytes are left out. An empty file skips the write
    // but was still created.
    bool ok = e.m_fileSize == 0 || f->SE_Write(block.get(), e.m_fileSize) == static_cast<int32_t>(e.m_fileSize);
    std::memset(block.get(), 0, e.m_storedSize);
    block.reset();
    // The close stands before the && so that it happens even after a failed write; either failure
    // makes the entry fail.
    ok = f->SE_Close() == SE_OSAL::SE_OSAL_OK && ok;
    return ok ? SE_UAL_OK : SE_UAL_FAIL;
  }

  CSE_UAL_Desc8 m_directory;
  CSE_UAL_Desc8 m_path;
  SE_Ref<ISE_SMData> m_owned;
  // Null selects the file form in Run.
  const uint8_t* m_bytes = nullptr;
  uint32_t m_length = 0;
  std::atomic<uint8_t> m_cancel{0};  // read under m_lock before each entry
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
};

class CSE_UAL_Packager final : public ISE_UAL_Packager {
 public:
  explicit CSE_UAL_Packager(_EPackageType kind) : m_kind(kind) {}

  bool Init() {
    m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
    return static_cast<bool>(m_lock);
  }

  SE::SE_Result SE_Pack(const CSE_UAL_Desc8&, const CSE_UAL_Desc8&) override { return SE_UAL_FAIL; }

  SE::SE_Result SE_Unpack(const CSE_UAL_Desc8& packageFile, const CSE_UAL_Desc8& directory) override {
    return Unpack(&packageFile, nullptr, 0, directory);
  }

  SE::SE_Result SE_Unpack(const uint8_t* bytes, const uint32_t& length, const CSE_UAL_Desc8& directory) override {
    if (!bytes) return SE_UAL_BAD_ARG;
    return Unpack(nullptr, bytes, length, directory);
  }

  SE::SE_Result SE_Cancel() override {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return SE_UAL_FAIL;
    // Nothing resets this flag, which is why later expansions are refused as well.
    m_cancelled = 1;
    // Waits for the entry in progress while the packager's lock is held. Unpack needs that lock to
    // clear m_active before it drops its decoder, so the pointer stays valid during this call.
    if (m_active) m_active->Cancel();
    return SE_UAL_OK;
  }

 private:
  ~CSE_UAL_Packager() override = default;

  SE::SE_Result Unpack(const CSE_UAL_Desc8* file, const uint8_t* bytes, uint32_t length,
                       const CSE_UAL_Desc8& directory) {
    if (!m_lock) return SE_UAL_FAIL;
    if (m_kind != SE_PACKAGE_REMOTE_CONTROL) return SE_UAL_NOT_SUPPORTED;
    SE_Ref<CSE_TPRDecoder> decoder = SE_Ref<CSE_TPRDecoder>::Adopt(CSE_TPRDecoder::Create(directory));
    if (!decoder) return SE_UAL_FAIL;
    if (file)
      decoder->SetFile(*file);
    else
      decoder->SetBytes(bytes, length);
    {
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      // Checked and claimed under one lock, so of two simultaneous calls only one becomes active
      // and the other fails.
      if (!g || m_cancelled || m_active) return SE_UAL_FAIL;
      m_active = decoder.Get();
    }
    // Runs without the packager's lock; holding it here would keep SE_Cancel out until the whole
    // package was written.
    const SE::SE_Result r = decoder->Expand();
    {
      SE_OSAL::SE_LockGuard g(m_lock.Get());
      m_active = nullptr;
    }
    return r;
  }

  _EPackageType m_kind;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  uint8_t m_cancelled = 0;             // under m_lock
  CSE_TPRDecoder* m_active = nullptr;  // under m_lock; held by the SE_Unpack that runs it
};

}  // namespace

// On a refusal the list may still hold the entries accepted so far, so callers have to go by the
// result.
SE::SE_Result SE_ParseTprPackage(const uint8_t* bytes, uint64_t length, std::vector<_TPR_ENTRY_X>& entries) {
  entries.clear();
  if (!bytes || length < kHeaderSize) return SE_UAL_FAIL;
  if (U16(bytes + 4) != 24 || U16(bytes + 6) != 1) return SE_UAL_FAIL;
  // Kept in 64 bits so that the size check cannot wrap: 153391690 entries of 28 bytes would come
  // to just 24 in 32-bit arithmetic.
  const uint64_t count = U32(bytes + 8);
  const uint64_t table = U32(bytes + 12);
  uint64_t namePos = U32(bytes + 16);
  const uint64_t data = U32(bytes + 24);
  // This also bounds the reserve below, as a count can be no larger than the package has room for.
  if (count == 0 || table + count * kEntrySize > length) return SE_UAL_FAIL;
  try {
    entries.reserve(static_cast<size_t>(count));
    std::string name;
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* e = bytes + table + i * kEntrySize;
      _TPR_ENTRY_X entry;
      entry.m_fileSize = U32(e + 12);
      entry.m_storedSize = U32(e + 16);
      entry.m_offset = data + U32(e + 20);
      if (entry.m_storedSize == 0 || entry.m_storedSize % 8 != 0 || entry.m_fileSize > entry.m_storedSize ||
          entry.m_offset + entry.m_storedSize > length)
        return SE_UAL_FAIL;
      // Names have no offsets of their own. namePos carries on from the previous name, so the
      // entries must be walked in order.
      if (!ReadName(bytes, length, namePos, name) || name.empty()) return SE_UAL_FAIL;
      entry.m_name = CSE_UAL_Desc8(name.data(), static_cast<uint32_t>(name.size()));
      // The length comparison refuses a name that was not taken over completely.
      if (entry.m_name.Length() != name.size() || !SE_RCIL::ISE_RemoteControlHelper::IsSafeNamePart(entry.m_name))
        return SE_UAL_FAIL;
      entries.push_back(std::move(entry));
    }
  } catch (...) {
    entries.clear();
    return SE_UAL_NO_MEMORY;
  }
  return SE_UAL_OK;
}

ISE_UAL_Packager* ISE_UAL_Packager::CreatePackagerInstance(const _EPackageType& kind) {
  return SE_MakeInit<CSE_UAL_Packager>([](CSE_UAL_Packager* p) { return p->Init(); }, kind).Detach();
}

}  // namespace SE_UAL
