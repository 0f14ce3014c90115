// The account client's files: reply files with their ETag, the purge masks, the credentials file (sealed
// under the installation's key, the older unsealed form read once and written back sealed, damaged, changed
// and foreign forms, empty values, readers and writers at once) and the login form.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TAC/TACCache.h"
#include "TAC/TACHelper.h"
#include "TAC/TACLogin.h"
#include "TACFakeFixture.h"
#include "platform/SealedSecret.h"
#include "support/TempDir.h"

using SE_TACTest::kCredentials;
using SE_TACTest::E1;
using SE_TACTest::Str;

namespace {

std::vector<std::string> DirEntries(const std::string& path) {
  std::vector<std::string> out;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

class TACCacheTest : public SE_TACTest::TACFakeTest {
 protected:
  SE_Ref<CSE_TACCache> Cache() { return SE_Ref<CSE_TACCache>::Adopt(Impl()->GetTACCache()); }
};

TEST_F(TACCacheTest, ReplyFilesHoldTheETagThenTheBody) {
  LoginWithTicket();
  auto cache = Cache();
  ASSERT_TRUE(cache);
  // The favourite lists hold no secret: their file is the reply as it came.
  const char* kFavs = "m1001_NonEPGFavorites.dat";
  ASSERT_EQ(cache->SetCachedData(SE::TAC_OP_FAV_LISTS, "\"e-1\"", "{\"a\":1}"), SE::SE_TAC_OK);
  EXPECT_EQ(ReadFile(kFavs), std::string("\x05\0\0\0\"e-1\"{\"a\":1}", 16));
  struct stat st;
  ASSERT_EQ(stat(Path(kFavs).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  struct Case {
    const char* name;
    std::string bytes;
    SE::SE_Result result;
    std::string etag, body;
  };
  const std::vector<Case> cases = {
      {"tag and body", std::string("\x02\0\0\0abrest", 10), SE::SE_TAC_OK, "ab", "rest"},
      {"no tag", std::string("\0\0\0\0{}", 6), SE::SE_TAC_OK, "", "{}"},
      {"tag only", std::string("\x01\0\0\0x", 5), SE::SE_TAC_OK, "x", ""},
      {"tag longer than the file", std::string("\x09\0\0\0abc", 7), SE::SE_TAC_FAIL, "<kept>", "<kept>"},
      {"huge tag length", std::string("\xff\xff\xff\xff", 4), SE::SE_TAC_FAIL, "<kept>", "<kept>"},
      {"shorter than the length", std::string("\x01\0", 2), SE::SE_TAC_FAIL, "<kept>", "<kept>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(kFavs, c.bytes);
    CSE_UAL_Desc8 etag("<kept>"), body("<kept>");
    EXPECT_EQ(cache->GetCachedData(SE::TAC_OP_FAV_LISTS, &etag, &body, 0), c.result);
    EXPECT_EQ(Str(etag), c.etag);
    EXPECT_EQ(Str(body), c.body);
  }
  // Operations without a file read and write nothing; a missing file is the open failure.
  CSE_UAL_Desc8 body;
  EXPECT_EQ(cache->SetCachedData(SE::TAC_OP_ADD_BOX, "", "x"), SE::SE_TAC_FAIL);
  EXPECT_EQ(cache->GetCachedData(SE::TAC_OP_LOGIN, nullptr, &body, 0), SE::SE_TAC_FAIL);
  EXPECT_TRUE(SE::SE_Failed(cache->GetCachedData(SE::TAC_OP_MASTER_LIST, nullptr, &body, 0)));
  // Nothing but the files themselves and the damaged copies kept aside is left in the directory (no temporary
  // files).
  size_t kept = 0;
  for (const std::string& name : DirEntries(m_dir.Path())) {
    if (name.rfind(std::string(kFavs) + ".bad", 0) == 0) {
      ++kept;
      continue;
    }
    EXPECT_EQ(name.find(".dat."), std::string::npos) << name;
  }
  EXPECT_EQ(kept, 3u);
}

// The device list holds the devices' passwords as "E1:" values, and the profile its "encryptedPassword": both
// are under a key every copy of the program shares, so their files are sealed under this installation's key
// (the file's name bound in). Neither the values nor their "E1:" form are in the file; a file of the older,
// unsealed form still loads, and is written back sealed at once.
TEST_F(TACCacheTest, DeviceListAndProfileAreStoredSealed) {
  LoginWithTicket();
  auto cache = Cache();
  ASSERT_TRUE(cache);
  const std::string admin = E1("AdminPw1"), user = E1("guestPw2"), encrypted = E1("accountPw3");
  struct Case {
    const char* name;
    SE::ETACOperationType operation;
    const char* file;
    std::string body;
    std::vector<std::string> secrets;
  };
  const std::vector<Case> cases = {
      {"device list", SE::TAC_OP_BOX_LIST, "m1001_Tavraboxes.dat",
       R"({"membertavraboxes":{"membertavrabox":[{"memberTavraBoxId":31,"username":"admin","adminPassword":")" +
           admin + R"("},{"memberTavraBoxId":32,"userPassword":")" + user + R"("}]}})",
       {admin, user, "adminPassword", "userPassword", "E1:"}},
      {"profile", SE::TAC_OP_MEMBER_INFO, "m1001_MemberInfo.dat",
       R"({"memberId":"m1001","encryptedPassword":")" + encrypted + R"("})", {encrypted, "encryptedPassword", "E1:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(cache->SetCachedData(c.operation, "\"e-7\"", c.body.c_str()), SE::SE_TAC_OK);
    const std::string stored = ReadFile(c.file);
    EXPECT_EQ(stored.substr(0, 3), SE_Platform::kSealedPrefix);
    for (const std::string& secret : c.secrets) EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
    struct stat st;
    ASSERT_EQ(stat(Path(c.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    CSE_UAL_Desc8 etag, body;
    ASSERT_EQ(cache->GetCachedData(c.operation, &etag, &body, 0), SE::SE_TAC_OK);
    EXPECT_EQ(Str(etag), "\"e-7\"");
    EXPECT_EQ(Str(body), c.body);
    // Sealed for its own file: moved to another name, it does not open.
    EXPECT_FALSE(SE_Platform::OpenSecret(m_dir.Path(), stored, "m1001_NonEPGFavorites.dat"));

    // The older form, as a program before this one left it: it loads, and is sealed from then on.
    WriteCacheFile(c.file, "\"e-6\"", c.body);
    etag = body = CSE_UAL_Desc8();
    ASSERT_EQ(cache->GetCachedData(c.operation, &etag, &body, 0), SE::SE_TAC_OK);
    EXPECT_EQ(Str(etag), "\"e-6\"");
    EXPECT_EQ(Str(body), c.body);
    const std::string resealed = ReadFile(c.file);
    EXPECT_EQ(resealed.substr(0, 3), SE_Platform::kSealedPrefix);
    for (const std::string& secret : c.secrets) EXPECT_EQ(resealed.find(secret), std::string::npos) << secret;
    ASSERT_EQ(cache->GetCachedData(c.operation, &etag, &body, 0), SE::SE_TAC_OK);
    EXPECT_EQ(Str(body), c.body);
  }
  // The session reads the sealed list as it read the plain one.
  ASSERT_EQ(cache->InitWithCachedResponse(SE::TAC_OP_BOX_LIST), SE::SE_TAC_OK);
  EXPECT_EQ(Impl()->BoxList()->SE_Count(), 2u);
}

// A device list that cannot be used is a device list that is missing: the list is asked for again (without
// If-None-Match), the service's answer is stored (sealed), and a damaged file is kept aside under ".bad" and
// said once on the standard error; one that cannot be read stays where it is, said once. The rows share one
// shape: what is at the file's place, whether it is kept aside, and the notice.
TEST_F(TACCacheTest, ADeviceListThatCannotBeUsedIsFetchedAgain) {
  const char* kBoxFile = "m1001_Tavraboxes.dat";
  LoginWithTicket();
  std::string random(4096, '\0');
  uint32_t x = 2463534242u;
  for (char& c : random) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  SE_Test::TempDir elsewhere;
  const std::string list = R"({"membertavraboxes":{"membertavrabox":{"memberTavraBoxId":77}}})";
  std::string plain(4, '\0');
  plain += list;
  struct Case {
    const char* name;
    std::function<void()> make;
    bool keptAside;  // the damaged bytes move to kBoxFile.bad
    std::string said;
  };
  const std::vector<Case> cases = {
      {"random bytes", [&] { WriteFile(kBoxFile, random); }, true, ": damaged (not a reply file); kept as "},
      {"empty", [&] { WriteFile(kBoxFile, ""); }, true, ": damaged (the file is empty); kept as "},
      {"far too large",
       [&] {
         WriteFile(kBoxFile, "x");
         ASSERT_EQ(truncate(Path(kBoxFile).c_str(), 600 << 20), 0);
       },
       true, ": damaged (larger than 16 MiB); kept as "},
      {"sealed under another installation's key",
       [&] { WriteFile(kBoxFile, *SE_Platform::SealSecret(elsewhere.Path(), plain, kBoxFile)); }, true,
       ": damaged (the sealed value was changed, or sealed under another installation's key"},
      {"sealed, but not JSON",
       [&] { WriteFile(kBoxFile, *SE_Platform::SealSecret(m_dir.Path(), std::string(4, '\0') + "<html>", kBoxFile)); },
       true, ": damaged (the cached reply is not JSON); kept as "},
      {"a folder in its place", [&] { ASSERT_EQ(mkdir(Path(kBoxFile).c_str(), 0700), 0); }, false,
       ": cannot be read (Is a directory); it stays as it is, and is fetched again as if missing"},
  };
  // The key exists before the rows make their files.
  ASSERT_TRUE(SE_Platform::SealSecret(m_dir.Path(), "x", "x"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Path(kBoxFile));
    std::filesystem::remove_all(Path(std::string(kBoxFile) + ".bad"));
    c.make();
    // What is kept aside must be these bytes (the large file by its size alone).
    const uintmax_t size = c.keptAside ? std::filesystem::file_size(Path(kBoxFile)) : 0;
    const std::string before = c.keptAside && size < (1u << 20) ? ReadFile(kBoxFile) : std::string();
    NewSession(&m_listener);
    LoginWithTicket();
    m_listener.Clear();
    const int since = Last();
    testing::internal::CaptureStderr();
    ASSERT_EQ(m_session->GetTACBoxList(0), 0);
    const std::vector<SE_TACTest::Seen> seen = WaitRequests(since);
    EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{"boxes 0xa0000 f1 n1"});
    ASSERT_TRUE(Idle());
    // Asked again, a second time as well: said once.
    m_listener.Clear();
    if (!c.keptAside) {
      ASSERT_EQ(m_session->GetTACBoxList(0), 0);
      EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{"boxes 0xa0000 f1 n1"});
      ASSERT_TRUE(Idle());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("If-None-Match"), "<none>");
    const std::string notice = "account cache file " + Path(kBoxFile) + c.said;
    EXPECT_NE(err.find(notice), std::string::npos) << err;
    EXPECT_EQ(err.find(notice), err.rfind(notice)) << err;
    if (c.keptAside) {
      EXPECT_EQ(std::filesystem::file_size(Path(std::string(kBoxFile) + ".bad")), size);
      if (size < (1u << 20)) EXPECT_EQ(ReadFile(std::string(kBoxFile) + ".bad"), before);
      // The fresh list took the file's place, sealed.
      EXPECT_EQ(ReadFile(kBoxFile).substr(0, 3), SE_Platform::kSealedPrefix);
    } else {
      EXPECT_TRUE(std::filesystem::is_directory(Path(kBoxFile)));
      EXPECT_FALSE(Exists(std::string(kBoxFile) + ".bad"));
    }
  }
}

