/*
 * Carries out chain operations on a table of rows: MakeRows creates the components with their
 * handlers, LinkRows looks up and connects their ports, and ReleaseRows undoes both. An operation
 * holds the operation lock through SOperation, fills a new table in a local vector and publishes
 * it with SetTable, so components are made and linked without the table lock held. Events travel
 * the other way, from a row's handler through OnComponentEvent and Deliver to the listener.
 * Deliver compares the calling thread with m_opOwner to decide whether an event goes out at once
 * or waits in m_deferred until the operation ends.
 */
#include "MediaEngine/ChainController.h"

#include "MediaEngine/MediaResults.h"

using SE::SE_Result;

// Holds the operation lock for one controller operation; on leaving, releases it and then delivers the
// events the operating thread raised meanwhile, so the listener is never called under the lock.
class CSE_ChainController::SOperation {
 public:
  explicit SOperation(CSE_ChainController* c) : m_c(c) {
    m_held = m_c->m_opLock->SE_Lock() == 0;
    // Stored only once the lock is held, so a match in Deliver means that the calling thread
    // itself is inside an operation.
    if (m_held) m_c->m_opOwner.store(std::this_thread::get_id());
  }
  ~SOperation() {
    if (!m_held) return;
    std::vector<SDeferred> events;
    // Emptied into a local before the lock goes, because the next operation may fill m_deferred
    // while these events are still being delivered.
    events.swap(m_c->m_deferred);
    // Cleared while the lock is still held; any later, this could wipe the id of the thread that
    // took the lock next. The default id matches no running thread, so the Deliver calls below
    // reach the listener instead of queueing again.
    m_c->m_opOwner.store(std::thread::id());
    m_c->m_opLock->SE_ReleaseLock();
    for (const SDeferred& e : events) m_c->Deliver(e.code, e.value, nullptr, e.row);
  }
  SOperation(const SOperation&) = delete;
  SOperation& operator=(const SOperation&) = delete;
  bool Held() const { return m_held; }

 private:
  CSE_ChainController* m_c;
  bool m_held = false;
};

SE_Result CSE_EventHandler::OperationComplete(EventCode code, uint32_t value, void* data) {
  if (!m_pController) return SE::SE_ME_OK;
  return m_pController->OnComponentEvent(*this, code, value, data);
}

ISE_ChainController* ISE_ChainController::SE_GetChainController(ISE_ControllerEvents* listener) {
  return SE_GetChainController(listener, CSE_ComponentFactory::SE_ComponentMap());
}

ISE_ChainController* ISE_ChainController::SE_GetChainController(ISE_ControllerEvents* listener,
                                                                std::span<const SE_ComponentKind> kinds) {
  return SE_MakeInit<CSE_ChainController>([](CSE_ChainController* c) { return c->Init(); }, listener, kinds).Detach();
}

CSE_ChainController::CSE_ChainController(ISE_ControllerEvents* listener, std::span<const SE_ComponentKind> kinds)
    : m_pListener(listener), m_kinds(kinds) {}

bool CSE_ChainController::Init() {
  m_opLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_tableLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  return m_opLock && m_tableLock;
}

CSE_ChainController::~CSE_ChainController() {
  if (!m_opLock) return;
  // Events queued while the rows are released go out when op leaves scope, after the chain is gone
  // but before the members are destroyed.
  SOperation op(this);
  ReleaseRows(m_rows, 0);
  SetTable({});
}

void CSE_ChainController::SetTable(std::vector<SRow> table) {
  // Declared outside the guarded block so that the previous rows are destroyed after the table
  // lock is released.
  std::vector<SRow> old;
  {
    SE_OSAL::SE_LockGuard g(m_tableLock.Get());
    old.swap(m_rows);
    m_rows = std::move(table);
  }
  // Whatever is left in old has been released already (only empty rows remain).
}

int32_t CSE_ChainController::CountSinks(const std::vector<SRow>& table) const {
  int32_t n = 0;
  for (const SRow& row : table)
    if (row.component && row.sink) ++n;
  return n;
}

void CSE_ChainController::ReleaseRows(std::vector<SRow>& table, uint32_t from) {
  // Two passes, because a link may lead to an earlier or a later row and the port pointers hold no
  // reference: each port must be cut while the components still exist. from must not exceed
  // table.size(), or the final resize would append empty rows.
  for (size_t i = from; i < table.size(); ++i) {
    SRow& row = table[i];
    for (ISE_Port* p : row.sourcePorts)
      if (p) p->Disconnect();
    for (ISE_Port* p : row.destPorts)
      if (p) p->Disconnect();
  }
  for (size_t i = table.size(); i-- > from;) {
    SRow& row = table[i];
    // The component goes before its handler, which is its listener and may still be called while
    // the component stops.
    row.component.Reset();  // a threaded component stops its thread here
    row.handler.reset();
    row.sourcePorts.clear();
    row.destPorts.clear();
    row.linkCount = 0;
    row.sink = false;
  }
  table.resize(from);
}

