/*
 * Builds and searches the lists behind sets and resources, front to back, so the first of two
 * equal names wins. A missing attribute reads as empty text, a missing resource or an index past
 * the end as null.
 */
#include "Config/ConfigSet.h"

CSE_ConfigRes* CSE_ConfigRes::SE_Create() {
  return SE_Make<CSE_ConfigRes>().Detach();
}

CSE_UAL_Desc8 CSE_ConfigRes::SE_GetAttribute(const CSE_UAL_Desc8& name) const {
  for (const auto& a : m_attrs)
    if (a->name.Compare(name) == 0) return a->value;
  return CSE_UAL_Desc8("");
}

bool CSE_ConfigRes::AddAttribute(std::unique_ptr<_RESOURCE_ATTRIBUTE_X_> attr) {
  if (!attr) return false;
  try {
    m_attrs.push_back(std::move(attr));
  } catch (...) {
    return false;
  }
  return true;
}

CSE_ConfigSet* CSE_ConfigSet::SE_Create(const CSE_UAL_Desc8& name) {
  return SE_Make<CSE_ConfigSet>(name).Detach();
}

ISE_ConfigRes* CSE_ConfigSet::operator[](const uint32_t& index) const {
  return index < m_res.size() ? m_res[index].Get() : nullptr;
}

// Unlike operator[], which lends its pointer, this adds a reference that the caller must release.
// A resource without a "name" attribute is compared as empty text.
ISE_ConfigRes* CSE_ConfigSet::SE_GetRes(const CSE_UAL_Desc8& name) const {
  static const CSE_UAL_Desc8 kName("name");
  for (const auto& r : m_res) {
    if (r->SE_GetAttribute(kName).Compare(name) == 0) {
      r->AddRef();
      return r.Get();
    }
  }
  return nullptr;
}

bool CSE_ConfigSet::AddResource(SE_Ref<CSE_ConfigRes> res) {
  if (!res) return false;
  try {
    m_res.push_back(std::move(res));
  } catch (...) {
    return false;
  }
  return true;
}