// While the key file is there but cannot be read (here a folder in its place; tests run as root, where mode
// 000 still reads), the sealed files stay exactly as they are: the credentials file is neither deleted nor
// written over (a login request is sent instead), nor are the sealed device list and profile. Once the key
// can be read again, each opens as before.
TEST_F(TACCacheTest, WhileTheKeyCannotBeReadSealedFilesStay) {
  LoginWithTicket();
  auto cache = Cache();
  ASSERT_TRUE(cache);
  m_session->SE_SetProperty(SE::SE_TACProp::Email, CSE_SMValue(CSE_UAL_Desc8("ann@example.test")));
  m_session->SE_SetProperty(SE::SE_TACProp::Password, CSE_SMValue(CSE_UAL_Desc8("s3cret&+")));
  ASSERT_EQ(cache->CacheLoginCredentials(), SE::SE_TAC_OK);
  const std::string body = R"({"membertavraboxes":{"membertavrabox":{"memberTavraBoxId":31}}})";
  ASSERT_EQ(cache->SetCachedData(SE::TAC_OP_BOX_LIST, "\"e\"", body.c_str()), SE::SE_TAC_OK);
  ASSERT_EQ(cache->SetCachedData(SE::TAC_OP_MEMBER_INFO, "\"p\"", "{\"memberId\":\"m1001\"}"), SE::SE_TAC_OK);
  const std::vector<std::string> files = {kCredentials, "m1001_Tavraboxes.dat", "m1001_MemberInfo.dat"};
  std::vector<std::string> before;
  for (const std::string& f : files) before.push_back(ReadFile(f));
  const std::string key = ReadFile(SE_Platform::kInstallationKeyFile);
  const std::string keyPath = Path(SE_Platform::kInstallationKeyFile);
  std::remove(keyPath.c_str());
  ASSERT_EQ(mkdir(keyPath.c_str(), 0700), 0);

  testing::internal::CaptureStderr();
  EXPECT_EQ(cache->CheckForCacheFile("ann@example.test", "s3cret&+"), 1);
  // The login request's answer: the same values again, which cannot be sealed now.
  Impl()->SetMemberId("m1001");
  Impl()->SetTicket("TGT-1-abc");
  EXPECT_EQ(cache->CacheLoginCredentials(), SE::SE_TAC_FAIL);
  CSE_UAL_Desc8 etag, got;
  EXPECT_TRUE(SE::SE_Failed(cache->GetCachedData(SE::TAC_OP_BOX_LIST, &etag, &got, 0)));
  EXPECT_TRUE(SE::SE_Failed(cache->GetCachedData(SE::TAC_OP_BOX_LIST, &etag, &got, 0)));
  EXPECT_EQ(cache->SetCachedData(SE::TAC_OP_BOX_LIST, "\"f\"", "{}"), SE::SE_TAC_FAIL);
  EXPECT_TRUE(SE::SE_Failed(cache->InitWithCachedResponse(SE::TAC_OP_MEMBER_INFO)));
  const std::string err = testing::internal::GetCapturedStderr();
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(ReadFile(files[i]), before[i]) << files[i];
  for (const std::string& f : files) EXPECT_FALSE(Exists(f + ".bad")) << f;
  EXPECT_NE(err.find(std::string("account credentials file ") + kCredentials + ": cannot read the key file " + keyPath +
                     " (Is a directory); the key file is kept; the file stays as it is and a login request is sent"),
            std::string::npos)
      << err;
  const std::string listSaid = "account cache file " + Path("m1001_Tavraboxes.dat") + ": cannot read the key file " +
                               keyPath + " (Is a directory); the key file is kept; the cached file stays as it is";
  EXPECT_NE(err.find(listSaid), std::string::npos) << err;
  EXPECT_EQ(err.find(listSaid), err.rfind(listSaid)) << err;

  // The key readable again: everything opens as it was.
  std::filesystem::remove_all(keyPath);
  WriteFile(SE_Platform::kInstallationKeyFile, key);
  Impl()->SetTicket("");
  EXPECT_EQ(cache->CheckForCacheFile("ann@example.test", "s3cret&+"), 0);
  EXPECT_EQ(Str(Impl()->Ticket()), "TGT-1-abc");
  ASSERT_EQ(cache->GetCachedData(SE::TAC_OP_BOX_LIST, &etag, &got, 0), SE::SE_TAC_OK);
  EXPECT_EQ(Str(got), body);
  EXPECT_EQ(cache->InitWithCachedResponse(SE::TAC_OP_MEMBER_INFO), SE::SE_TAC_OK);
}

