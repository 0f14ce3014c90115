// Settings: the one place where values that must not be built into the code are read (service host names,
// fixed keys, default passwords, the extra CA file for HTTPS).
//
// A key's value is, in this order: a value set in code (tests, engine start), the value in the optional
// settings file "TPEK.ini" (section "Engine.Settings", read from the working directory), or the key's
// built-in default. Every key the engine reads is listed with its default in Settings.cpp. Values may be
// secrets: they are never logged. The file is read once and read again only when it has changed (each
// look-up compares the file's identity and times with those of the copy read last).
#pragma once

#include <cstdint>

#include "UAL/Desc.h"

namespace SE_UAL {

// Keys of the settings the engine reads.
namespace SE_SettingKey {
// Extra CA certificate file trusted for HTTPS besides the system store (empty: the system store only).
constexpr const char* HttpCaFile = "http.ca_file";
// Host names (optionally with ":port") of the services named in the built-in configuration table.
constexpr const char* AnalyticsHost = "service.analytics_host";
constexpr const char* ServicesHost = "service.services_host";
constexpr const char* AccountsHost = "service.accounts_host";
constexpr const char* LookupHost = "service.lookup_host";
constexpr const char* RelayHost = "service.relay_host";
constexpr const char* NatTraversalHost = "service.nat_traversal_host";
constexpr const char* GuideSearchHost = "service.guide_search_host";
constexpr const char* ServiceBusHost = "service.service_bus_host";
constexpr const char* StoreHost = "service.store_host";
// Host names (optionally with ":port") the account session falls back to when the configuration names no
// account login or services resource: a secure accounts endpoint (HTTPS) and a services endpoint (HTTP).
constexpr const char* AccountsTestHost = "service.accounts_test_host";
constexpr const char* ServicesTestHost = "service.services_test_host";
// Base address of the configuration server ("http://host[:port]"), to which the player appends the
// configuration path.
constexpr const char* ConfigServer = "service.config_server";
// Host (optionally with ":port") of the address-echo service that tells the client its public address.
constexpr const char* WanEchoHost = "service.wan_echo_host";
// Product and theme identifiers of the store page that the built-in table names.
constexpr const char* StoreProductId = "service.store_product_id";
constexpr const char* StoreThemeId = "service.store_theme_id";
// The fixed 128-bit client key (32 hexadecimal digits, the key's 16 bytes in order; TEA reads them as four
// little-endian words). The device control protocol's fixed-key mode, the "E1:" text encoding and the
// remote-control packages all use it, and the device must hold the same value.
constexpr const char* ClientKey = "protocol.client_key";
// The four rotation multiples of the session-key derivation, as "a1,a0,b1,b0" (rotation of A when the
// schedule bit is 1, of A when it is 0, of B when it is 1, of B when it is 0). The device must hold the same.
constexpr const char* KeyRotation = "protocol.key_rotation";
// Total time-out in milliseconds of one remote-definition download (the list, a key map or a package);
// 0 or a negative value: none. A transfer that stalls past it ends the download cycle as failed.
constexpr const char* RemoteDownloadTimeoutMs = "remote.download_timeout_ms";
// Milliseconds a device session waits, once its stream connection has failed, closed or gone quiet, for
// the stream to recover before it ends the session (the stall timer; 60000 by default, as the device
// protocol has it). Tests of a stream the device ends shorten it.
constexpr const char* StreamStallMs = "device.stream_stall_ms";
// The password a device session opens with until the player sets one (property 207). Empty by default:
// no password is built in.
constexpr const char* DevicePassword = "device.default_password";
// The second text of a device's two user accounts before the device has reported its own (14 characters:
// letters, digits and one symbol).
constexpr const char* AccountSecondText = "device.account_second_text";
// The most connections one client address may hold open on a local HTTP server at a time (decimal, at
// least 1). A new connection beyond it takes the place of that address's quietest connection that is idle
// or whose reply waits for its client to take bytes, which is closed; when each of them has an owner at
// work on a request, the new one is closed as soon as it is accepted.
constexpr const char* HttpServerMaxConnectionsPerClient = "http_server.max_connections_per_client";
// Milliseconds a local HTTP server connection may stay without a request in progress (none queued or
// being answered; the bytes of an incomplete request do not count) before the server closes it (decimal,
// at least 1).
constexpr const char* HttpServerIdleTimeoutMs = "http_server.idle_timeout_ms";
// The most connections a local HTTP server holds open at a time, all clients together (decimal, at least
// 1). A new connection beyond it takes the place of the quietest connection that is idle or whose reply
// waits for its client, which is closed; when every connection has an owner at work on a request, the
// new one is closed as soon as it is accepted.
constexpr const char* HttpServerMaxConnections = "http_server.max_connections";
// Milliseconds a reply of a local HTTP server may wait for its client to take any of its bytes before the
// server ends that connection (decimal, at least 1). A client that reads slowly but steadily is not cut.
constexpr const char* HttpServerSendTimeoutMs = "http_server.send_timeout_ms";
}  // namespace SE_SettingKey

class SE_Settings {
 public:
  // Name of the optional settings file and of the section that holds these settings.
  static constexpr const char* kFileName = "TPEK.ini";
  static constexpr const char* kSection = "Engine.Settings";

  // The value of key (see above); an unknown key gives an empty text.
  static CSE_UAL_Desc8 Get(const char* key);
  // The value read as a decimal integer; def when it is empty.
  static int32_t GetInt(const char* key, int32_t def);
  // Sets a value in code; it wins over the file and the default until cleared.
  static void Set(const char* key, const char* value);
  static void Clear(const char* key);
  static void ClearAll();
  // The built-in default of key, or null for an unknown key.
  static const char* Default(const char* key);

  // The fixed client key as its 16 bytes. False (and key zeroed) when the setting is not 32 hex digits.
  static bool GetClientKey(uint8_t key[16]);
  // The four rotation multiples of the session-key derivation. False (and all zero) when the setting is not
  // four comma-separated numbers.
  static bool GetKeyRotation(uint32_t mult[4]);
};

}  // namespace SE_UAL
