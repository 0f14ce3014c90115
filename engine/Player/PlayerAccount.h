// CPlayerAccount: the player's glue to the account session. Its one job is to listen to the session, carry
// each completion onto the engine thread and turn it into the user interface's callbacks (operation
// results, refresh results, channel lists, the device directory); it also tells the session which device
// and input are in use, asks for the favourites of the current input (property 506) and moves a device
// that was used to the front of the lists (property 221).
//
// Threads and locks. The listener calls come on the account session's HTTP threads (or on the caller's
// thread for its immediate answers). They only queue a notice and post message 1008, except the
// device-list answer, which hands the list to the player's lists there (they post 1002), and the
// favourite-update answer, which goes to the user interface at once. The notice lock guards the queue of
// notices; it is not held while the host, the event sink or the session is called. The queued notices hold
// the references of the lists they carry, so a notice whose message never arrives (teardown) still gives
// them back. Everything else runs on the engine thread.
//
// Ownership. The player owns the part (made with the player, destroyed with it) and holds the account
// session; the part is the session's listener from the session's making until the player's teardown, and
// reaches the player only through ISE_PlayerAccountHost.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "Engine/Events.h"
#include "Engine/MailBox.h"
#include "OSAL/Lock.h"
#include "Player/BoxList.h"
#include "Player/PlayerPartHost.h"
#include "TAC/TACSession.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/TBDeviceInterface.h"
#include "UAL/List.h"

// The account glue's message to the engine thread.
namespace SE_PlayerMsg {
constexpr uint32_t AccountNotice = 1008;  // an account-service completion waits in the queue
}  // namespace SE_PlayerMsg

// What the account glue needs of the player.
class ISE_PlayerAccountHost : public virtual ISE_PlayerPartHost {
 public:
  // The user interface's result number for a failure code (the player keeps the failure reason).
  virtual int32_t SE_MapAccountError(SE::SE_Result code) = 0;
  // The account session with a reference (empty when there is none), and the player's logged-in flag.
  virtual SE_Ref<SE::ISE_TACSessionEx> SE_AccountSession() = 0;
  virtual void SE_SetLoggedIn(uint8_t loggedIn) = 0;
  // The device session and the current input, each with a reference for the caller (null: none), whether
  // a device is connected, and the connected device's country (a failure when there is no device).
  virtual ISE_TBDevice* SE_GetDeviceSession() = 0;
  virtual ISE_TBInput* SE_GetCurrentInput() = 0;
  virtual bool SE_IsConnected() = 0;
  virtual SE::SE_Result SE_GetBoxCountry(CSE_SMValue& value) = 0;
  // The player's lists: the directory and the account's list with a reference, the account session's
  // answer with the user's devices (or its failure), and its held list (final).
  virtual SE_Ref<CBoxList> SE_DirectoryList() = 0;
  virtual SE_Ref<SE_UAL::ISE_UAL_List> SE_AccountDevices() = 0;
  virtual void SE_OnAccountDevices(SE_UAL::ISE_UAL_List* devices) = 0;
  virtual void SE_OnAccountDevicesFailed() = 0;
  virtual void SE_OnHeldAccountDevices(SE_Ref<SE_UAL::ISE_UAL_List> devices) = 0;

 protected:
  virtual ~ISE_PlayerAccountHost() = default;
};

class CPlayerAccount final : public SE::ISE_TACListener {
 public:
  explicit CPlayerAccount(ISE_PlayerAccountHost& host);
  ~CPlayerAccount() override = default;
  CPlayerAccount(const CPlayerAccount&) = delete;
  CPlayerAccount& operator=(const CPlayerAccount&) = delete;

  // Drops the queued notices (and the lists they hold).
  void Release();
  // Handles message 1008; false for any other.
  bool OnMessage(const SE::SMailBoxMessage& message);

  // Properties 221 (access-time updates) and 506 (favourites): true when id is one of the part's, with the
  // result (SE_PLAYER_OK or SE_PLAYER_FAIL) in result.
  bool SetProperty(int32_t id, const CSE_SMValue& value, SE::SE_Result& result);
  bool GetProperty(int32_t id, CSE_SMValue& value, SE::SE_Result& result);
  bool FavouritesWanted() const { return m_favourites.load() != 0; }
  bool AccessTimeWanted() const { return m_updateAccessTime.load() != 0; }

  // Tells the session the device and input in use (clear: that none is).
  SE::SE_Result SetTACInfo(uint8_t clear);
  // Asks the session for the favourites when the current input wants them.
  SE::SE_Result AutoUpdateFavourites();
  // Moves the connected device to the front of the account's list and the directory, and tells the
  // session it was used.
  SE::SE_Result UpdateConnectedBoxAccessTime();

  // ---- SE::ISE_TACListener (account session threads) ----
  void OnTACRequestComplete(SE::ETACOperationType operation, SE::SE_Result result, uint8_t final,
                            void* data) override;
  void OnTACBoxListComplete(SE_UAL::ISE_UAL_List* devices, SE::SE_Result result, uint8_t fresh) override;
  void OnTACFavUpdateComplete(CSE_UAL_Desc8& listId, ISE_SMPropSet* channel, SE::ETACUpdateType type,
                              SE::SE_Result result) override;
  void OnGetChannelsComplete(SE::ISE_TACChannelList* list, SE::ETACChannelListType kind, SE::SE_Result result,
                             uint8_t fresh) override;
  void OnUpdateLogInStatus(uint8_t status) override;

 private:
  // One account-service completion carried to the engine thread (message 1008).
  struct SAccountNotice {
    SE::ETACOperationType operation = SE::TAC_OP_NONE;
    SE::SE_Result result = 0;
    uint8_t final = 0;
    SE_Ref<SE_UAL::ISE_UAL_List> devices;     // operation 16
    SE_Ref<SE::ISE_TACChannelList> channels;  // operations 8, 9, 17, 18
  };

  void QueueAccountNotice(SAccountNotice notice);
  void OnAccountNotice();
  void HandleTacNotifications(SAccountNotice& notice);
  uint8_t FindTacBox(const CSE_SMValue& finderId, int32_t& index);

  ISE_PlayerAccountHost& m_host;
  std::atomic<uint8_t> m_favourites{0};        // property 506
  std::atomic<uint8_t> m_updateAccessTime{0};  // property 221
  SE_OSAL::SE_Mutex m_noticeLock;              // the queue below
  std::deque<SAccountNotice> m_accountNotices;
};