TEST_F(TACCacheTest, PurgeMasks) {
  LoginWithTicket();
  m_session->SE_SetProperty(SE::SE_TACProp::CountryCode, CSE_SMValue(int32_t{840}));
  const std::vector<std::string> files = {kCredentials, "m1001_Tavraboxes.dat", "840_NonEPGMasterList.dat",
                                          "m1001_NonEPGFavorites.dat", "m1001_MemberInfo.dat"};
  struct Case {
    int32_t mask;
    std::vector<bool> left;  // per file above
  };
  const std::vector<Case> cases = {
      {0x14, {true, false, true, false, true}}, {0x2, {false, true, true, true, true}},
      {0x8, {true, true, false, true, true}},   {0x1f, {false, false, false, false, true}},
      {0x1, {true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    for (const std::string& f : files) WriteFile(f, "x");
    EXPECT_EQ(m_session->SE_PurgeCachedData(c.mask), SE::SE_TAC_OK);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Exists(files[i]), c.left[i]) << files[i];
  }
  // Purging files that are not there is no failure.
  EXPECT_EQ(m_session->SE_PurgeCachedData(0x1e), SE::SE_TAC_OK);
}

TEST_F(TACCacheTest, DamagedCredentialsLeadToARealLogin) {
  const std::string email = E1("ann@example.test"), password = E1("s3cret&+"), member = E1("m1001"),
                    ticket = E1("TGT-1-abc");
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(c));
    return "E1:" + s.substr(3);
  };
  struct Case {
    const char* name;
    std::string content;
    bool cached;
  };
  const std::vector<Case> cases = {
      {"whole", email + "-" + password + "-" + member + "-" + ticket, true},
      {"lower-case digits", lower(email) + "-" + lower(password) + "-" + lower(member) + "-" + lower(ticket), true},
      {"another prefix", "XY:" + email.substr(3) + "-" + password + "-" + member + "-" + ticket, true},
      {"an odd digit at the end (ignored)", email + "-" + password + "A-" + member + "-" + ticket, true},
      {"a part block", email + "-" + password.substr(0, password.size() - 2) + "-" + member + "-" + ticket, false},
      {"a digit that is not hex", email + "-" + "E1:Z" + password.substr(4) + "-" + member + "-" + ticket, false},
      {"three values", email + "-" + password + "-" + member, false},
      {"five values", email + "-" + password + "-" + member + "-" + ticket + "-" + ticket, false},
      {"an empty value", email + "-" + password + "--" + ticket, false},
      {"an empty ticket", email + "-" + password + "-" + member + "-" + E1(""), false},
      {"another member's e-mail", E1("bob@example.test") + "-" + password + "-" + member + "-" + ticket, false},
      {"nothing", "", false},
      {"not values at all", "hello world", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewSession(&m_listener);
    m_listener.Clear();
    WriteFile(kCredentials, c.content);
    const int since = Last();
    ASSERT_EQ(m_session->SE_Login("ctx", "pol", "ann@example.test", "s3cret&+", nullptr, nullptr), 0);
    EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{"op1 0xa0000 f1"});
    ASSERT_TRUE(Idle());
    const auto seen = SE_TACTest::ParseRequests(Control(R"({"cmd":"requests","since":)" + std::to_string(since) + "}"));
    EXPECT_EQ(seen.empty(), c.cached);
    // Either way the file now holds good credentials again: the next login needs no request.
    ASSERT_TRUE(WaitFor([&] { return Exists(kCredentials); }));
    EXPECT_EQ(Str(Impl()->Ticket()), "TGT-1-abc");
  }
}