bool CSE_ChainController::MakeRows(const _SChain& chain, uint32_t from, std::vector<SRow>& table,
                                   SE_Result& result) {
  for (uint32_t i = from; i < chain.rowCount; ++i) {
    SRow row;
    // Made first because the factory needs it as the component's listener. Being on the heap, it
    // keeps its address when the row moves into the table or the table grows.
    row.handler = SE_MakeUnique<CSE_EventHandler>(this, i);
    if (!row.handler) {
      result = SE::SE_Code(0x80020002);
      return false;
    }
    ISE_Component* component = nullptr;
    const CSE_UAL_Desc8 none;
    const CSE_UAL_Desc8& name = i < chain.names.size() ? chain.names[i] : none;
    result = CSE_ComponentFactory::SE_CreateComponent(m_kinds, name, &component, row.handler.get());
    if (SE::SE_Failed(result) || !component) {
      // A success code without a component becomes a failure code, so a false return never carries
      // success.
      if (!SE::SE_Failed(result)) result = SE::SE_Code(0x80020000);
      return false;
    }
    row.component.Attach(component);
    table.push_back(std::move(row));
  }
  result = 0;
  return true;
}

void CSE_ChainController::LinkRows(const _SChain& chain, uint32_t from, std::vector<SRow>& table, bool allocate) {
  static const std::vector<_SLink> kNoLinks;
  for (uint32_t i = from; i < table.size(); ++i) {
    SRow& row = table[i];
    const std::vector<_SLink>& links = i < chain.links.size() ? chain.links[i] : kNoLinks;
    row.linkCount = static_cast<uint32_t>(links.size());
    // Decided by the description alone: a row whose links all lack ports is still not a sink.
    row.sink = links.empty();
    row.handler->SetSink(row.sink);
    // Each link keeps its slot even when a port is missing, so index k matches link k and
    // SE_AllocateBuffer can recognise a missing source port by its null.
    row.sourcePorts.assign(links.size(), nullptr);
    row.destPorts.assign(links.size(), nullptr);
    for (size_t k = 0; k < links.size(); ++k) {
      const _SLink& link = links[k];
      ISE_Port* src = nullptr;
      ISE_Port* dst = nullptr;
      if (SE::SE_Failed(row.component->GetPort(link.sourcePort, &src))) src = nullptr;
      // Links may lead backwards or forwards, so the rows must all be in the table before linking
      // starts. A destRow past the end leaves dst null and the link unconnected.
      if (link.destRow < table.size() && table[link.destRow].component &&
          SE::SE_Failed(table[link.destRow].component->GetPort(link.destPort, &dst)))
        dst = nullptr;
      if (src && dst) {
        src->Connect(dst);
        dst->Connect(src);
        if (allocate) src->AllocateBuffer();
      }
      row.sourcePorts[k] = src;
      row.destPorts[k] = dst;
    }
  }
}

SE_Result CSE_ChainController::SE_BuildChain(const _SChain& chain) {
  SOperation op(this);
  if (!op.Held()) return SE::SE_ME_FAIL;
  ReleaseRows(m_rows, 0);
  m_sinksPending.store(0);
  std::vector<SRow> table;
  SE_Result result = 0;
  const bool made = MakeRows(chain, 0, table, result);
  if (made) {
    LinkRows(chain, 0, table, false);
    m_sinksPending.store(CountSinks(table));
  }
  // After a failure this publishes the rows made so far, unlinked and with no sink pending.
  SetTable(std::move(table));
  return made ? SE::SE_ME_OK : result;
}

SE_Result CSE_ChainController::SE_BuildChain(const _SChain& chain, uint32_t fromRow) {
  return SE_BuildChain(chain, fromRow, SE_ConfigureRows());
}

