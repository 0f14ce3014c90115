// The key records that the remote controller builds from the connected device's remote control and that the
// full remote, the streaming bar's slots and the D-pad show.
//
// NUIIrRemoteItem: one key of an IR-blaster input: the engine command (the item owns one reference of
// it), and the label and picture the remote controller chose for the streaming bar's two slots (none for the
// other keys). NUITunerRemoteItem: one of the four fixed keys of a tuner input, with the kind of key as
// the number the full remote sends. NUIGuideRemoteItem: the guide key the view manager puts into the
// streaming bar's first slot when the guide is offered over the video.
//
// The remote controller's key list holds both kinds of records as plain objects
// (std::vector<PL::Ref<PL::Object>>); views tell them apart with dynamic_cast. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Base/Base.h"
#include "RCIL/RemoteCommand.h"
#include "platform/ui/Object.h"

class NUIIrRemoteItem : public PL::Object {
 public:
  // An item with no name and no picture that takes over the caller's reference of command (may be null).
  explicit NUIIrRemoteItem(SE_RCIL::ISE_RemoteCommand* command = nullptr);
  ~NUIIrRemoteItem() override = default;

  // The command, or null; the item keeps its reference.
  SE_RCIL::ISE_RemoteCommand* mRemoteCommand() const { return m_command.Get(); }
  // Takes over the caller's reference of command (no reference is added) and lets the old one go.
  void setMRemoteCommand(SE_RCIL::ISE_RemoteCommand* command);

  const std::optional<std::string>& mCommandName() const { return m_name; }
  void setMCommandName(std::optional<std::string> name) { m_name = std::move(name); }
  const std::optional<std::string>& mImageName() const { return m_image; }
  void setMImageName(std::optional<std::string> image) { m_image = std::move(image); }

 private:
  SE_Ref<SE_RCIL::ISE_RemoteCommand> m_command;
  std::optional<std::string> m_name;
  std::optional<std::string> m_image;
};

// The kinds of tuner key: what the full remote sends as the data of ERemoteBarTunerButtonCmd (104).
enum ETunerRemoteCommandType : int32_t {
  ETunerRemoteChannelUp = 1,
  ETunerRemoteChannelDown = 2,
  ETunerRemoteLastChannel = 3,
  ETunerRemoteKeypad = 4,
};

class NUITunerRemoteItem : public PL::Object {
 public:
  NUITunerRemoteItem() = default;
  NUITunerRemoteItem(std::string commandName, std::string imageName, int32_t commandType)
      : m_name(std::move(commandName)), m_image(std::move(imageName)), m_type(commandType) {}

  // The localised label.
  const std::string& mCommandName() const { return m_name; }
  void setMCommandName(std::string name) { m_name = std::move(name); }
  // The picture file.
  const std::string& mImageName() const { return m_image; }
  void setMImageName(std::string image) { m_image = std::move(image); }
  // ETunerRemoteCommandType.
  int32_t mCommandType() const { return m_type; }
  void setMCommandType(int32_t type) { m_type = type; }

 private:
  std::string m_name;
  std::string m_image;
  int32_t m_type = 0;
};

class NUIGuideRemoteItem : public PL::Object {
 public:
  static constexpr const char* kImageName = "RMTGUIDE.png";

  // The localised "EPGButtonText" and the guide picture.
  NUIGuideRemoteItem();

  const std::string& mCommandName() const { return m_name; }
  void setMCommandName(std::string name) { m_name = std::move(name); }
  const std::string& mImageName() const { return m_image; }
  void setMImageName(std::string image) { m_image = std::move(image); }

 private:
  std::string m_name;
  std::string m_image;
};