TEST_F(TACCacheTest, CredentialsNeedEveryValue) {
  auto cache = Cache();
  ASSERT_TRUE(cache);
  struct Case {
    const char* name;
    const char* email;
    const char* password;
    const char* member;
    const char* ticket;
    bool written;
  };
  const std::vector<Case> cases = {
      {"all four", "ann@example.test", "s3cret&+", "m1001", "TGT-1-abc", true},
      {"empty ticket", "ann@example.test", "s3cret&+", "m1001", "", false},
      {"empty member id", "ann@example.test", "s3cret&+", "", "TGT-1-abc", false},
      {"empty password", "ann@example.test", "", "m1001", "TGT-1-abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(kCredentials, "old");
    m_session->SE_SetProperty(SE::SE_TACProp::Email, CSE_SMValue(CSE_UAL_Desc8(c.email)));
    m_session->SE_SetProperty(SE::SE_TACProp::Password, CSE_SMValue(CSE_UAL_Desc8(c.password)));
    Impl()->SetMemberId(c.member);
    Impl()->SetTicket(c.ticket);
    EXPECT_EQ(cache->CacheLoginCredentials(), c.written ? SE::SE_TAC_OK : SE::SE_TAC_FAIL);
    // A file that cannot be written whole is not left behind, not even the old one.
    EXPECT_EQ(Exists(kCredentials), c.written);
    if (c.written) {
      CSE_UAL_Desc8 fields[4];
      bool unsealed = true;
      ASSERT_TRUE(CSE_TACCache::ReadCredentials(m_dir.Path().c_str(), ReadFile(kCredentials).c_str(), fields,
                                                &unsealed, nullptr));
      EXPECT_FALSE(unsealed);
      EXPECT_EQ(Str(fields[0]) + "|" + Str(fields[1]) + "|" + Str(fields[2]) + "|" + Str(fields[3]),
                "ann@example.test|s3cret&+|m1001|TGT-1-abc");
    }
  }
}

// The credentials file is sealed under the key of this installation: the password is in it neither as typed
// nor in the "E1:" form that every copy of the program can read; inside the seal are the four "E1:" values.
TEST_F(TACCacheTest, CredentialsAreSealedUnderTheInstallationKey) {
  auto cache = Cache();
  ASSERT_TRUE(cache);
  m_session->SE_SetProperty(SE::SE_TACProp::Email, CSE_SMValue(CSE_UAL_Desc8("ann@example.test")));
  m_session->SE_SetProperty(SE::SE_TACProp::Password, CSE_SMValue(CSE_UAL_Desc8("s3cret&+")));
  Impl()->SetMemberId("m1001");
  Impl()->SetTicket("TGT-1-abc");
  ASSERT_EQ(cache->CacheLoginCredentials(), SE::SE_TAC_OK);
  const std::string stored = ReadFile(kCredentials);
  EXPECT_EQ(stored.substr(0, 3), SE_Platform::kSealedPrefix);
  for (const std::string& part : {std::string("ann@example.test"), std::string("s3cret&+"), E1("ann@example.test"),
                                  E1("s3cret&+"), E1("m1001"), E1("TGT-1-abc"), std::string("-")})
    EXPECT_EQ(stored.find(part), std::string::npos) << part;
  struct stat st;
  ASSERT_EQ(stat(Path(SE_Platform::kInstallationKeyFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::optional<std::string> inside =
      SE_Platform::OpenSecret(m_dir.Path(), stored, CSE_TACCache::kCredentialsFile);
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, E1("ann@example.test") + "-" + E1("s3cret&+") + "-" + E1("m1001") + "-" + E1("TGT-1-abc"));
  // Two writes of the same credentials differ (a new nonce each time).
  ASSERT_EQ(cache->CacheLoginCredentials(), SE::SE_TAC_OK);
  EXPECT_NE(ReadFile(kCredentials), stored);
  EXPECT_EQ(cache->CheckForCacheFile("ann@example.test", "s3cret&+"), 0);
  EXPECT_EQ(Str(Impl()->Ticket()), "TGT-1-abc");
  EXPECT_EQ(Str(Impl()->MemberId()), "m1001");
}

// What the file holds decides between a cached login and a login request: the sealed form of this
// installation restores the session; the older unsealed form restores it once and is at once written back
// sealed; a changed sealed file, one sealed under another installation's key, one sealed for another file,
// or one whose key is gone counts as damaged (deleted, and a login request is sent).
TEST_F(TACCacheTest, SealedAndOlderCredentialFiles) {
  auto cache = Cache();
  ASSERT_TRUE(cache);
  const std::string inner = E1("ann@example.test") + "-" + E1("s3cret&+") + "-" + E1("m1001") + "-" + E1("TGT-1-abc");
  SE_Test::TempDir elsewhere;
  const std::string good = *SE_Platform::SealSecret(m_dir.Path(), inner, CSE_TACCache::kCredentialsFile);
  const std::string goodKey = ReadFile(SE_Platform::kInstallationKeyFile);
  std::string changed = good;
  changed[changed.size() / 2] = changed[changed.size() / 2] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string content;
    std::function<void()> before;
    bool cached;
  };
  const std::vector<Case> cases = {
      {"sealed here", good, [] {}, true},
      {"older unsealed form", inner, [] {}, true},
      {"a changed digit", changed, [] {}, false},
      {"another installation's key",
       *SE_Platform::SealSecret(elsewhere.Path(), inner, CSE_TACCache::kCredentialsFile), [] {}, false},
      {"sealed for another file", *SE_Platform::SealSecret(m_dir.Path(), inner, "mTACLoginPassWord"), [] {}, false},
      {"the key file gone", good, [&] { std::remove(Path(SE_Platform::kInstallationKeyFile).c_str()); }, false},
      {"a damaged key file", good, [&] { WriteFile(SE_Platform::kInstallationKeyFile, "short"); }, false},
      {"sealed, but not four values", *SE_Platform::SealSecret(m_dir.Path(), E1("a") + "-" + E1("b"),
                                                               CSE_TACCache::kCredentialsFile),
       [] {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(SE_Platform::kInstallationKeyFile, goodKey);
    WriteFile(kCredentials, c.content);
    c.before();
    Impl()->SetTicket("");
    Impl()->SetMemberId("");
    EXPECT_EQ(cache->CheckForCacheFile("ann@example.test", "s3cret&+"), c.cached ? 0 : 1);
    EXPECT_EQ(Str(Impl()->Ticket()), c.cached ? "TGT-1-abc" : "");
    EXPECT_EQ(Str(Impl()->MemberId()), c.cached ? "m1001" : "");
    EXPECT_EQ(Exists(kCredentials), c.cached);
    if (c.cached) {
      // What stays is the sealed form, whatever form was read; it opens with this installation's key.
      const std::string now = ReadFile(kCredentials);
      EXPECT_EQ(now.substr(0, 3), SE_Platform::kSealedPrefix);
      EXPECT_EQ(SE_Platform::OpenSecret(m_dir.Path(), now, CSE_TACCache::kCredentialsFile),
                std::optional<std::string>(inner));
    }
  }
  // An older file that cannot be written back sealed (its key file cannot be read) is not kept unsealed:
  // it serves this login once and is deleted.
  std::remove(Path(SE_Platform::kInstallationKeyFile).c_str());
  ASSERT_EQ(mkdir(Path(SE_Platform::kInstallationKeyFile).c_str(), 0700), 0);
  WriteFile(kCredentials, inner);
  EXPECT_EQ(cache->CheckForCacheFile("ann@example.test", "s3cret&+"), 0);
  EXPECT_EQ(Str(Impl()->Ticket()), "TGT-1-abc");
  EXPECT_FALSE(Exists(kCredentials));
  // And new credentials are not written at all then.
  m_session->SE_SetProperty(SE::SE_TACProp::Email, CSE_SMValue(CSE_UAL_Desc8("ann@example.test")));
  m_session->SE_SetProperty(SE::SE_TACProp::Password, CSE_SMValue(CSE_UAL_Desc8("s3cret&+")));
  Impl()->SetMemberId("m1001");
  Impl()->SetTicket("TGT-1-abc");
  EXPECT_EQ(cache->CacheLoginCredentials(), SE::SE_TAC_FAIL);
  EXPECT_FALSE(Exists(kCredentials));
}

TEST_F(TACCacheTest, ReadersNeverSeeAHalfWrittenFile) {
  auto cache = Cache();
  ASSERT_TRUE(cache);
  m_session->SE_SetProperty(SE::SE_TACProp::Email, CSE_SMValue(CSE_UAL_Desc8("ann@example.test")));
  m_session->SE_SetProperty(SE::SE_TACProp::Password, CSE_SMValue(CSE_UAL_Desc8("s3cret&+")));
  Impl()->SetMemberId("m1001");
  Impl()->SetTicket("TGT-1-abc");
  ASSERT_EQ(cache->CacheLoginCredentials(), SE::SE_TAC_OK);
  // A reader that saw part of a file would take it for other credentials and delete it.
  std::atomic<int> mismatches{0};
  std::thread writer([&] {
    for (int i = 0; i < 150; ++i) EXPECT_EQ(cache->CacheLoginCredentials(), SE::SE_TAC_OK);
  });
  std::thread reader([&] {
    for (int i = 0; i < 150; ++i)
      if (cache->CheckForCacheFile("ann@example.test", "s3cret&+") != 0) ++mismatches;
  });
  writer.join();
  reader.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_TRUE(Exists(kCredentials));
}

TEST(TACLoginForm, EveryValueIsEncoded) {
  struct Case {
    const char* name;
    const char* context;
    const char* policy;
    const char* email;
    const char* password;
    const char* body;
  };
  const std::vector<Case> cases = {
      {"plain", "c", "p", "a@b.test", "pw", "context=c&policy_code=p&email_address=a%40b.test&password=pw"},
      {"plus and ampersand in the context", "c+1&x", "p", "a", "b", "context=c%2b1%26x&policy_code=p&email_address=a&password=b"},
      {"in the policy code", "c", "p&q=1+", "a", "b", "context=c&policy_code=p%26q%3d1%2b&email_address=a&password=b"},
      {"in the e-mail", "c", "p", "a+b&c@d", "b", "context=c&policy_code=p&email_address=a%2bb%26c%40d&password=b"},
      {"in the password", "c", "p", "a", "s3cret&+ =", "context=c&policy_code=p&email_address=a&password=s3cret%26%2b%20%3d"},
      {"empty values", "", "", "", "", "context=&policy_code=&email_address=&password="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSE_UAL_Desc8 body("pre:");
    EXPECT_EQ(CSE_TACLogin::BuildLoginRequestBody(c.email, c.password, c.context, c.policy, body), 0);
    EXPECT_EQ(Str(body), std::string("pre:") + c.body);
  }
}

}  // namespace