SE_Result CSE_ChainController::SE_BuildChain(const _SChain& chain, uint32_t fromRow,
                                             const SE_ConfigureRows& configure) {
  SOperation op(this);
  if (!op.Held()) return SE::SE_ME_FAIL;
  // The kept row must exist in both the running chain and the new description. Nothing has been
  // touched yet, so a refusal here leaves the chain running as it was.
  if (fromRow >= m_rows.size() || fromRow >= chain.rowCount) return SE::SE_ME_FAIL;

  // Stop the rows after fromRow, the last first.
  for (size_t i = m_rows.size(); i-- > fromRow + 1;)
    if (m_rows[i].component) m_rows[i].component->HandleCommand(SE_CMD_STOP);
  // Cut the kept row's outgoing links, then release everything after it.
  SRow& pivot = m_rows[fromRow];
  for (ISE_Port* p : pivot.sourcePorts)
    if (p) p->Disconnect();
  std::vector<SRow> table;
  {
    std::vector<SRow> old;
    {
      SE_OSAL::SE_LockGuard g(m_tableLock.Get());
      // From here until SetTable readers find an empty table, so SE_GetComponent fails even for
      // the kept rows.
      old.swap(m_rows);
    }
    // With 5 rows and fromRow 1, rows 4, 3 and 2 are released in that order and two rows remain,
    // so kept is 2.
    ReleaseRows(old, fromRow + 1);
    table = std::move(old);  // rows 0 .. fromRow
  }
  // These pointers led into components that are now released; left in place, a later ReleaseRows
  // would call Disconnect through them.
  table[fromRow].sourcePorts.clear();
  table[fromRow].destPorts.clear();
  table[fromRow].linkCount = 0;
  const size_t kept = table.size();

  SE_Result result = 0;
  if (!MakeRows(chain, fromRow + 1, table, result)) {
    ReleaseRows(table, static_cast<uint32_t>(kept));
    // The kept row now has no outgoing links, so its own end of stream has to count towards the
    // all-sinks-ended event.
    table[fromRow].sink = true;
    table[fromRow].handler->SetSink(true);
    m_sinksPending.store(CountSinks(table));
    SetTable(std::move(table));
    return result;
  }
  // Starts at fromRow, not at kept, because the kept row's own links into the new rows must be
  // made again.
  LinkRows(chain, fromRow, table, true);
  // Set before the new rows run; a later store could overwrite the decrement of a sink that ends
  // at once.
  m_sinksPending.store(CountSinks(table));
  if (configure) {
    // The new rows do not run yet: what is set here is in place before their threads first look.
    std::vector<ISE_Component*> rows;
    rows.reserve(table.size());
    for (const SRow& row : table) rows.push_back(row.component.Get());
    configure(rows);
  }

  for (size_t i = kept; i < table.size(); ++i) {
    ISE_Component* c = table[i].component.Get();
    if (SE::SE_Failed(c->HandleCommand(SE_CMD_PREPARE)) || c->GetState() != SE_STATE_PREPARED ||
        SE::SE_Failed(c->HandleCommand(SE_CMD_RUN))) {
      // Drop the new rows again; the kept row's links into them go with them.
      for (ISE_Port* p : table[fromRow].sourcePorts)
        if (p) p->Disconnect();
      // The kept row is cut first so that it passes nothing more into the new rows. Then each new
      // row is stopped, including those that were never prepared.
      for (size_t k = table.size(); k-- > kept;)
        if (table[k].component) table[k].component->HandleCommand(SE_CMD_STOP);
      ReleaseRows(table, static_cast<uint32_t>(kept));
      table[fromRow].sourcePorts.clear();
      table[fromRow].destPorts.clear();
      table[fromRow].linkCount = 0;
      table[fromRow].sink = true;
      table[fromRow].handler->SetSink(true);
      m_sinksPending.store(CountSinks(table));
      SetTable(std::move(table));
      return SE::SE_ME_FAIL;
    }
  }
  SetTable(std::move(table));
  return SE::SE_ME_OK;
}

SE_Result CSE_ChainController::SE_DestroyChain() {
  SOperation op(this);
  if (!op.Held()) return SE::SE_ME_FAIL;
  std::vector<SRow> old;
  {
    SE_OSAL::SE_LockGuard g(m_tableLock.Get());
    // The rows leave the table before they are released, so readers see no chain at once and do
    // not wait while component threads stop.
    old.swap(m_rows);
  }
  ReleaseRows(old, 0);
  m_sinksPending.store(0);
  return SE::SE_ME_OK;
}

SE_Result CSE_ChainController::SE_GetComponent(uint32_t row, ISE_Component** component) {
  if (!component) return SE::SE_ME_FAIL;
  SE_OSAL::SE_LockGuard g(m_tableLock.Get());
  if (row >= m_rows.size() || !m_rows[row].component) return SE::SE_ME_FAIL;
  *component = m_rows[row].component.Get();
  return SE::SE_ME_OK;
}

