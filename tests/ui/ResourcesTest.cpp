// The bundle (resources, "Info", string table, layout lists, pictures), user defaults, device facts,
// reachability, the GL probe and the analytics stand-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "UiFixture.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/DeviceInfo.h"
#include "platform/ui/FileManager.h"
#include "platform/ui/GLContextProbe.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Reachability.h"
#include "platform/ui/Results.h"

namespace PL_Test {
namespace {

using PL::Bundle;
using PL::Ref;

// Checks the services that answer from the resource directory, the documents directory and the
// process-wide PL::Settings. A test writes small files or updates a setting and then asks the
// service; the answer must follow the change without any reload call. Pictures are made of header
// bytes only, so they have a size but no pixel data. Work queued for the main loop, such as
// reachability reports, runs when a test calls Turn. Several tests count on a fresh start from the
// UiTest fixture, for example no defaults file and no recorded analytics calls.
std::string PngOf(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  s += std::string("\0\0\0\x0d", 4) + "IHDR";
  // The most significant byte goes first, so 600 (0x258) is stored as 00 00 02 58.
  for (uint32_t v : {w, h})
    for (int k = 3; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xff);
  return s + std::string("\x08\x06\0\0\0", 5);
}

class ResourcesTest : public UiTest {};

TEST_F(ResourcesTest, BundlePathsInfoAndStrings) {
  WriteResource("Info.plist", R"({"CFBundleVersion": "3.10", "CFBundleIdentifier": "com.example.tavra"})");
  WriteResource("Localizable.strings", "OKText = OK\nAppDelegateReminderAlertTitle = Reminder\n");
  WriteResource("DefaultConfig.dat", "cfg");
  WriteResource("Size.plist", R"({"UIController": {"AnimationDurationForFadeIn": 0.5}})");
  Bundle& b = Bundle::Main();
  EXPECT_EQ(b.ResourcePath(), m_resources.Path());
  EXPECT_EQ(b.Path("DefaultConfig", "dat"), Resource("DefaultConfig.dat"));
  // An empty path means that there is no such file, so Path tests for existence as well as joining
  // the names.
  EXPECT_EQ(b.Path("Missing", "dat"), "");
  EXPECT_EQ(b.InfoString("CFBundleVersion"), "3.10");
  EXPECT_EQ(b.Identifier(), "com.example.tavra");
  EXPECT_TRUE(b.InfoValue("Missing").IsNull());
  EXPECT_EQ(b.LocalizedString("OKText"), "OK");
  // A missing key comes back as its own text, so a caller has something to show.
  EXPECT_EQ(b.LocalizedString("NoSuchKey"), "NoSuchKey");
  PL::Value size;
  ASSERT_EQ(b.PropertyList("Size", &size), PL::kOK);
  EXPECT_EQ(size.Find("UIController")->Find("AnimationDurationForFadeIn")->AsReal(), 0.5);
  EXPECT_EQ(b.PropertyList("Size_iPad", &size), PL::kErrNotFound);
}

TEST_F(ResourcesTest, UnsafeResourceNamesNameNoFile) {
  WriteResource("x.dat", "x");
  // This file does exist. Where the two temporary directories share a parent, the first name below
  // leads to it, so the empty path has to come from the refusal of the name and not from a missing
  // file.
  std::ofstream(m_docs.File("secret.dat")) << "s";
  // The length of 3 keeps the zero byte inside the name. Treated as a C string it would end after
  // "x", and x.dat exists, so the name must be checked over its full length.
  for (const std::string& name : {std::string("../") + std::filesystem::path(m_docs.Path()).filename().string() + "/secret",
                                   std::string(".."), std::string("."), std::string("a/b"), std::string("a\\b"),
                                   std::string("x\0y", 3), std::string()}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Bundle::Main().Path(name, "dat"), "");
    EXPECT_FALSE(PL::Image::Named(name));
  }
  // The extension is held to the same rule as the name, since it too becomes part of the path.
  EXPECT_EQ(Bundle::Main().Path("x", "../x.dat"), "");
  // The plain pair still resolves, which shows that the refusals above were not caused by a
  // missing resource.
  EXPECT_EQ(Bundle::Main().Path("x", "dat"), Resource("x.dat"));
}

// One broken line costs the whole table: OKText has a good line of its own, yet its key is given
// back. That is also the answer for an unknown key, so StringTableResult is what tells the two
// cases apart.
TEST_F(ResourcesTest, AMalformedStringTableGivesEveryKeyBack) {
  WriteResource("Localizable.strings", "OKText = OK\nbroken line\n");
  EXPECT_EQ(Bundle::Main().LocalizedString("OKText"), "OKText");
  EXPECT_EQ(Bundle::Main().StringTableResult(), PL::kErrMalformed);
  WriteResource("Size.plist", "{\"a\": ");
  PL::Value v;
  EXPECT_EQ(Bundle::Main().PropertyList("Size", &v), PL::kErrMalformed);
}

TEST_F(ResourcesTest, TheBundleFollowsTheResourceSetting) {
  WriteResource("Localizable.strings", "K = first\n");
  EXPECT_EQ(Bundle::Main().LocalizedString("K"), "first");
  SE_Test::TempDir other;
  std::ofstream(other.File("Localizable.strings")) << "K = second\n";
  // The look-up before this change matters: the strings of the first directory have already been
  // used, and they must not be served again once the setting names another one. The second
  // directory has to live until the last look-up.
  PL::Settings::Update([&](PL::Settings& s) { s.resourceDirectory = other.Path(); });
  EXPECT_EQ(Bundle::Main().LocalizedString("K"), "second");
}

TEST_F(ResourcesTest, ImagesByNameWithSizeScaleAndHook) {
  WriteResource("spinner.png", PngOf(25, 25));
  WriteResource("custom_alert_view_bkgrnd.png", PngOf(300, 200));
  WriteResource("custom_alert_view_bkgrnd@2x.png", PngOf(600, 400));
  WriteResource("notapng.png", "GIF89a");
  Ref<PL::Image> i = PL::Image::Named("spinner.png");
  ASSERT_TRUE(i);
  EXPECT_EQ(i->Name(), "spinner.png");
  EXPECT_EQ(i->GetSize(), (PL::Size{25, 25}));
  EXPECT_EQ(PL::Image::Named("spinner")->FilePath(), Resource("spinner.png"));  // ".png" by default
  EXPECT_FALSE(PL::Image::Named("missing.png"));
  // A file without a readable PNG header still gives an image, of size 0 x 0; only a missing file
  // gives none.
  EXPECT_EQ(PL::Image::Named("notapng.png")->GetSize(), (PL::Size{0, 0}));
  // On a double-density screen the @2x file is preferred and counts in points.
  PL::Settings::Update([](PL::Settings& s) { s.screenScale = 2; });
  Ref<PL::Image> bg = PL::Image::Named("custom_alert_view_bkgrnd.png");
  EXPECT_EQ(bg->FilePath(), Resource("custom_alert_view_bkgrnd@2x.png"));
  // The file holds 600 x 400 pixels, and at scale 2 that makes 300 x 200 points, the size of the
  // plain picture. Layout code therefore sees the same size on both kinds of screen.
  EXPECT_EQ(bg->GetSize(), (PL::Size{300, 200}));
  EXPECT_EQ(bg->Scale(), 2);
  // The hook rewrites names before the look-up; the image keeps the rewritten name.
  WriteResource("spinner-568h@2x.png", PngOf(50, 50));
  // The hook's answer names an @2x file directly, and that file's 50 x 50 pixels still count as 25
  // x 25 points.
  PL::Image::SetNameHook([](const std::string& n) { return n == "spinner.png" ? std::string("spinner-568h@2x.png") : n; });
  Ref<PL::Image> tall = PL::Image::Named("spinner.png");
  EXPECT_EQ(tall->Name(), "spinner-568h@2x.png");
  EXPECT_EQ(tall->GetSize(), (PL::Size{25, 25}));
  // Scaling keeps the name and gives the new size; pixels are resampled when present.
  Ref<PL::Image> small = bg->ScaledTo({150, 100});
  EXPECT_EQ(small->Name(), bg->Name());
  EXPECT_EQ(small->GetSize(), (PL::Size{150, 100}));
  // Four pixels of 4 bytes each make the 16 bytes that Create expects. Each pixel repeats one
  // number, so the result of the scaling shows which pixel it came from.
  Ref<PL::Image> px = PL::Image::Create({2, 2}, 1, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4});
  ASSERT_TRUE(px);
  // Shrinking takes the first pixel as it is; it does not average the four.
  EXPECT_EQ(px->ScaledTo({1, 1})->Pixels(), (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_FALSE(PL::Image::Create({2, 2}, 1, {1, 2, 3}));  // wrong pixel count
}

TEST_F(ResourcesTest, UserDefaultsAreWrittenBySynchronizeAndReadAgain) {
  PL::UserDefaults& d = PL::UserDefaults::Standard();
  // A missing file is an ordinary start: the result says so, and the defaults are empty but
  // usable.
  EXPECT_EQ(d.LoadResult(), PL::kErrNotFound);
  EXPECT_FALSE(d.Bool("KDontShowHDMINag"));
  d.SetBool("KDontShowHDMINag", true);
  d.SetInteger("mViewCenterY", -120);
  d.SetString("name", "Caf\xc3\xa9");
  d.SetStringArray("list", {"a", "b"});
  EXPECT_FALSE(PL::FileManager::Exists(Doc(PL::UserDefaults::kFileName)));  // nothing written before synchronize
  ASSERT_TRUE(d.Synchronize());
  struct stat st {};
  ASSERT_EQ(::stat(Doc(PL::UserDefaults::kFileName).c_str(), &st), 0);
  // Only the owner may read or write the file. The mask removes the file type bits that st_mode
  // also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // From here Standard() has to read the file again, so the checks below test what was written and
  // not what was in memory. The test takes a new reference and does not touch d any more.
  PL::UserDefaults::ResetStandard();
  PL::UserDefaults& again = PL::UserDefaults::Standard();
  EXPECT_EQ(again.LoadResult(), PL::kOK);
  EXPECT_TRUE(again.Bool("KDontShowHDMINag"));
  EXPECT_EQ(again.Integer("mViewCenterY"), -120);
  EXPECT_EQ(again.String("name"), "Caf\xc3\xa9");
  EXPECT_EQ(again.StringArray("list"), (std::vector<std::string>{"a", "b"}));
  // A missing number reads as 0, just like a stored 0, while a missing string is an empty
  // optional.
  EXPECT_EQ(again.Integer("missing"), 0);
  EXPECT_FALSE(again.String("missing"));
  again.Remove("name");
  EXPECT_FALSE(again.Contains("name"));
}

TEST_F(ResourcesTest, AGarbageDefaultsFileLeavesTheDefaultsEmpty) {
  // The second text stops after four bytes, and the third needs its explicit length of 7 because a
  // plain literal would lose the final zero byte.
  for (const std::string& bytes : {std::string("garbage"), std::string("PLKA"), std::string("PLKA\x01\x07\x00", 7)}) {
    SCOPED_TRACE(bytes);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the next line reads the file. Truncation removes the good file that the previous round left.
    std::ofstream(Doc(PL::UserDefaults::kFileName), std::ios::binary | std::ios::trunc) << bytes;
    PL::UserDefaults d(Doc(PL::UserDefaults::kFileName));
    EXPECT_EQ(d.LoadResult(), PL::kErrMalformed);
    EXPECT_FALSE(d.Contains("anything"));
    d.SetInteger("k", 1);
    EXPECT_TRUE(d.Synchronize());  // the next write replaces the bad file
    // A second object has to load the file itself, so this proves that the value reached the disk.
    PL::UserDefaults back(Doc(PL::UserDefaults::kFileName));
    EXPECT_EQ(back.Integer("k"), 1);
  }
}

TEST_F(ResourcesTest, PreferredLanguagesFromTheSettingOrTheLocale) {
  const char* savedAll = std::getenv("LC_ALL");
  const char* savedMessages = std::getenv("LC_MESSAGES");
  const char* savedLang = std::getenv("LANG");
  // The values are copied before the first setenv, because a later change of the environment may
  // invalidate what getenv returned. The pointers themselves are only tested for null afterwards,
  // to tell an unset variable from an empty one.
  const std::string keepAll = savedAll ? savedAll : "", keepMessages = savedMessages ? savedMessages : "",
                    keepLang = savedLang ? savedLang : "";
  struct Case {
    std::string setting;
    const char* lcAll;
    const char* lang;
    std::vector<std::string> languages;
  };
  // The setting comes first, then LC_ALL, then LANG. From a locale only the language part is kept,
  // in lower case: KO_KR gives ko and de_DE@euro gives de. The C locale or no locale at all gives
  // en. A setting of " , " names no language and counts as not set. LC_MESSAGES is cleared for the
  // whole table, since it ranks above LANG in POSIX and could change the answers.
  const Case cases[] = {
      {"ko, en", nullptr, "ja_JP.UTF-8", {"ko", "en"}},
      {"", nullptr, "ja_JP.UTF-8", {"ja"}},
      {"", "KO_KR", "en_US", {"ko"}},
      {"", nullptr, "C.UTF-8", {"en"}},
      {"", nullptr, nullptr, {"en"}},
      {" , ", nullptr, "de_DE@euro", {"de"}},
  };
  ::unsetenv("LC_MESSAGES");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting + "/" + (c.lang ? c.lang : "-"));
    PL::Settings::Update([&](PL::Settings& s) { s.appleLanguages = c.setting; });
    c.lcAll ? ::setenv("LC_ALL", c.lcAll, 1) : ::unsetenv("LC_ALL");
    c.lang ? ::setenv("LANG", c.lang, 1) : ::unsetenv("LANG");
    // Nothing is reset between rows, so the list must be worked out anew on each request.
    EXPECT_EQ(PL::UserDefaults::Standard().StringArray(PL::UserDefaults::kLanguagesKey), c.languages);
  }
  // A value the application set wins.
  PL::UserDefaults::Standard().SetStringArray(PL::UserDefaults::kLanguagesKey, {"fr"});
  EXPECT_EQ(PL::UserDefaults::Standard().StringArray(PL::UserDefaults::kLanguagesKey), std::vector<std::string>{"fr"});
  // The environment belongs to the whole process, so later tests would see the changes. The checks
  // above are EXPECT and not ASSERT, so a failed one does not skip the restoring.
  const auto restore = [](const char* name, const std::string& v, bool had) {
    had ? ::setenv(name, v.c_str(), 1) : ::unsetenv(name);
  };
  restore("LC_ALL", keepAll, savedAll != nullptr);
  restore("LC_MESSAGES", keepMessages, savedMessages != nullptr);
  restore("LANG", keepLang, savedLang != nullptr);
}

