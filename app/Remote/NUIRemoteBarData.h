// The records that describe one remote bar: which tabs it has, the six keys of its DVR tab, the keypad's
// settings and the full remote's key list. The view manager fills a new record each time it rebuilds the
// remote-control data of the connected device; the remote bar reads it.
//
// NUIDVRBarBtnItem: one DVR-bar key (the engine command it sends, its picture, its label, and whether it
// can be pressed); the item owns one reference of its command. NUIKeypadTabData: whether the keypad
// offers the dot key, and how many digits it takes before and after the dot. NUIRemoteBarData: the whole
// record; it keeps the full remote's key list without holding it (the list is the remote controller's).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Base.h"
#include "RCIL/RemoteCommand.h"
#include "Remote/NUIOSDViewVisibility.h"
#include "platform/ui/Object.h"
#include "platform/ui/Value.h"

class NUIDVRBarBtnItem : public PL::Object {
 public:
  NUIDVRBarBtnItem() = default;

  // The command, or null; the item keeps its reference.
  SE_RCIL::ISE_RemoteCommand* mRemoteCmd() const { return m_command.Get(); }
  // Takes over the caller's reference of command (no reference is added) and lets the old one go.
  void setMRemoteCmd(SE_RCIL::ISE_RemoteCommand* command);

  // Picture file name in the application bundle.
  const std::string& mImageName() const { return m_image; }
  void setMImageName(std::string image) { m_image = std::move(image); }
  // Localised label under the key.
  const std::string& mDisplayName() const { return m_name; }
  void setMDisplayName(std::string name) { m_name = std::move(name); }
  // False draws the key dimmed and untouchable.
  bool mEnabled() const { return m_enabled; }
  void setMEnabled(bool enabled) { m_enabled = enabled; }

 private:
  SE_Ref<SE_RCIL::ISE_RemoteCommand> m_command;
  std::string m_image;
  std::string m_name;
  bool m_enabled = false;
};

class NUIKeypadTabData : public PL::Object {
 public:
  bool mDotDashEnabled = false;
  uint32_t mMajorCount = 0;
  uint32_t mMinorCount = 0;
};

class NUIRemoteBarData : public PL::Object {
 public:
  bool mShowDvrTab = false;
  bool mShowDPadTab = false;
  bool mShowKeypadTab = false;
  bool mShowAllTab = false;
  // Exactly six keys in slot order while the DVR tab exists.
  std::vector<PL::Ref<NUIDVRBarBtnItem>> mDVRTabArray;
  // Which D-pad keys exist (filled by the remote controller from the connected device's remote).
  PL::Ref<NUIOSDViewVisibility> mDPadTabData = PL::Make<NUIOSDViewVisibility>();
  PL::Ref<NUIKeypadTabData> mKeypadTabData = PL::Make<NUIKeypadTabData>();
  PL::Value mKeypadSizeDict{PL::Value::DictType{}};
  // The full remote's keys: the remote controller's list, not held (it must outlive the record's use).
  const std::vector<PL::Ref<PL::Object>>* mRemoteArray = nullptr;
  bool mIsTunerRemote = false;
  PL::Value mRemoteSizeDict{PL::Value::DictType{}};
};