SE_Result CSE_ChainController::SE_AllocateBuffer() {
  SOperation op(this);
  // Walked without the table lock, since the rows change only within operations. A missing source
  // port ends the walk, but links already negotiated stay so.
  for (SRow& row : m_rows) {
    for (ISE_Port* src : row.sourcePorts) {
      if (!src) return SE::SE_ME_FAIL;
      src->AllocateBuffer();
    }
  }
  return SE::SE_ME_OK;
}

SE_Result CSE_ChainController::SE_Start() {
  SOperation op(this);
  // A refusal rolls nothing back: rows after the refusing one keep running until the caller stops
  // them.
  for (size_t i = m_rows.size(); i-- > 0;) {
    ISE_Component* c = m_rows[i].component.Get();
    if (!c || c->HandleCommand(SE_CMD_PREPARE) != 0 || c->GetState() != SE_STATE_PREPARED ||
        c->HandleCommand(SE_CMD_RUN) != 0)
      return SE::SE_ME_FAIL;
  }
  return SE::SE_ME_OK;
}

SE_Result CSE_ChainController::SE_Stop() {
  SOperation op(this);
  const size_t n = m_rows.size();
  // With 5 rows the order is 1, 0, 4, 3, 2. The answers of rows 1 and 0 are ignored, while a
  // refusal further on leaves the rows not yet reached without a stop command.
  if (n > 1 && m_rows[1].component) m_rows[1].component->HandleCommand(SE_CMD_STOP);
  if (n > 0 && m_rows[0].component) m_rows[0].component->HandleCommand(SE_CMD_STOP);
  for (size_t i = n; i-- > 2;) {
    if (m_rows[i].component && m_rows[i].component->HandleCommand(SE_CMD_STOP) != 0) return SE::SE_ME_FAIL;
  }
  return SE::SE_ME_OK;
}

SE_Result CSE_ChainController::SE_Flush() {
  SOperation op(this);
  for (SRow& row : m_rows)
    if (row.component && row.component->HandleCommand(SE_CMD_FLUSH) != 0) return SE::SE_ME_FAIL;
  return SE::SE_ME_OK;
}

SE_Result CSE_ChainController::SE_Pause(bool pause) {
  SOperation op(this);
  // A refusal leaves the earlier rows in the new state and the later ones in the old.
  for (SRow& row : m_rows)
    if (row.component && row.component->HandleCommand(pause ? SE_CMD_PAUSE : SE_CMD_RUN) != 0)
      return SE::SE_ME_FAIL;
  return SE::SE_ME_OK;
}

SE_Result CSE_ChainController::SE_SetPlaySpeed(int32_t speed) {
  SOperation op(this);
  for (SRow& row : m_rows)
    if (row.component && SE::SE_Failed(row.component->SetParameter(SE_ME_PLAY_SPEED, sizeof(speed), &speed)))
      return SE::SE_ME_FAIL;
  return SE::SE_ME_OK;
}

SE_Result CSE_ChainController::SE_GetMediaPosition(SE_ME_MediaPosition& position, uint32_t row) {
  ISE_Component* c = nullptr;
  if (SE::SE_Failed(SE_GetComponent(row, &c))) return SE::SE_ME_FAIL;
  // The component's answer is dropped, so a result of 0 proves only that the row exists; callers
  // should preset position.
  c->GetParameter(SE_ME_MEDIA_POSITION, sizeof(position), &position);
  return SE::SE_ME_OK;
}

SE_Result CSE_ChainController::OnComponentEvent(const CSE_EventHandler& handler, int32_t code, uint32_t value,
                                                void* data) {
  if (code == SE_EVT_END_OF_STREAM && value == 0 && handler.IsSink()) {
    // fetch_sub returns the count before the decrement, so of two sinks ending on different
    // threads the first gets 2 and the second gets 1, and just one raises the event.
    if (m_sinksPending.fetch_sub(1) == 1) Deliver(SE_EVT_ALL_SINKS_ENDED, 0, nullptr, handler.Row());
  }
  Deliver(code, value, data, handler.Row());
  return SE::SE_ME_OK;
}

void CSE_ChainController::Deliver(int32_t code, uint32_t value, void* data, uint32_t row) {
  if (!m_pListener) return;
  // A record cannot outlive the call that carries it, so only record-less events wait for the lock.
  if (!data && m_opOwner.load() == std::this_thread::get_id()) {
    // Needs no lock, as only the thread holding the operation lock gets here. The row number is
    // copied because the handler may be released before delivery.
    m_deferred.push_back({code, value, row});
    return;
  }
  m_pListener->OperationComplete(code, value, data, row);
}
