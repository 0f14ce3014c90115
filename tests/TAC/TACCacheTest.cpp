// The account client's files: reply files with their ETag, the purge masks, the credentials file (sealed
// under the installation's key, the older unsealed form read once and written back sealed, damaged, changed
// and foreign forms, empty values, readers and writers at once) and the login form.

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <cstdio>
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
  ASSERT_EQ(cache->SetCachedData(SE::TAC_OP_BOX_LIST, "\"e-1\"", "{\"a\":1}"), SE::SE_TAC_OK);
  EXPECT_EQ(ReadFile("m1001_Tavraboxes.dat"), std::string("\x05\0\0\0\"e-1\"{\"a\":1}", 16));
  struct stat st;
  ASSERT_EQ(stat(Path("m1001_Tavraboxes.dat").c_str(), &st), 0);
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
    WriteFile("m1001_Tavraboxes.dat", c.bytes);
    CSE_UAL_Desc8 etag("<kept>"), body("<kept>");
    EXPECT_EQ(cache->GetCachedData(SE::TAC_OP_BOX_LIST, &etag, &body, 0), c.result);
    EXPECT_EQ(Str(etag), c.etag);
    EXPECT_EQ(Str(body), c.body);
  }
  // Operations without a file read and write nothing; a missing file is the open failure.
  CSE_UAL_Desc8 body;
  EXPECT_EQ(cache->SetCachedData(SE::TAC_OP_ADD_BOX, "", "x"), SE::SE_TAC_FAIL);
  EXPECT_EQ(cache->GetCachedData(SE::TAC_OP_LOGIN, nullptr, &body, 0), SE::SE_TAC_FAIL);
  EXPECT_TRUE(SE::SE_Failed(cache->GetCachedData(SE::TAC_OP_MASTER_LIST, nullptr, &body, 0)));
  // Nothing but the files themselves is left in the directory (no temporary files).
  for (const std::string& name : DirEntries(m_dir.Path())) EXPECT_EQ(name.find(".dat."), std::string::npos) << name;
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
