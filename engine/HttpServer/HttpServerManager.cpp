#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "HttpServer/HttpServerImpl.h"
#include "HttpServer/HttpServerResults.h"
#include "NAL/NetMgr.h"
#include "SM/SharedInstance.h"
#include "OSAL/Lock.h"

namespace {

void* PortKey(uint16_t port) { return reinterpret_cast<void*>(static_cast<uintptr_t>(port)); }

// The servers map's clean-up: a server leaving the map is ended and its map reference given back.
void ServerCleanup(const void*, const void* value) {
  auto server = SE_Ref<CSE_HttpServer>::Adopt(static_cast<CSE_HttpServer*>(const_cast<void*>(value)));
  server->Shutdown();
  server.Reset();
}

// The owners map's clean-up: the key is the map's own copy of the name; the owner's reference goes.
void OwnerCleanup(const void* key, const void* value) {
  free(const_cast<void*>(key));
  SE_Ref<ISE_HttpObjectOwner>::Adopt(static_cast<ISE_HttpObjectOwner*>(const_cast<void*>(value))).Reset();
}

// A usable owner name: not empty and without zero bytes (the map compares zero-terminated texts).
bool ValidName(const CSE_UAL_Desc8& name) {
  return name.Length() > 0 && name.Data() && strlen(name.Data()) == name.Length();
}

}  // namespace

ISE_HttpObjectManager* ISE_HttpObjectManager::GetHandle(SE_HttpServerManagerSlot& slot) {
  return CSE_HttpServerManager::GetInstance(slot);
}

CSE_HttpServerManager* CSE_HttpServerManager::GetInstance(SE_HttpServerManagerSlot& slot) {
  return slot.Acquire([&slot] {
    return SE_MakeInit<CSE_HttpServerManager>(
               [](CSE_HttpServerManager* made) { return SE::SE_Succeeded(made->Init()); }, slot)
        .Detach();
  });
}

SE::SE_Result CSE_HttpServerManager::Init() {
  m_net = m_slot->net.load();
  if (!m_net || SE::SE_Failed(SE_NAL::ISE_NAL_NetMgr::SE_Init(*m_net))) return SE_HTTPSERVER_FAIL;
  m_netInit = true;
  m_servers.Attach(SE_UAL::ISE_UAL_Map::SE_CreateMap(nullptr, SE_UAL::ISE_UAL_Map::SE_MAP_INT_KEYS));
  m_owners.Attach(SE_UAL::ISE_UAL_Map::SE_CreateMap(nullptr, SE_UAL::ISE_UAL_Map::SE_MAP_STRING_KEYS));
  if (!m_servers || !m_owners) return SE_HTTPSERVER_FAIL;
  m_servers->SE_RegisterCleanupCallBack(&ServerCleanup);
  m_owners->SE_RegisterCleanupCallBack(&OwnerCleanup);
  return SE_HTTPSERVER_OK;
}

CSE_HttpServerManager::~CSE_HttpServerManager() {
  if (m_servers) m_servers->SE_Reset();
  if (m_owners) m_owners->SE_Reset();
  m_servers.Reset();
  m_owners.Reset();
  if (m_netInit) SE_NAL::ISE_NAL_NetMgr::SE_Cleanup(*m_net);
  // Only now out of reach: while the slot's Exists() answers true the teardown (the socket layer's included)
  // may still be running on whichever thread gave back the last reference.
  m_slot->Forget(this);
}

SE::SE_Result CSE_HttpServerManager::SE_GetOtherInterface(uint32_t, void**) { return SE_HTTPSERVER_FAIL; }

