// The configuration service: where every engine component reads its service URLs, table names, switches
// and limits.
//
// One service exists per engine context (Engine/EngineContext.h: its GetConfigService makes and hands out
// the service in the context's slot; the outermost callers ask the default context's). It downloads one
// JSON document per product, application version and phone from the configuration server, keeps the body
// of the last good reply in a cache file in its cache directory, parses it into named sets of named
// resources, and answers look-ups by set name, resource name and attribute name. A resource is nothing but
// its attributes; by convention "name", "content" (the value or URL template) and "type" ("get", "put",
// "post", "delete" or "string").
//
// Document grammar: {"config": {"version": "<application version>", "set": [<set>...] | <set>}} with
// <set> = {"name": "...", "r": [<resource>...] | <resource>} and <resource> an object whose members
// become its attributes in member order (a string's text as written between its quotes, a number's
// literal text, an empty value for objects, arrays, true, false and null).
//
// The static look-ups (GetResourceInfo, GetURLInfo, GetAppleHttpResValue) answer from the built-in
// default table (Config/DefaultConfig.h) when they are given no service. Given a service that is not
// initialised yet, GetResourceInfo succeeds and leaves the caller's output as it was (callers fill their
// default first) and GetURLInfo fails.
//
// Threads: the look-ups, InitConfigs, ReInitConfigs, purge and unregistering run on the caller's
// thread; a cache load notifies inside the caller's InitConfigs / ReInitConfigs; download results are
// notified on the HTTP connection's thread. Notifiers are called with none of the service's locks held: from
// inside the call they may unregister themselves or start the next load. Unregistering from another
// thread waits until a notification running elsewhere has returned, so the notifier may go afterwards.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "UAL/Desc.h"

// Operations whose progress the service reports.
enum _CONFIGOPCODE_E_ : int32_t {
  CONFIG_OP_INIT = 0,            // the initial load (InitConfigs)
  CONFIG_OP_INIT_REFRESH = 1,    // the download that follows InitConfigs after a cache load
  CONFIG_OP_REINIT = 2,          // a reload (ReInitConfigs)
  CONFIG_OP_REINIT_REFRESH = 3,  // the download that follows ReInitConfigs after a cache load
  CONFIG_OP_NONE = 4,
};

// What notifiers are told.
enum _CONFIGERRORCODE_E_ : int32_t {
  CONFIG_ERR_LOADED = 1,   // loaded, or the download finished
  CONFIG_ERR_FAILED = 2,   // failed
  CONFIG_ERR_CHANGED = 4,  // the download differs from the cached document; written, used at the next load
};

// Status codes of one operation (the low 7 bits of its status byte; bit 7 is the "changed" flag).
enum _CONFIGSTATUS_E_ : uint8_t {
  CONFIG_STATUS_NOT_STARTED = 0,
  CONFIG_STATUS_LOADING = 1,
  CONFIG_STATUS_LOADED = 2,
  CONFIG_STATUS_LOAD_FAILED = 3,
  CONFIG_STATUS_DOWNLOAD_PENDING = 4,
  CONFIG_STATUS_DOWNLOAD_DONE = 5,
  CONFIG_STATUS_DOWNLOAD_FAILED = 6,
};

// Implemented by whoever waits for the configuration (the player). Not reference counted: a notifier
// unregisters itself before it goes away.
class ISE_ConfigDownloadNotifier {
 public:
  virtual void OnConfigReqComplete(const _CONFIGOPCODE_E_& op, const _CONFIGERRORCODE_E_& error) = 0;

 protected:
  virtual ~ISE_ConfigDownloadNotifier() = default;
};

// One resource of a loaded document.
class ISE_ConfigRes : public ISE_Base {
 public:
  // A copy of the value of the first attribute called name (exact, case-sensitive), or an empty text.
  virtual CSE_UAL_Desc8 SE_GetAttribute(const CSE_UAL_Desc8& name) const = 0;

 protected:
  ~ISE_ConfigRes() override = default;
};

// One set of a loaded document.
class ISE_ConfigSet : public ISE_Base {
 public:
  // The index-th resource in document order, without a reference; null past the end.
  virtual ISE_ConfigRes* operator[](const uint32_t& index) const = 0;
  virtual uint32_t SE_GetConfigResCount() const = 0;
  // The first resource whose attribute "name" equals name (exact), with a reference for the caller; or null.
  virtual ISE_ConfigRes* SE_GetRes(const CSE_UAL_Desc8& name) const = 0;

 protected:
  ~ISE_ConfigSet() override = default;
};

