// NUIDevicePasswords: what the directory does with a device password the user typed, a part of the
// directory controller: for a device of the account that has no stored password, and for a device that
// refused the one it was given (NUIDevicePasswords.cpp).
//
// The typed credentials go into the account's entry for the device (user name "admin" or "guest" and the
// password), and the account service is asked to keep them. For a device without a password a new device
// record is built from the entry (by finder id when the entry has one, else by address and port) and the
// connection is made; a refused password leads to a new connection attempt, another prompt or the home
// screen with a message. The device row is always the last connected one.
//
// Passwords. Typed passwords are never logged, shown or recorded.
//
// Ownership. The directory controller makes one for its life and owns it; the part keeps the directory's
// navigator and its owner (the rows, the last device, the reconnection and the configuration load) by
// reference, not retained.
//
// Threads. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class NUIDirectoryNavigator;
class NUIDirectoryController;

// The two password dialogs' answers, as the other features reach them (through the directory controller's
// devicePasswords()). Main thread only.
class NUIDevicePasswordActions {
 public:
  // A device without a password: the typed password (never logged) and the administrator or guest choice.
  // True when a connection was started.
  virtual bool handlePwdForTACNoPwd(const std::string& password, bool isAdmin) = 0;
  // The device refused the password: the typed one, the choice, and whether a guide-only configuration
  // load (not a stream) asked.
  virtual void handleIncorrectPassword(const std::string& password, bool isAdmin, bool loadOnlyMode) = 0;

 protected:
  ~NUIDevicePasswordActions() = default;
};

class NUIDevicePasswords final : public NUIDevicePasswordActions {
 public:
  // Neither is retained; the owner outlives the part.
  NUIDevicePasswords(NUIDirectoryNavigator& navigator, NUIDirectoryController& owner);
  NUIDevicePasswords(const NUIDevicePasswords&) = delete;
  NUIDevicePasswords& operator=(const NUIDevicePasswords&) = delete;

  bool handlePwdForTACNoPwd(const std::string& password, bool isAdmin) override;
  void handleIncorrectPassword(const std::string& password, bool isAdmin, bool loadOnlyMode) override;
  // Writes the credentials into the account's entry at row and asks the account service to store them.
  // Silent on failure.
  void writeCredentialsIntoAccountEntry(int32_t row, const std::string& password, bool isAdmin);

  // The 32 hexadecimal digits of a finder id as its 16 bytes; false for any other text.
  static bool convertFinderIdToByteArray(const std::string& text, uint8_t (&bytes)[16]);

  NUIDirectoryNavigator& mNavigator;
  NUIDirectoryController& mOwner;
};