SE::SE_Result CSE_HttpServerManager::StartHttpServer(uint16_t port) {
  if (port == 0) return SE_HTTPSERVER_FAIL;
  SE_OSAL::SE_LockGuard g(m_serversLock);
  if (!g) return SE_HTTPSERVER_FAIL;
  void* found = nullptr;
  if (m_servers->SE_Fetch(PortKey(port), &found)) {
    auto* server = static_cast<CSE_HttpServer*>(found);
    server->AddRef();
    ++server->m_starts;
    return 0;
  }
  auto server = SE_Ref<CSE_HttpServer>::Adopt(CSE_HttpServer::GetInstance(port, 10, *m_slot));
  if (!server) return 0;
  if (SE::SE_Failed(m_servers->SE_Insert(PortKey(port), server.Get()))) {
    server->Shutdown();
    return 0;
  }
  server->StartServer();
  server->AddRef();  // the start's, given back by StopHttpServer
  server->m_starts = 1;
  server.Detach();  // the map's, given back by ServerCleanup
  return 0;
}

SE::SE_Result CSE_HttpServerManager::StopHttpServer(uint16_t port) {
  if (port == 0) return SE_HTTPSERVER_FAIL;
  SE_OSAL::SE_LockGuard g(m_serversLock);
  if (!g) return SE_HTTPSERVER_FAIL;
  void* found = nullptr;
  if (!m_servers->SE_Fetch(PortKey(port), &found)) return 0;
  auto* server = static_cast<CSE_HttpServer*>(found);
  // Starts are counted apart from references: queued messages hold references of their own. The start's
  // reference goes back here; the map's keeps the server until the last stop removes it.
  SE_Ref<CSE_HttpServer>::Adopt(server).Reset();
  if (--server->m_starts <= 0) m_servers->SE_Remove(PortKey(port));  // the clean-up ends the server
  return 0;
}

SE::SE_Result CSE_HttpServerManager::RegisterOwner(const CSE_UAL_Desc8& name, ISE_HttpObjectOwner* owner) {
  if (!ValidName(name) || !owner) return SE_HTTPSERVER_FAIL;
  SE_OSAL::SE_LockGuard g(m_ownersLock);
  if (!g) return SE_HTTPSERVER_FAIL;
  char* key = strdup(name.Data());
  if (!key) return SE_HTTPSERVER_FAIL;
  SE_Ref<ISE_HttpObjectOwner> held(owner);
  // A name already registered: its entry (key copy and owner) goes first, so nothing leaks.
  m_owners->SE_Remove(key);
  if (SE::SE_Failed(m_owners->SE_Insert(key, owner))) {
    free(key);
    return SE_HTTPSERVER_FAIL;
  }
  held.Detach();  // the map's now, given back by OwnerCleanup
  return 0;
}

SE::SE_Result CSE_HttpServerManager::UnRegisterOwner(const CSE_UAL_Desc8& name) {
  if (!ValidName(name)) return SE_HTTPSERVER_FAIL;
  SE_OSAL::SE_LockGuard g(m_ownersLock);
  if (!g) return SE_HTTPSERVER_FAIL;
  m_owners->SE_Remove(name.Data());
  return 0;
}

SE::SE_Result CSE_HttpServerManager::RetreiveOwner(const CSE_UAL_Desc8& name, ISE_HttpObjectOwner** owner) {
  if (!owner || !ValidName(name)) return SE_HTTPSERVER_FAIL;
  SE_OSAL::SE_LockGuard g(m_ownersLock);
  if (!g) return SE_HTTPSERVER_FAIL;
  void* found = nullptr;
  if (!m_owners->SE_Fetch(name.Data(), &found) || !found) return SE_HTTPSERVER_FAIL;
  *owner = SE_Ref<ISE_HttpObjectOwner>(static_cast<ISE_HttpObjectOwner*>(found)).Detach();
  return SE_HTTPSERVER_OK;
}

int32_t CSE_HttpServerManager::SE_GetConnectionCount(uint16_t port) {
  SE_OSAL::SE_LockGuard g(m_serversLock);
  void* found = nullptr;
  if (!g || !m_servers->SE_Fetch(PortKey(port), &found)) return -1;
  return static_cast<CSE_HttpServer*>(found)->SE_ConnectionCount();
}
