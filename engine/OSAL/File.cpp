/*
 * Reads and writes files in two ways: through an object holding one C stream, and through static
 * calls that handle a whole file by descriptor. The stream methods turn mode bits into an fopen
 * string and work on the shared m_fp, which must be set by an open or create before reading,
 * writing or seeking. Append and overwrite read the old content into memory, change it there and
 * pass the result to SE_ReplaceFile, which writes a temporary file, syncs it and renames it over
 * the target. A failure before the rename therefore leaves the target untouched.
 */
#include "OSAL/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "OSAL/OSALResults.h"
#include "platform/TemporaryFiles.h"

namespace SE_OSAL {
namespace {

// Converts zero-terminated UTF-16 to UTF-8; null gives an empty string. Looking at s[1] stays in
// bounds because *s is not the terminator, so s[1] is at worst the terminator itself, which fails
// the range test.
std::string Utf16ToUtf8(const uint16_t* s) {
  std::string out;
  if (!s) return out;
  for (; *s; ++s) {
    uint32_t c = *s;
    if (c >= 0xd800 && c < 0xdc00 && s[1] >= 0xdc00 && s[1] < 0xe000) {
      // Each half of a surrogate pair carries ten bits: d83d de00 gives 0x10000 + (0x3d << 10) +
      // 0x200 = 0x1f600, written below as f0 9f 98 80. The extra ++s skips the second half.
      c = 0x10000 + ((c - 0xd800) << 10) + (s[1] - 0xdc00);
      ++s;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

const char* OpenModeString(uint32_t mode) {
  bool bin = (mode & ISE_OSAL_File::SE_BINARY) != 0;
  // With the binary bit cleared, the rest must equal exactly one access value. A combination such
  // as 1 | 2 matches no case and gives null, which SE_Open turns into a failure.
  switch (mode & ~static_cast<uint32_t>(ISE_OSAL_File::SE_BINARY)) {
    case ISE_OSAL_File::SE_READ: return bin ? "rb" : "r";
    case ISE_OSAL_File::SE_WRITE: return bin ? "wb" : "w";
    case ISE_OSAL_File::SE_READWRITE: return bin ? "rb+" : "r+";
    case ISE_OSAL_File::SE_APPEND: return bin ? "ab+" : "a+";
    default: return nullptr;
  }
}

const char* CreateModeString(uint32_t mode) {
  bool bin = (mode & ISE_OSAL_File::SE_BINARY) != 0;
  switch (mode & ~static_cast<uint32_t>(ISE_OSAL_File::SE_BINARY)) {
    case ISE_OSAL_File::SE_WRITE: return bin ? "wb" : "w";
    case ISE_OSAL_File::SE_READWRITE: return bin ? "wb+" : "w+";
    default: return nullptr;
  }
}

bool CanOpenForReading(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (!f) f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Writes all of data to fd, going on after short writes; false on any refusal (EFBIG, ENOSPC, EIO ...).
bool WriteAll(int fd, const uint8_t* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    // A signal that interrupts the call before any byte is written is no error, so the same range
    // is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Files the replacing writers below read back whole: never more than a 32-bit length can say.
constexpr size_t kMaxRewrittenBytes = 0x7fffffff;

// The whole content of path, at most maxBytes bytes (see SE_ReadWholeFile).
SE::SE_Result ReadCapped(const char* path, size_t maxBytes, std::vector<uint8_t>& out) {
  out.clear();
  // O_NONBLOCK keeps the open from waiting when path is a FIFO without a writer; the regular-file
  // test below then turns it away.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? SE_OSAL_NOT_FOUND : SE_OSAL_FAIL;
  // Closes the descriptor on every return path below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SE_OSAL_FAIL;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return SE_OSAL_FAIL;
  }
  // Tested before the buffer is sized, so an oversized file costs no allocation.
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) return SE_OSAL_TOO_LARGE;
  std::vector<uint8_t> data;
  try {
    data.resize(static_cast<size_t>(st.st_size));
  } catch (...) {
    errno = ENOMEM;
    return SE_OSAL_FAIL;
  }
  size_t got = 0;
  for (;;) {
    if (got == data.size()) {
      // The file may have grown since fstat: read on, within the cap and one byte past it.
      if (data.size() > maxBytes) return SE_OSAL_TOO_LARGE;
      try {
        // Growth stops at maxBytes + 1, and that one extra byte tells a full file from one that is
        // too long. With maxBytes 100 and a 100-byte file, the buffer grows to 101 and the next
        // read returns 0, which ends the loop with 100 bytes. Had the file gained a byte, got
        // would reach 101 and the test above would refuse it.
        data.resize(data.size() + std::min<size_t>(maxBytes + 1 - data.size(), 16384));
      } catch (...) {
        errno = ENOMEM;
        return SE_OSAL_FAIL;
      }
    }
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SE_OSAL_FAIL;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > maxBytes) return SE_OSAL_TOO_LARGE;
  // Cuts off the room added for the last read. out is assigned only here, so the failures above
  // leave it empty.
  data.resize(got);
  out = std::move(data);
  return SE_OSAL_OK;
}

// The whole current content of path into out; a missing file gives empty content and missing = true.
bool ReadWhole(const char* path, std::vector<uint8_t>& out, bool& missing) {
  missing = false;
  const SE::SE_Result r = ReadCapped(path, kMaxRewrittenBytes, out);
  missing = r == SE_OSAL_NOT_FOUND;
  return r == SE_OSAL_OK || missing;
}

// Syncs the folder holding path, so that a rename inside it survives a power cut.
void SyncFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // "a/b" gives "a", "/b" gives "/", and a bare "b" gives the current folder.
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Owns the stream in m_fp; null means that nothing is open, and the methods test for that before
// using it.
class CSE_OSAL_File final : public ISE_OSAL_File {
 public:
  SE::SE_Result SE_Open(const char* path, uint32_t mode) override {
    if (m_fp) SE_Close();  // the old stream ends even when its last flush fails
    if (!path) return SE_OSAL_BAD_ARG;
    // "w" and "a+" would create a missing file, so the path is probed before the real open. The
    // probe also precedes the mode check: a missing file with a bad mode reports
    // SE_OSAL_NOT_FOUND.
    if (!CanOpenForReading(path)) return SE_OSAL_NOT_FOUND;
    const char* m = OpenModeString(mode);
    if (!m) return SE_OSAL_FAIL;
    m_fp = std::fopen(path, m);
    return m_fp ? SE_OSAL_OK : SE_OSAL_FAIL;
  }
  SE::SE_Result SE_OpenW(const uint16_t* path, uint32_t mode) override {
    if (!path) return SE_OSAL_BAD_ARG;
    // The temporary string lives until the end of this full expression, so its c_str() stays valid
    // throughout the call.
    return SE_Open(Utf16ToUtf8(path).c_str(), mode);
  }
  SE::SE_Result SE_Create(const char* path, uint32_t mode) override {
    if (m_fp) SE_Close();
    if (!path) return SE_OSAL_BAD_ARG;
    const char* m = CreateModeString(mode);
    if (!m) return SE_OSAL_FAIL;
    m_fp = std::fopen(path, m);
    return m_fp ? SE_OSAL_OK : SE_OSAL_FAIL;
  }
  SE::SE_Result SE_CreateW(const uint16_t* path, uint32_t mode) override {
    if (!path) return SE_OSAL_BAD_ARG;
    return SE_Create(Utf16ToUtf8(path).c_str(), mode);
  }
  SE::SE_Result SE_Close() override {
    if (!m_fp) return SE_OSAL_FAIL;
    // fclose ends the stream even when it fails (its final flush, say): never close it twice.
    FILE* fp = m_fp;
    // Cleared before fclose, so the object has no stream whatever the result.
    m_fp = nullptr;
    return std::fclose(fp) == 0 ? SE_OSAL_OK : SE_OSAL_FAIL;
  }
  int32_t SE_Read(void* buf, uint32_t len) override {
    if (!buf || len == 0) return SE_OSAL_BAD_ARG;
    if (!m_fp) return SE_OSAL_NO_STREAM;
    size_t got = std::fread(buf, 1, len, m_fp);
    // Bytes already read are reported even when the end or an error cut the read short; a caller
    // wanting exactly len bytes must check the count.
    if (got > 0) return static_cast<int32_t>(got);
    return std::feof(m_fp) ? SE_OSAL_EOF : SE_OSAL_FAIL;
  }
  int32_t SE_Write(const void* data, uint32_t len) override {
    if (!data || len == 0) return SE_OSAL_BAD_ARG;
    if (!m_fp) return SE_OSAL_NO_STREAM;
    size_t put = std::fwrite(data, 1, len, m_fp);
    // A short count is still returned as a positive number, so callers compare it with len. The
    // bytes may still sit in the stream's buffer, and a disk error can first show in SE_Flush or
    // SE_Close.
    return put > 0 ? static_cast<int32_t>(put) : SE_OSAL_FAIL;
  }
  SE::SE_Result SE_Flush() override {
    if (!m_fp) return SE_OSAL_NO_STREAM;
    return std::fflush(m_fp) == 0 ? SE_OSAL_OK : SE_OSAL_FAIL;
  }
  int32_t SE_GetLength() override {
    if (!m_fp) return -1;
    // Measures by seeking to the end and back to the saved position. The seek writes out buffered
    // data first, so bytes just passed to SE_Write are counted.
    long pos = std::ftell(m_fp);
    if (pos < 0 || std::fseek(m_fp, 0, SEEK_END) != 0) return -1;
    long len = std::ftell(m_fp);
    std::fseek(m_fp, pos, SEEK_SET);
    // A length past 32 bits would wrap into a small one: callers size their reads by it.
    return len < 0 || len > 0x7fffffffL ? -1 : static_cast<int32_t>(len);
  }
  // On a read-write stream C requires a seek or flush between writing and a following read, and a
  // seek between reading and a following write unless the read hit the end; callers do this
  // themselves.
  SE::SE_Result SE_Seek(int32_t offset, int32_t origin) override {
    if (!m_fp) return SE_OSAL_NO_STREAM;
    int whence = origin == SE_FILE_CURRENT ? SEEK_CUR : origin == SE_FILE_END ? SEEK_END : SEEK_SET;
    return std::fseek(m_fp, offset, whence) == 0 ? SE_OSAL_OK : SE_OSAL_FAIL;
  }
  SE::SE_Result SE_SeekToBegin() override { return SE_Seek(0, SE_FILE_BEGIN); }
  SE::SE_Result SE_SeekToEnd() override { return SE_Seek(0, SE_FILE_END); }

 private:
  ~CSE_OSAL_File() override {
    // A failed final flush goes unreported here; call SE_Close first to learn of it.
    if (m_fp) std::fclose(m_fp);
  }
  FILE* m_fp = nullptr;
};

}  // namespace

ISE_OSAL_File* ISE_OSAL_File::SE_CreateFileObj() {
  return SE_Make<CSE_OSAL_File>().Detach();
}

SE::SE_Result ISE_OSAL_File::SE_ReadWholeFile(const char* path, size_t maxBytes, std::vector<uint8_t>& out) {
  out.clear();
  if (!path || !*path) return SE_OSAL_BAD_ARG;
  return ReadCapped(path, maxBytes, out);
}

SE::SE_Result ISE_OSAL_File::SE_ReplaceFile(const char* path, const void* data, uint32_t len) {
  if (!path || !*path || (!data && len > 0)) return SE_OSAL_BAD_ARG;
  const std::string target(path);
  // Held locked until it is renamed or removed, so a clean-up at launch never takes it for one a killed
  // writer left (platform/TemporaryFiles.h).
  std::string temp = SE_Platform::TemporaryTemplate(target, SE_Platform::TemporaryStyle::Suffixed);
  // temp goes in as a template and is used afterwards as the real file name by rename and unlink.
  int fd = SE_Platform::OpenLockedTemporary(temp);
  if (fd < 0) return SE_OSAL_FAIL;
  struct stat old {};
  // Permissions are copied before the rename, so the new file appears under path with them already
  // set. Without an old file, stat fails and the temporary file's own mode stays.
  if (::stat(path, &old) == 0) ::fchmod(fd, old.st_mode & 07777);
  // The sync must succeed before the rename; otherwise a power cut could leave path naming a file
  // whose bytes never reached the disk. With len 0 nothing is written and the result is an empty
  // file.
  bool ok = WriteAll(fd, static_cast<const uint8_t*>(data), len) && ::fsync(fd) == 0;
  // Renamed (or removed) while still held, then closed: the bytes are on the disk already.
  if (ok) ok = ::rename(temp.c_str(), path) == 0;
  if (!ok) ::unlink(temp.c_str());
  ::close(fd);
  if (!ok) return SE_OSAL_FAIL;
  SyncFolderOf(target);
  return SE_OSAL_OK;
}

SE::SE_Result ISE_OSAL_File::SE_AppendByReplace(const char* path, const void* data, uint32_t len) {
  if (!path || (!data && len > 0)) return SE_OSAL_BAD_ARG;
  std::vector<uint8_t> bytes;
  bool missing = false;
  if (!ReadWhole(path, bytes, missing)) return SE_OSAL_FAIL;
  try {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len);
  } catch (...) {
    return SE_OSAL_FAIL;
  }
  // Keeps the total within 0x7fffffff, so the cast to 32 bits below loses nothing and the next
  // append can read the file back.
  if (bytes.size() > kMaxRewrittenBytes) return SE_OSAL_FAIL;
  return SE_ReplaceFile(path, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

SE::SE_Result ISE_OSAL_File::SE_OverwriteByReplace(const char* path, uint32_t offset, const void* data,
                                                   uint32_t len) {
  if (!path || (!data && len > 0)) return SE_OSAL_BAD_ARG;
  std::vector<uint8_t> bytes;
  bool missing = false;
  if (!ReadWhole(path, bytes, missing)) return SE_OSAL_FAIL;
  if (missing) return SE_OSAL_NOT_FOUND;
  // An offset equal to the size is allowed and appends. For a 10-byte file, offset 8 with 5 bytes
  // gives end 13 and grows it to 13, while offset 11 is refused because it would leave a gap.
  if (offset > bytes.size()) return SE_OSAL_FAIL;
  const size_t end = static_cast<size_t>(offset) + len;
  if (end > kMaxRewrittenBytes) return SE_OSAL_FAIL;
  try {
    if (end > bytes.size()) bytes.resize(end);
  } catch (...) {
    return SE_OSAL_FAIL;
  }
  // Skipped for len 0, where data may be null; the file is still rewritten with its old bytes.
  if (len > 0) std::copy(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len, bytes.begin() + offset);
  return SE_ReplaceFile(path, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

SE::SE_Result ISE_OSAL_File::SE_DeleteFile(const char* path) {
  if (!path) return SE_OSAL_BAD_ARG;
  if (std::remove(path) == 0) return SE_OSAL_OK;
  // errno still holds the reason from remove, as no other call comes between.
  return errno == ENOENT ? SE_OSAL_NOT_FOUND : SE_OSAL_FAIL;
}

int32_t ISE_OSAL_File::SE_IsFileExists(const char* path) { return path && CanOpenForReading(path) ? 1 : 0; }

}  // namespace SE_OSAL
