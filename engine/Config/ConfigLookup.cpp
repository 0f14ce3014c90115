// The static look-ups of the configuration and the URL helpers.
#include <cstring>

#include "Config/ConfigResults.h"
#include "Config/ConfigService.h"
#include "Config/ConfigURL.h"
#include "Config/DefaultConfig.h"

// Answers look-ups from a live service, or from the built-in table when none is passed, and turns
// URL templates into host and path. GetURLInfo fetches a template and hands it to SplitURL, which
// has FormatURL turn brace groups into %s marks; FillURL puts arguments into such marks.
// GetAppleHttpResValue tries several names through GetResourceInfo. A service is read only once it
// is initialised.
SE::SE_Result CSE_ConfigURL::FormatURL(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out) {
  if (in.Length() == 0 || !in.Data()) return SE_CONFIG_FAIL;
  const char* t = in.Data();
  const uint32_t n = in.Length();
  CSE_UAL_Desc8 result("");
  uint32_t i = 0;
  while (i < n) {
    if (t[i] == '{') {
      uint32_t close = i + 1;
      while (close < n && t[close] != '}') ++close;
      if (close >= n) break;  // no closing brace: the rest is dropped
      result += "%s";
      i = close + 1;
    } else {
      if (t[i] != '}') result += t[i];
      ++i;
    }
  }
  out = result;
  return SE_CONFIG_OK;
}

void CSE_ConfigURL::FillURL(const CSE_UAL_Desc8& formatted, const CSE_UAL_Desc8* const* args, uint32_t count,
                            CSE_UAL_Desc8& out) {
  CSE_UAL_Desc8 result("");
  const char* t = formatted.Data();
  const uint32_t n = formatted.Length();
  uint32_t next = 0;
  for (uint32_t i = 0; t && i < n; ++i) {
    if (t[i] == '%' && i + 1 < n && t[i + 1] == 's') {
      if (next < count && args && args[next] && args[next]->Length() > 0) result.Append(*args[next]);
      // Advances even when the argument is missing or empty, so later marks keep their own:
      // %s/%s/%s with a, null, c gives a//c.
      ++next;
      ++i;
    } else {
      result += t[i];
    }
  }
  out = result;
}

SE::SE_Result CSE_ConfigURL::SplitURL(const CSE_UAL_Desc8& url, CSE_UAL_Desc8& host, CSE_UAL_Desc8& path,
                                      const uint8_t& convert) {
  CSE_UAL_Desc8 text(url);
  if (convert == 1) {
    SE::SE_Result r = FormatURL(url, text);
    if (SE::SE_Failed(r)) return r;
  }
  const uint32_t n = text.Length();
  if (n < 2 || !text.Data()) return SE_CONFIG_FAIL;  // empty, or one character: no host
  const char* t = text.Data();
  uint32_t i = 0;
  while (i < n) {
    if (t[i] != '/') {
      ++i;
      continue;
    }
    if (i + 1 < n && t[i + 1] == '/') {
      i += 2;  // the "//" after a scheme is part of the host
      continue;
    }
    break;  // the split point
  }
  if (i < n) {
    if (i == 0) return SE_CONFIG_FAIL;
    host = CSE_UAL_Desc8(t, i);
    path = CSE_UAL_Desc8(t + i + 1, n - i - 1);
    return SE_CONFIG_OK;
  }
  // No split point. A scheme with "//" and nothing after it has an empty path.
  const char* firstSlash = static_cast<const char*>(std::memchr(t, '/', n));
  if (n >= 2 && firstSlash == t + n - 2) {
    host = text;
    path = "";
    return SE_CONFIG_OK;
  }
  // path is not written here: h.com alone leaves it as the caller passed it.
  host = CSE_UAL_Desc8(t, t[n - 1] == '/' ? n - 1 : n);
  return SE_CONFIG_OK;
}

