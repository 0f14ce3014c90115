// CSE_ChannelData: one channel of a guide response with the programmes found for it.
//
// A channel is made either from an entry of an account channel list (favourites or master list: station
// number 505, network affiliate id 509, HD flag 527, station id 508, call sign 510) or from one piece of a
// typed list of channel numbers. Its channel number is "major" or "major.minor"; its id towards the search
// service and the disk cache is the major number (the whole number when there is none). Its key, station
// id "," channel number, is what a programme's station id and channel number must give for the programme
// to belong to it; a channel without station id has an empty key.
//
// The query's batch fetcher attaches programmes on the engine thread and then marks the channel as having
// data; the user interface reads it afterwards on its own thread. The programme list locks itself, and
// the has-data mark is atomic. The user interface sees a read-only property set: 2 channel number, 3 an
// always empty text, 4 call sign (UTF-16), 5 affiliate id (fails without one), 6 HD flag.
#pragma once

#include <atomic>
#include <cstdint>

#include "EPG/EPG.h"
#include "EPG/ProgramData.h"
#include "UAL/Desc.h"
#include "UAL/List.h"

class CSE_ChannelData final : public SE::ISE_ChannelData {
 public:
  // A channel from an account channel-list entry; one reference for the caller, or null (no entry, no
  // memory). Properties the entry lacks leave their defaults (no number, affiliate id -1, HD 0, no
  // station id, no key, no call sign).
  static CSE_ChannelData* SE_CreateFromEntry(ISE_SMPropSet* entry);
  // A channel whose number is piece (its major number = the text up to the first "."); no station id,
  // key, call sign or affiliate id, HD 0. One reference for the caller, or null.
  static CSE_ChannelData* SE_CreateFromNumber(const CSE_UAL_Desc8& piece);

  // Always -1: not a provider of other interfaces.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // Positions 0, 1 and 2 give the ids 2, 3 and 4; -1 beyond.
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  // Read-only: -1.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  uint32_t SE_GetProgramCount() override;
  int32_t SE_GetProgramAt(uint32_t index, SE::ISE_ProgramData** out) override;

  // Appends program with a reference of the channel's own: 0, or -1.
  int32_t SE_AddProgram(CSE_ProgramData* program);

  const CSE_UAL_Desc8& Number() const { return m_number; }
  // The major number when the channel has one, else the whole channel number.
  const CSE_UAL_Desc8& ChannelId() const { return m_hasMajor ? m_major : m_number; }
  const CSE_UAL_Desc8& Key() const { return m_key; }
  int32_t StationId() const { return m_stationId; }
  bool HasStationId() const { return m_hasStationId; }
  int32_t AffiliateId() const { return m_affiliateId; }
  uint8_t HD() const { return m_hd; }
  const CSE_UAL_Desc16& CallSign() const { return m_callSign; }

  // 1 once the channel's batch has been fetched.
  int32_t HasData() const { return m_hasData.load(std::memory_order_acquire); }
  void SetHasData(int32_t v) { m_hasData.store(v, std::memory_order_release); }

 private:
  SE_MAKE_FRIENDS;
  CSE_ChannelData() = default;
  ~CSE_ChannelData() override;
  bool Init();
  void SetNumber(const CSE_UAL_Desc8& number);

  CSE_UAL_Desc8 m_number;
  CSE_UAL_Desc8 m_major;
  bool m_hasMajor = false;
  CSE_UAL_Desc8 m_text3;
  CSE_UAL_Desc8 m_key;
  CSE_UAL_Desc16 m_callSign;
  int32_t m_stationId = 0;
  bool m_hasStationId = false;
  int32_t m_affiliateId = -1;
  uint8_t m_hd = 0;
  SE_Ref<SE_UAL::ISE_UAL_List> m_pPrograms;  // CSE_ProgramData*, one reference each
  std::atomic<int32_t> m_hasData{0};
};
