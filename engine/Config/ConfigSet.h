// Sets and resources of a loaded configuration document (see Config/ConfigService.h).
//
// A set owns one reference to each of its resources; a resource owns its attribute records. Both are
// filled once by the document parser and only read afterwards, so reads take no lock; a set handed out
// with a reference stays valid (and unchanged) after the service has replaced its sets.
#pragma once

#include <memory>
#include <vector>

#include "Config/ConfigService.h"

// One attribute: its name (the member key) and value (the member's text).
struct _RESOURCE_ATTRIBUTE_X_ {
  _RESOURCE_ATTRIBUTE_X_(const CSE_UAL_Desc8& n, const CSE_UAL_Desc8& v) : name(n), value(v) {}
  CSE_UAL_Desc8 name;
  CSE_UAL_Desc8 value;
};

class CSE_ConfigRes final : public ISE_ConfigRes {
 public:
  // A new, empty resource with one reference for the caller; null when memory is short.
  static CSE_ConfigRes* SE_Create();

  CSE_UAL_Desc8 SE_GetAttribute(const CSE_UAL_Desc8& name) const override;
  // Appends attr; the resource owns it from then on (also when the append fails: it is then freed).
  bool AddAttribute(std::unique_ptr<_RESOURCE_ATTRIBUTE_X_> attr);
  uint32_t AttributeCount() const { return static_cast<uint32_t>(m_attrs.size()); }
  void ClearAttrList() { m_attrs.clear(); }

 private:
  SE_MAKE_FRIENDS;
  CSE_ConfigRes() = default;
  ~CSE_ConfigRes() override = default;
  std::vector<std::unique_ptr<_RESOURCE_ATTRIBUTE_X_>> m_attrs;
};

class CSE_ConfigSet final : public ISE_ConfigSet {
 public:
  // A new, empty set called name with one reference for the caller; null when memory is short.
  static CSE_ConfigSet* SE_Create(const CSE_UAL_Desc8& name);

  ISE_ConfigRes* operator[](const uint32_t& index) const override;
  uint32_t SE_GetConfigResCount() const override { return static_cast<uint32_t>(m_res.size()); }
  ISE_ConfigRes* SE_GetRes(const CSE_UAL_Desc8& name) const override;
  // Appends res, taking over its reference (released when the append fails).
  bool AddResource(SE_Ref<CSE_ConfigRes> res);
  const CSE_UAL_Desc8& Name() const { return m_name; }

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_ConfigSet(const CSE_UAL_Desc8& name) : m_name(name) {}
  ~CSE_ConfigSet() override = default;
  std::vector<SE_Ref<CSE_ConfigRes>> m_res;
  CSE_UAL_Desc8 m_name;
};
