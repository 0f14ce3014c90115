// The built-in configuration table: eight sets of named resources that the configuration look-ups answer
// from when they are given no service object, and whose names are the vocabulary of the downloaded
// configuration document.
//
// The table is constant data, complete before main runs and only read afterwards, so it needs no lock.
// Service host names are not built in: a URL row names its scheme, the setting that holds its host (see
// UAL/Settings.h) and its path, and the content text is put together when it is read. Changing a host
// setting therefore changes what the next look-up answers.
#pragma once

#include <cstdint>

#include "Base/Types.h"
#include "UAL/Desc.h"

// How a row's content text is made.
enum class EConfigContent : uint8_t {
  Literal,   // the text as written
  Url,       // scheme "://" host-setting path
  BareHost,  // the host setting alone
  StoreUrl,  // scheme "://" host-setting path, with the store's product and theme identifiers after the path
};

struct stConfigAttr {
  const char* name;
  const char* value;
};

// One resource of the table.
struct stConfigRes {
  static constexpr uint32_t kMaxAttributes = 5;
  const char* name;
  EConfigContent kind;
  const char* scheme;   // Url / StoreUrl: "http" or "https"
  const char* hostKey;  // Url / BareHost / StoreUrl: the settings key of the host
  const char* text;     // Literal: the content; Url / StoreUrl: the path with its query
  const char* type;     // "get", "put", "post", "delete" or "string"
  uint32_t attrCount;
  stConfigAttr attrs[kMaxAttributes];
};

// One set of the table: its name and its used rows.
struct stConfigSet {
  static constexpr uint32_t kMaxResources = 50;
  const char* name;
  uint32_t count;
  const stConfigRes* rows;
};

constexpr uint32_t kConfigSetCount = 8;
extern const stConfigSet g_stConfig[kConfigSetCount];

// The content text of one row (URL rows get their host from the settings).
CSE_UAL_Desc8 SE_ConfigRowContent(const stConfigRes& row);

// The content (url) and type of the first row named resource in every set named set (exact,
// case-sensitive; a later set of the same name overwrites). 0xf0000 when a row was found, else
// 0x800f0000 with both outputs untouched.
SE::SE_Result GetConfigUrl(const CSE_UAL_Desc8& set, const CSE_UAL_Desc8& resource, CSE_UAL_Desc8& type,
                           CSE_UAL_Desc8& url);
// One attribute of every row named resource in every set named set: "content" (any letter case) gives
// the row's content, any other name the value of the row's attribute of exactly that name (a later match
// overwrites an earlier one). "type" is not an attribute. 0xf0000 when anything was copied, else
// 0x800f0000 with out untouched.
SE::SE_Result GetConfigResource(const CSE_UAL_Desc8& set, const CSE_UAL_Desc8& resource,
                                const CSE_UAL_Desc8& attribute, CSE_UAL_Desc8& out);
// Makes sure the firmware rows carry their "streaming-allowed" attribute. The rows are built with it, so
// this changes nothing and is safe to call from any thread at any time.
void InitDefaultConfig();
