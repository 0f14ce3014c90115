// CSE_ComponentFactory: turns a component name into a new component, and tells which components can play a
// role, from one table of the kinds the engine knows.
//
// Adding a component kind is one line in the table in ComponentFactory.cpp: {name, role, &Class::
// CreateComponent}. A row whose factory is still null names a kind that is not built into this engine;
// asking for it fails as an unknown name does, while SE_GetComponentsOfRole still lists it, so the chain
// descriptions of the media controller stay the same whatever is built.
//
// Names and roles compare case-sensitively. The functions are stateless; the table is constant.
#pragma once

#include <cstdint>
#include <span>

#include "MediaEngine/Component.h"
#include "UAL/Desc.h"

// One kind of component: its name, its role, and its factory (null: not built in).
struct SE_ComponentKind {
  const char* name;
  const char* role;
  SE_CreateComponentFn create;
};

class CSE_ComponentFactory {
 public:
  // The engine's table of component kinds.
  static std::span<const SE_ComponentKind> SE_ComponentMap();

  // Counts the rows whose role equals role into count and, with names, copies their names in table order
  // (at most capacity of them). 0.
  static SE::SE_Result SE_GetComponentsOfRole(const CSE_UAL_Desc8& role, uint32_t& count,
                                              CSE_UAL_Desc8* names = nullptr, uint32_t capacity = UINT32_MAX);
  // Makes the component of the first row named name, with listener; the caller owns the reference stored
  // in *component. 0; 0x80020000 when no row matches, the kind is not built in, or its factory gave null.
  static SE::SE_Result SE_CreateComponent(const CSE_UAL_Desc8& name, ISE_Component** component,
                                          ISE_ComponentEvents* listener);

  // The same over another table (a chain controller made with its own kinds uses these).
  static SE::SE_Result SE_GetComponentsOfRole(std::span<const SE_ComponentKind> table, const CSE_UAL_Desc8& role,
                                              uint32_t& count, CSE_UAL_Desc8* names = nullptr,
                                              uint32_t capacity = UINT32_MAX);
  static SE::SE_Result SE_CreateComponent(std::span<const SE_ComponentKind> table, const CSE_UAL_Desc8& name,
                                          ISE_Component** component, ISE_ComponentEvents* listener);
};
