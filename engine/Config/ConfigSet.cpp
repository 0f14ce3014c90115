#include "Config/ConfigSet.h"

#include <new>

CSE_ConfigRes* CSE_ConfigRes::SE_Create() {
  return SE_InitNewObject(new (std::nothrow) CSE_ConfigRes());
}

CSE_UAL_Desc8 CSE_ConfigRes::SE_GetAttribute(const CSE_UAL_Desc8& name) const {
  for (const auto& a : m_attrs)
    if (a->name.Compare(name) == 0) return a->value;
  return CSE_UAL_Desc8("");
}

bool CSE_ConfigRes::AddAttribute(_RESOURCE_ATTRIBUTE_X_* attr) {
  std::unique_ptr<_RESOURCE_ATTRIBUTE_X_> owned(attr);
  if (!owned) return false;
  try {
    m_attrs.push_back(std::move(owned));
  } catch (...) {
    return false;
  }
  return true;
}

CSE_ConfigSet* CSE_ConfigSet::SE_Create(const CSE_UAL_Desc8& name) {
  return SE_InitNewObject(new (std::nothrow) CSE_ConfigSet(name));
}

ISE_ConfigRes* CSE_ConfigSet::operator[](const uint32_t& index) const {
  return index < m_res.size() ? m_res[index].Get() : nullptr;
}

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

bool CSE_ConfigSet::AddResource(CSE_ConfigRes* res) {
  SE_Ref<CSE_ConfigRes> held = SE_Ref<CSE_ConfigRes>::Adopt(res);
  if (!held) return false;
  try {
    m_res.push_back(std::move(held));
  } catch (...) {
    return false;
  }
  return true;
}