TEST_F(ResourcesTest, DeviceFacts) {
  EXPECT_FALSE(PL::DeviceInfo::Machine().empty());  // uname's machine
  PL::Settings::Update([](PL::Settings& s) {
    s.machineModel = "iPhone5,2";
    s.systemVersion = "6.1";
    s.userInterfaceIdiom = PL::DeviceInfo::kIdiomTablet;
  });
  EXPECT_EQ(PL::DeviceInfo::Machine(), "iPhone5,2");
  EXPECT_EQ(PL::DeviceInfo::SystemVersion(), "6.1");
  EXPECT_EQ(PL::DeviceInfo::SystemName(), "Linux");
  EXPECT_EQ(PL::DeviceInfo::UserInterfaceIdiom(), PL::DeviceInfo::kIdiomTablet);
  // Without the setting the version comes from the system, and it must be digits and dots only: a
  // text such as 6.1.0-generic would fail the check below.
  PL::Settings::Update([](PL::Settings& s) { s.systemVersion.clear(); });
  const std::string v = PL::DeviceInfo::SystemVersion();
  EXPECT_FALSE(v.empty());
  EXPECT_EQ(v.find_first_not_of("0123456789."), std::string::npos);
}

TEST_F(ResourcesTest, UniqueIdentifierIsTheMd5OfTheMacTextAndTheBundleIdentifier) {
  struct Case {
    std::string mac, bundle, id;
  };
  // The first two ids are the well-known MD5 values of the empty text and of "abc", so nothing is
  // added around the bundle identifier when the address text is empty.
  const Case cases[] = {
      {"", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"AABBCCDDEEFF", "com.example.tavra", "bdf12fd64b8eece8e2b1eb20d3ee9c5a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac + c.bundle);
    EXPECT_EQ(PL::DeviceInfo::UniqueIdentifierFor(c.mac, c.bundle), c.id);
  }
  WriteResource("Info.plist", R"({"CFBundleIdentifier": "com.example.tavra"})");
  // The hardware address differs between machines, so the expected id is put together from the
  // same parts and not written as a constant.
  const std::string computed = PL::DeviceInfo::UniqueIdentifier();
  EXPECT_EQ(computed, PL::DeviceInfo::UniqueIdentifierFor(
                          PL::DeviceInfo::MacAddressText(PL::NetworkInterfaces::PrimaryInterface()), "com.example.tavra"));
  // An id from the settings is returned as it stands, without hashing.
  PL::Settings::Update([](PL::Settings& s) { s.uniqueIdentifier = "0123456789abcdef0123456789abcdef"; });
  EXPECT_EQ(PL::DeviceInfo::UniqueIdentifier(), "0123456789abcdef0123456789abcdef");
}

TEST_F(ResourcesTest, InterfaceAddresses) {
  EXPECT_EQ(PL::NetworkInterfaces::IPv4Address("lo"), "127.0.0.1");
  EXPECT_FALSE(PL::NetworkInterfaces::IPv4Address("no-such-interface0"));
  EXPECT_EQ(PL::DeviceInfo::MacAddressText("lo"), "");  // loopback has no hardware address
  const std::string primary = PL::NetworkInterfaces::PrimaryInterface();
  // A machine, for example a container, may have no interface besides loopback, so the format is
  // checked only when one was found.
  if (!primary.empty()) {
    const std::string mac = PL::DeviceInfo::MacAddressText(primary);
    // Six address bytes give twelve upper-case hex digits, with no separators.
    EXPECT_EQ(mac.size(), 12u);
    EXPECT_EQ(mac.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  }
  PL::Settings::Update([](PL::Settings& s) { s.primaryInterface = "lo"; });
  EXPECT_EQ(PL::NetworkInterfaces::PrimaryInterface(), "lo");
}

TEST_F(ResourcesTest, ReachabilityAnswersTheRouteSettingAndNotifiesOnTheMainLoop) {
  EXPECT_FALSE(PL::Reachability::ForHostName(""));
  Ref<PL::Reachability> r = PL::Reachability::ForHostName(PL::Settings::Current().reachabilityHost);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->CurrentStatus(), PL::Reachability::kReachableViaWiFi);
  int reports = 0;
  PL::Reachability* sender = nullptr;
  // Only the address of this variable is used, as the key under which the observer is added and
  // removed, so it needs no value.
  int owner;
  PL::NotificationCenter::Default().AddObserver(&owner, PL::Reachability::kChangedNotification, [&](const PL::Notification& n) {
    ++reports;
    sender = dynamic_cast<PL::Reachability*>(n.object.Get());
  });
  EXPECT_TRUE(r->StartNotifier());
  EXPECT_EQ(reports, 0);  // the first report comes on the main loop
  Turn();
  EXPECT_EQ(reports, 1);
  // The pointer holds no reference, so it is compared here, while r still keeps the watcher alive.
  EXPECT_EQ(sender, r.Get());
  // The change is reported in the same way as the first status: it is queued, and the observer
  // runs in the following Turn.
  PL::Reachability::SetRoute(PL::Reachability::kReachableViaCellular);
  Turn();
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(r->CurrentStatus(), PL::Reachability::kReachableViaCellular);
  // A released watcher is not notified any more.
  r.Reset();
  PL::Reachability::SetRoute(PL::Reachability::kNotReachable);
  Turn();
  EXPECT_EQ(reports, 2);
  // The observer refers to local variables of this test, so it must be gone before they are.
  PL::NotificationCenter::Default().RemoveObserver(&owner);
}

// A program that ends while the main loop still holds the last reference to a started watcher (its first
// report, a change report, or a timer's callback not yet run) exits cleanly: releasing that watcher would
// take it off the list of started watchers, which the program's end may already have destroyed. Each case
// runs in a child process of its own, whose main loop was made before the list, so that the list goes first
// at exit; an AddressSanitizer build reports a use of the freed list there and the child fails.
TEST_F(ResourcesTest, ProgramEndsWithReachabilityWorkQueuedOnTheMainLoop) {
  // In this style the child starts the test program afresh and runs this test alone, so objects
  // made by earlier tests do not affect the order of destruction.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  enum class Held { FirstReport, ChangeReport, Timer };
  const struct {
    const char* name;
    Held held;
  } cases[] = {{"first report", Held::FirstReport}, {"change report", Held::ChangeReport}, {"timer", Held::Timer}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The codes 2, 3 and 4 tell which step of the preparation failed. Those exits use _Exit, which
    // runs no destructors; only the final std::exit goes through the destruction under test.
    EXPECT_EXIT(
        {
          RunLoop& loop = Loop();
          Ref<PL::Reachability> r = PL::Reachability::ForHostName("host.invalid");
          if (!r || !r->StartNotifier()) std::_Exit(2);
          if (c.held == Held::ChangeReport) {
            // The first report has to run here, otherwise it would still be queued and the case
            // would not depend on the change report alone. A turn that ran nothing means that the
            // preparation failed.
            if (Turn() == 0) std::_Exit(3);
            PL::Reachability::SetRoute(PL::Reachability::kReachableViaCellular);
          } else if (c.held == Held::Timer) {
            if (Turn() == 0) std::_Exit(3);
            // The timer's callback keeps a copy of r, which becomes the last reference after the
            // Reset below. An hour is far longer than the child lives, so the callback never runs.
            if (loop.AddTimer(std::chrono::hours(1), {}, [r](RunLoop::TimerId) {}) == 0) std::_Exit(4);
          }
          r.Reset();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(ResourcesTest, ReachabilityFlagsForAnAddress) {
  struct Case {
    std::string address;
    int32_t route;
    bool readable, reachable, cellular;
  };
  // Only IPv4 text can be read, so "::1" gives no flags at all. Route 1 means reachable and route
  // 2 reachable over cellular; 0 and the unknown 7 give flags with both parts false. Loopback
  // follows the route like other addresses.
  const Case cases[] = {
      {"192.0.2.1", 1, true, true, false},   {"192.0.2.1", 2, true, true, true},  {"192.0.2.1", 0, true, false, false},
      {"127.0.0.1", 2, true, true, true},    {"not an address", 1, false, false, false},
      {"", 1, false, false, false},          {"::1", 1, false, false, false},     {"192.0.2.1", 7, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " " + std::to_string(c.route));
    PL::Settings::Update([&](PL::Settings& s) { s.reachabilityRoute = c.route; });
    const auto f = PL::Reachability::FlagsForAddress(c.address);
    // This must stop the test on a mismatch, because the lines below read the flags. For
    // unreadable addresses the last two columns are not looked at.
    ASSERT_EQ(f.has_value(), c.readable);
    if (!f) continue;
    EXPECT_EQ(f->reachable, c.reachable);
    EXPECT_EQ(f->cellular, c.cellular);
  }
}

TEST_F(ResourcesTest, GLProbeAndAnalyticsStandIns) {
  EXPECT_TRUE(PL::GLContextProbe::CanCreate(2));
  EXPECT_TRUE(PL::GLContextProbe::CanCreate(1));
  EXPECT_FALSE(PL::GLContextProbe::CanCreate(3));
  // Version 2 depends on this setting, while version 3 was already refused with the setting at its
  // start value.
  PL::Settings::Update([](PL::Settings& s) { s.glES2Available = false; });
  EXPECT_FALSE(PL::GLContextProbe::CanCreate(2));

  const PL::Settings s = PL::Settings::Current();
  PL::AnalyticsClient::StartSession(s.analyticsKey);
  PL::AnalyticsClient::SetSessionReportsOnClose(false);
  PL::AnalyticsClient::LogEvent("Tavra Player App Started");
  // The last argument marks the event as timed and is recorded as the call's flag, checked below.
  PL::AnalyticsClient::LogEvent("Streaming Session Timed Event", {{"FID", "00ff"}}, true);
  PL::AnalyticsClient::EndTimedEvent("Streaming Session Timed Event", {{"FID", "00ff"}});
  PL::AnalyticsClient::LogError("err", "00ff", "exception");
  const auto calls = PL::AnalyticsClient::Calls();
  // The list is indexed up to 5 below, so a shorter one must end the test here. Exactly six also
  // means that calls from earlier tests are not in it.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].method, "StartSession");
  EXPECT_EQ(calls[0].name, s.analyticsKey);
  EXPECT_EQ(calls[1].method, "SetSessionReportsOnClose");
  EXPECT_FALSE(calls[1].flag);
  EXPECT_EQ(calls[2].name, "Tavra Player App Started");
  EXPECT_TRUE(calls[3].flag);
  EXPECT_EQ(calls[3].parameters.at("FID"), "00ff");
  EXPECT_EQ(calls[4].method, "EndTimedEvent");
  EXPECT_EQ(calls[5].message, "00ff");
  EXPECT_EQ(calls[5].exception, "exception");

  EXPECT_FALSE(PL::CrashReporter::IsStarted());
  PL::CrashReporter::Start(s.crashReporterAppId, s.crashReporterKey, s.crashReporterSecret);
  EXPECT_TRUE(PL::CrashReporter::IsStarted());
  EXPECT_EQ(PL::CrashReporter::AppId(), s.crashReporterAppId);
  EXPECT_EQ(PL::CrashReporter::Key(), s.crashReporterKey);
  // The id and the key can be read back, but for the secret the test asks only whether one was
  // given.
  EXPECT_TRUE(PL::CrashReporter::SecretGiven());
}

}  // namespace
}  // namespace PL_Test