namespace {

// The service's Ex view when it is our kind of service; null otherwise.
ISE_ConfigServiceEx* AsEx(ISE_ConfigService* s) { return dynamic_cast<ISE_ConfigServiceEx*>(s); }

// Interface 6 of service, held; the query's code in result.
SE_Ref<ISE_ConfigService> QueryService(ISE_ConfigService* service, SE::SE_Result& result) {
  void* out = nullptr;
  result = service->SE_GetOtherInterface(SE_IID::ConfigService, &out);
  if (SE::SE_Failed(result) || !out) {
    // Callers return this code when they get no service, so success without a pointer must become
    // a failure.
    if (!SE::SE_Failed(result)) result = SE_CONFIG_FAIL;
    return SE_Ref<ISE_ConfigService>();
  }
  return SE_Ref<ISE_ConfigService>::Adopt(static_cast<ISE_ConfigService*>(out));
}

// A service without the Ex view counts as not initialised, so the look-ups do not read from it.
bool Initialised(ISE_ConfigService* s) {
  ISE_ConfigServiceEx* ex = AsEx(s);
  return ex && ex->IsInitialized();
}

}  // namespace

SE::SE_Result ISE_ConfigService::GetResourceInfo(ISE_ConfigService* service, const CSE_UAL_Desc8& set,
                                                 const CSE_UAL_Desc8& resource, const CSE_UAL_Desc8& attribute,
                                                 CSE_UAL_Desc8& out) {
  if (!service) return GetConfigResource(set, resource, attribute, out);
  SE::SE_Result r;
  SE_Ref<ISE_ConfigService> svc = QueryService(service, r);
  if (!svc) return r;
  if (Initialised(svc.Get())) return svc->SE_GetResource(set, resource, attribute, out);
  return r;  // not loaded yet: the caller's default stands
}

SE::SE_Result ISE_ConfigService::GetURLInfo(ISE_ConfigService* service, CSE_UAL_Desc8 set, CSE_UAL_Desc8 resource,
                                            CSE_UAL_Desc8& host, CSE_UAL_Desc8& path, CSE_UAL_Desc8& type) {
  // Stays empty when the service is uninitialised or lacks the resource; FormatURL then rejects
  // it, which makes the whole call fail.
  CSE_UAL_Desc8 url("");
  if (!service) {
    GetConfigUrl(set, resource, type, url);
  } else {
    SE::SE_Result r;
    SE_Ref<ISE_ConfigService> svc = QueryService(service, r);
    if (!svc) return r;
    if (Initialised(svc.Get())) {
      if (SE::SE_Succeeded(svc->SE_GetResource(set, resource, "content", url)))
        svc->SE_GetResource(set, resource, "type", type);
    }
  }
  return CSE_ConfigURL::SplitURL(url, host, path, 1);
}

uint8_t ISE_ConfigService::GetAppleHttpResValue(ISE_ConfigService* service, const CSE_UAL_Desc8& first,
                                                const CSE_UAL_Desc8& second, const CSE_UAL_Desc8& attribute,
                                                const CSE_UAL_Desc8& prefix, int32_t& out) {
  CSE_UAL_Desc8 names[3];
  // With prefix p, first a and second b, the names are p-a-b, a-b and b. An empty prefix still
  // leaves its dash: -a-b.
  names[0] = prefix;
  names[0] += "-";
  names[0] += first;
  names[0] += "-";
  names[0] += second;
  names[1] = first;
  names[1] += "-";
  names[1] += second;
  names[2] = second;
  const CSE_UAL_Desc8 set("applehttp");
  const CSE_UAL_Desc8 content("content");
  for (const CSE_UAL_Desc8& name : names) {
    for (const CSE_UAL_Desc8* attr : {&attribute, &content}) {
      CSE_UAL_Desc8 value("");
      // The length check is needed because an uninitialised service, or a resource lacking the
      // attribute, also reports success with value empty.
      if (SE::SE_Succeeded(GetResourceInfo(service, set, name, *attr, value)) && value.Length() > 0) {
        out = value.SE_Atoi();
        return 1;
      }
    }
  }
  return 0;
}
