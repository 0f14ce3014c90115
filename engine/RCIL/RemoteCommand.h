// Remote commands and their categories: what the user interface sees of a remote-control definition.
//
// A command is one key of the set-top box's remote: its infrared key code (never 0), the name and the
// shortcut shown for it, its icon key, the remote functions it performs (names such as "F_CHUP" or
// "F_DIGIT_0", separated by ",") and the name of the menu it opens next. A text may hold several values
// separated by "," when the key map merged several entries for one code. Categories are named, ordered
// lists of commands. The data container (RCIL/RemoteDataContainer.h) builds both from a key map and hands
// them out through the remote control; the skin may rename a command and change its shortcut.
//
// Ownership: every object here is reference counted and made with one reference for its creator. A
// category holds one reference on each of its commands. Getters that hand out an object add a reference
// for the caller.
//
// Threads: the name and the shortcut of a command may be replaced (by the data container, while it ties
// the commands to a skin) while the user interface reads them, so they are read as copies under the
// command's lock. The other texts never change after creation. A category's list has its own lock.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "UAL/Desc.h"

namespace SE_RCIL {

// The remote functions of one command, split afresh from its text on every call.
class ISE_TB_RemoteFunctions : public ISE_Base {
 public:
  // 1 and the index-th name (from 0) in out; 0 and out untouched when there are fewer names.
  virtual uint8_t GetFunctionNameByIndex(uint16_t index, CSE_UAL_Desc8& out) const = 0;
  // Number of names in the text (empty pieces between two "," are not names).
  virtual uint16_t GetFunctionCount() const = 0;

 protected:
  ~ISE_TB_RemoteFunctions() override = default;
};

class ISE_RemoteCommand : public ISE_Base {
 public:
  // Copies of the name and the shortcut (the skin may replace them while they are read).
  virtual CSE_UAL_Desc8 GetName() const = 0;
  virtual CSE_UAL_Desc8 GetShortCut() const = 0;
  virtual uint8_t GetCode() const = 0;
  // The icon key (the user interface makes a picture name of it).
  virtual const CSE_UAL_Desc8& GetIcon() const = 0;
  // A new functions object over the remote-functions text with one reference for the caller; null when the
  // text is empty.
  virtual ISE_TB_RemoteFunctions* GetRemoteFunctions() const = 0;
  virtual const CSE_UAL_Desc8& GetNextMenuName() const = 0;

 protected:
  ~ISE_RemoteCommand() override = default;
};

class ISE_RemoteCategory : public ISE_Base {
 public:
  // The command at that position with a reference added; null out of range or when the lock fails.
  virtual ISE_RemoteCommand* GetCommandByIndex(uint16_t index) const = 0;
  virtual const CSE_UAL_Desc8& GetName() const = 0;
  // Number of commands; 0 when the lock fails.
  virtual uint16_t GetCommandCount() const = 0;

 protected:
  ~ISE_RemoteCategory() override = default;
};

class CSE_TB_RemoteFunctions final : public ISE_TB_RemoteFunctions {
 public:
  static constexpr char kDelimiter = ',';
  // An object over a copy of text with one reference for the caller; null for an empty text.
  static CSE_TB_RemoteFunctions* GetInstance(const CSE_UAL_Desc8& text);

  uint8_t GetFunctionNameByIndex(uint16_t index, CSE_UAL_Desc8& out) const override;
  uint16_t GetFunctionCount() const override;

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_TB_RemoteFunctions(const CSE_UAL_Desc8& text) : m_text(text) {}
  ~CSE_TB_RemoteFunctions() override = default;

  CSE_UAL_Desc8 m_text;
};

class CSE_RemoteCommand final : public ISE_RemoteCommand {
 public:
  // A command with one reference for the caller; null for an empty name, code 0, or when its lock cannot
  // be made.
  static CSE_RemoteCommand* GetInstance(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& shortcut,
                                        const CSE_UAL_Desc8& icon, const CSE_UAL_Desc8& functions,
                                        const CSE_UAL_Desc8& nextMenu, uint8_t code);

  CSE_UAL_Desc8 GetName() const override;
  CSE_UAL_Desc8 GetShortCut() const override;
  uint8_t GetCode() const override { return m_code; }
  const CSE_UAL_Desc8& GetIcon() const override { return m_icon; }
  ISE_TB_RemoteFunctions* GetRemoteFunctions() const override;
  const CSE_UAL_Desc8& GetNextMenuName() const override { return m_nextMenu; }

  // Replace the name or the shortcut; an empty text leaves it as it was.
  void SetCommandName(const CSE_UAL_Desc8& name);
  void SetShortcut(const CSE_UAL_Desc8& shortcut);

  // True when text equals the name (or the shortcut), or, when that holds ",", one of its pieces.
  bool NameMatches(const CSE_UAL_Desc8& text) const;
  bool ShortcutMatches(const CSE_UAL_Desc8& text) const;
  // True when one of the remote functions equals function exactly.
  bool HasFunction(const CSE_UAL_Desc8& function) const;

  // True when text equals whole, or, when whole holds ",", one of its comma-separated pieces.
  static bool MatchesListText(const CSE_UAL_Desc8& whole, const CSE_UAL_Desc8& text);

 private:
  SE_MAKE_FRIENDS;
  CSE_RemoteCommand(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& shortcut, const CSE_UAL_Desc8& icon,
                    const CSE_UAL_Desc8& functions, const CSE_UAL_Desc8& nextMenu, uint8_t code)
      : m_name(name), m_code(code), m_shortcut(shortcut), m_icon(icon), m_functions(functions), m_nextMenu(nextMenu) {}
  ~CSE_RemoteCommand() override = default;

  CSE_UAL_Desc8 m_name;  // under m_lock
  uint8_t m_code;
  CSE_UAL_Desc8 m_shortcut;  // under m_lock
  const CSE_UAL_Desc8 m_icon;
  const CSE_UAL_Desc8 m_functions;
  const CSE_UAL_Desc8 m_nextMenu;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
};

class CSE_RemoteCategory final : public ISE_RemoteCategory {
 public:
  // A category with one reference for the caller and no commands; null for an empty name or when its lock
  // cannot be made.
  static CSE_RemoteCategory* GetInstance(const CSE_UAL_Desc8& name);

  ISE_RemoteCommand* GetCommandByIndex(uint16_t index) const override;
  const CSE_UAL_Desc8& GetName() const override { return m_name; }
  uint16_t GetCommandCount() const override;

  // Appends the command at the end and takes a reference on it: SE_RCIL_OK; SE_RCIL_FAIL for a null
  // command or when the lock fails.
  SE::SE_Result AppendCommand(ISE_RemoteCommand* command);

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_RemoteCategory(const CSE_UAL_Desc8& name) : m_name(name) {}
  ~CSE_RemoteCategory() override = default;

  const CSE_UAL_Desc8 m_name;
  std::vector<SE_Ref<ISE_RemoteCommand>> m_commands;  // under m_lock
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
};

}  // namespace SE_RCIL
