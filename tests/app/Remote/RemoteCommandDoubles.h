// Remote-control commands of a test's own, for the application's remote and streaming-bar tests: a command
// with a name, a code, a function list and the menu it opens. A function name given as null cannot be read
// (GetFunctionNameByIndex answers 0 for it), as a damaged description's can.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "RCIL/RemoteCommand.h"
#include "Base/Base.h"

namespace RemoteTest_Doubles {

class KeyFunctionsDouble final : public SE_RCIL::ISE_TB_RemoteFunctions {
 public:
  explicit KeyFunctionsDouble(std::vector<const char*> names) {
    for (const char* n : names) m_names.push_back({n ? n : "", n != nullptr});
  }
  explicit KeyFunctionsDouble(const std::vector<std::string>& names) {
    for (const std::string& n : names) m_names.push_back({n, true});
  }
  uint8_t GetFunctionNameByIndex(uint16_t i, CSE_UAL_Desc8& out) const override {
    if (i >= m_names.size() || !m_names[i].second) return 0;
    out = CSE_UAL_Desc8(m_names[i].first.c_str());
    return 1;
  }
  uint16_t GetFunctionCount() const override { return static_cast<uint16_t>(m_names.size()); }

 private:
  std::vector<std::pair<std::string, bool>> m_names;  // a name and whether it can be read
};

class KeyCommandDouble final : public SE_RCIL::ISE_RemoteCommand {
 public:
  // listWhenEmpty: whether a command without functions still answers an (empty) function list, or none.
  KeyCommandDouble(std::string name, uint8_t code, std::vector<std::string> functions, const std::string& nextMenu = "",
                   bool listWhenEmpty = true)
      : m_name(std::move(name)), m_code(code), m_next(nextMenu.c_str()), m_listWhenEmpty(listWhenEmpty) {
    for (std::string& f : functions) m_functions.push_back(std::move(f));
  }
  KeyCommandDouble(std::string name, uint8_t code, std::vector<const char*> functions)
      : m_name(std::move(name)), m_code(code), m_raw(std::move(functions)), m_useRaw(true) {}
  CSE_UAL_Desc8 GetName() const override { return CSE_UAL_Desc8(m_name.c_str()); }
  CSE_UAL_Desc8 GetShortCut() const override { return CSE_UAL_Desc8(); }
  uint8_t GetCode() const override { return m_code; }
  const CSE_UAL_Desc8& GetIcon() const override { return m_empty; }
  SE_RCIL::ISE_TB_RemoteFunctions* GetRemoteFunctions() const override {
    if (m_useRaw) return SE_InitNewObject(new KeyFunctionsDouble(m_raw));
    if (m_functions.empty() && !m_listWhenEmpty) return nullptr;
    return SE_InitNewObject(new KeyFunctionsDouble(m_functions));
  }
  const CSE_UAL_Desc8& GetNextMenuName() const override { return m_next; }

 private:
  std::string m_name;
  uint8_t m_code;
  std::vector<std::string> m_functions;
  std::vector<const char*> m_raw;
  bool m_useRaw = false;
  CSE_UAL_Desc8 m_next;
  bool m_listWhenEmpty = true;
  CSE_UAL_Desc8 m_empty;
};

}  // namespace RemoteTest_Doubles
