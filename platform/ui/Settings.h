// Values of the view layer that are not built into the code: the screen, the folders, the facts the device
// reports, the network route the reachability stand-in answers, the analytics keys.
//
// They are plain values that the application sets at start (it takes them from its own settings file) and
// tests set in code; the view layer never reads a file or the environment for them, except where a value
// left empty says so (the machine model from uname, the languages from the locale). Current() gives a
// copy; Set() replaces them all; Reset() returns to the defaults. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace PL {

struct Settings {
  // The main screen's bounds in portrait, in points, and its scale (points to pixels).
  double screenWidth = 320;
  double screenHeight = 480;
  double screenScale = 1;
  // The application's documents folder (data directory) and its resource folder (the bundle).
  std::string documentsDirectory;
  std::string resourceDirectory;
  // Device facts. An empty machine model is uname's machine name; an empty system version is the
  // kernel release's leading numbers.
  std::string machineModel;
  std::string systemName = "Linux";
  std::string systemVersion;
  int32_t userInterfaceIdiom = 0;  // 0 phone, 1 tablet
  // The network interface whose hardware address and IPv4 address stand for the device's Wi-Fi
  // interface; empty: the first interface (by name) that is up, not loopback, and has a hardware address.
  std::string primaryInterface;
  // The device's name as the user calls it; empty: the host name.
  std::string deviceName;
  // The device's unique identifier text; empty: computed (DeviceInfo::UniqueIdentifier).
  std::string uniqueIdentifier;
  // The route the reachability stand-in reports: 0 none, 1 Wi-Fi, 2 cellular. It never probes the network.
  int32_t reachabilityRoute = 1;
  // The host whose reachability the application watches, and the numeric IPv4 address it checks the
  // route with (never contacted).
  std::string reachabilityHost = "www.example.invalid";
  std::string routeCheckAddress = "192.0.2.1";
  // The address fetched (its answer dropped) to wake a cellular data connection up before a device
  // connection; empty: nothing is fetched.
  std::string networkWakeUpUrl;
  // The answer of the GL ES 2 context probe.
  bool glES2Available = true;
  // Keys of the usage-analytics and crash-report stand-ins (which never send).
  std::string analyticsKey = "TPMANALYTICSKEY00000";
  std::string crashReporterAppId = "000000000000000000000000";
  std::string crashReporterKey = "tpmcrashreporterkey000000000";
  std::string crashReporterSecret = "00000000000000000000000000000000";
  // Page addresses the application shows until the configuration service names its own (help, firmware
  // download, upgrade page and account site without scheme, privacy page, product site without scheme).
  std::string helpUrl = "http://help.tavrabox.invalid/phone";
  std::string fwUpdateUrl = "http://download.tavrabox.invalid/";
  std::string legacyBoxUpdateUrl = "www.tavrabox.invalid/upgrade";
  std::string privacyPolicyUrl = "http://www.tavrabox.invalid/";
  std::string tacCreateUrl = "accounts.tavrabox.invalid";
  std::string tavraBoxUrl = "www.tavrabox.invalid";
  // The store's review page of the application (the rating prompt's "rate" answer opens it).
  std::string storeReviewUrl = "http://store.tavrabox.invalid/review?id=000000000";
  // The service identifiers the account login sends: its context and its policy code.
  std::string tacLoginContext = "RZHTTRFAC";
  std::string tacLoginPolicyCode = "NTYLUY";
  // Preferred languages, comma-separated ("ko,en"); empty: the locale's language (LC_ALL, LC_MESSAGES,
  // LANG), or "en".
  std::string appleLanguages;
  // Iteration counts of the stream-key routine's two derivations (the IV's salted SHA-1 derivation and
  // the key's PBKDF2); the device's encryptor must use the same values.
  int32_t streamKeyIvIterations = 2048;
  int32_t streamKeyIterations = 4096;
  // Animations and transitions complete on the next turn of the main loop instead of after their duration.
  bool instantAnimations = false;
  // The height in points of an on-screen keyboard that comes up with text editing. 0 (this platform's): there
  // is none, text is typed on a physical keyboard, so no keyboard notification is posted and nothing moves
  // out of a keyboard's way (a test sets a phone's height to run a screen's rule for one).
  double onScreenKeyboardHeight = 0;

  static Settings Current();
  static void Set(const Settings& s);
  // Changes some values in place: Update([](Settings& s) { s.screenHeight = 568; }). The change runs under
  // the settings' lock and must not call Settings itself.
  static void Update(const std::function<void(Settings&)>& change);
  static void Reset();
};

}  // namespace PL