class ISE_ConfigService : public virtual ISE_BaseEx {
 public:
  // The index-th set in document order, without a reference (not locked: the pointer is only good while
  // no reload replaces the sets); null past the end.
  virtual ISE_ConfigSet* operator[](const uint32_t& index) = 0;
  virtual uint32_t SE_GetConfigSetCount() = 0;
  // The first set called name (exact), with a reference for the caller (it survives a reload); or null.
  virtual ISE_ConfigSet* SE_GetconfigSet(const CSE_UAL_Desc8& name) = 0;
  // Under the set lock: the value of attribute of resource in set into out (an empty text when the
  // resource lacks the attribute): 0xf0000; set or resource missing: 0x800f0000 and out unchanged. Reads
  // whatever sets are in memory, whatever the status.
  virtual SE::SE_Result SE_GetResource(const CSE_UAL_Desc8& set, const CSE_UAL_Desc8& resource,
                                       const CSE_UAL_Desc8& attribute, CSE_UAL_Desc8& out) = 0;

  // One attribute ("content" or another) of a resource. Null service: the default table. Otherwise the
  // service's interface 6 is queried (its failure returned); an initialised service answers with
  // SE_GetResource; an uninitialised one gives 0xf0000 and leaves out as the caller set it.
  static SE::SE_Result GetResourceInfo(ISE_ConfigService* service, const CSE_UAL_Desc8& set,
                                       const CSE_UAL_Desc8& resource, const CSE_UAL_Desc8& attribute,
                                       CSE_UAL_Desc8& out);
  // The URL of a resource split into host (scheme, "//", host and port) and path (without its leading
  // "/"), each brace group of the template turned into "%s", and the resource's type. Fails with
  // 0x800f0000 when there is no URL (unknown resource, uninitialised service).
  static SE::SE_Result GetURLInfo(ISE_ConfigService* service, CSE_UAL_Desc8 set, CSE_UAL_Desc8 resource,
                                  CSE_UAL_Desc8& host, CSE_UAL_Desc8& path, CSE_UAL_Desc8& type);
  // A number from the set "applehttp": tries the resources prefix-first-second, first-second and second,
  // each first under attribute and then under "content"; the first non-empty value is read as a decimal
  // number into out and 1 returned; 0 (out untouched) when none is found.
  static uint8_t GetAppleHttpResValue(ISE_ConfigService* service, const CSE_UAL_Desc8& first,
                                      const CSE_UAL_Desc8& second, const CSE_UAL_Desc8& attribute,
                                      const CSE_UAL_Desc8& prefix, int32_t& out);

 protected:
  ~ISE_ConfigService() override = default;
};

class ISE_ConfigServiceEx : public ISE_ConfigService {
 public:
  // Starts the service: registers notifier (duplicates are not checked); 0xf0001 when already
  // initialised (nothing else happens); 0x800f0001 while the initial load or its refresh runs. Otherwise
  // stores the pieces, builds the path "<basePath>/product/<product>/version/<version>[/device/<device>].json",
  // loads the cache file (notifying (0, 1) at once when it is usable) and, when download is 1, starts the
  // download. Without a usable cache and without a download: 0x800f0000, nobody notified.
  virtual SE::SE_Result InitConfigs(const CSE_UAL_Desc8& cacheDirectory, const CSE_UAL_Desc8& server,
                                    const CSE_UAL_Desc8& basePath, const CSE_UAL_Desc8& product,
                                    const CSE_UAL_Desc8& version, const ISE_ConfigDownloadNotifier* notifier,
                                    const CSE_UAL_Desc8& device, const uint8_t& download) = 0;
  // Reloads with the stored pieces (operations 2 and 3); 0x800f0001 while the initial load runs.
  virtual SE::SE_Result ReInitConfigs(const uint8_t& download) = 0;
  // True while operation 0 or operation 2 has status 2 (loaded).
  virtual bool IsInitialized() = 0;
  // code = the status of op (low 7 bits), flag = its "changed" bit. Returns 0.
  virtual SE::SE_Result SE_GetStatus(const _CONFIGOPCODE_E_& op, uint32_t& code, uint8_t& flag) = 0;
  // Sends the GET for the stored redirect location.
  virtual SE::SE_Result InitiateReDirectReq() = 0;
  // Bit 0 of mask set: deletes the cache file (0xf0000 when it was deleted, else 0x800f0000). Bit 0 clear:
  // nothing, 0x800f0000. The sets in memory are kept.
  virtual SE::SE_Result SE_PurgeCachedData(const int32_t& mask) = 0;
  // Removes the first registration of notifier: 0xf0000; not registered: 0; null: 0x800f0000.
  virtual SE::SE_Result SE_UnregisterNotifier(const ISE_ConfigDownloadNotifier* notifier) = 0;

 protected:
  ~ISE_ConfigServiceEx() override = default;
};
