// The media object: serves the phone's photos and videos to the device from the local HTTP server.
//
// The client makes one media object per registered name. The object registers itself with the local HTTP
// server as the owner of that name and starts the server on its port; every request whose first path
// segment is the name reaches GetObject on the server's connection thread for that client, several at once
// for different connections. The rest of the path is the file name handed to the file reader.
//
// Answers:
//  - a peer whose address is not the device of an open session (see C2P2PeerFilter.h), an object path
//    that is not a plain identifier list (empty, "..", a backslash or a zero byte), or a file the reader
//    does not know (length 0): "404 Not Found" with "Content-Length: 0";
//  - a single byte range "bytes=first-last" (last empty or past the end: the end of the file): "206
//    Partial Content"; no Range header, or one that is no usable range (an empty first field such as
//    "bytes=-300", several ranges, no digits): "200 OK" with the whole file; a range whose first byte is
//    at or past the end, or whose last byte is before its first: "400 Bad Request", nothing read;
//  - the head carries "Accept-Ranges: bytes", the "Content-Length", a "Content-Range" whenever the request
//    had a Range header, and "Content-Type: video/mp4". Only "GET" gets a body, read and sent in chunks of
//    at most 67072 bytes through one buffer, so memory does not grow with the file.
// When the reader fails (or delivers nothing, or more than asked) in the middle of a body, the object stops
// and GetObject returns SE_C2P2_READ_FAILED: the body stays short of the promised length and nothing wrong
// is sent.
//
// Ownership: the server keeps its own reference while the name is registered, so the object serves even
// after the client has released it. The object holds a reference on its reader and on the peer filter.
// It keeps no per-request state, so it needs no lock; the reader must accept concurrent calls.
#pragma once

#include <cstdint>

#include "C2P2/C2P2FileReader.h"
#include "C2P2/C2P2PeerFilter.h"
#include "HttpServer/HttpServer.h"
#include "SM/PropSet.h"
#include "UAL/Desc.h"

namespace SE_C2P2 {

// The outcome of reading a "Range" header against a file length.
struct _C2P2_RANGE_X {
  enum _KIND_E { WHOLE = 0, PARTIAL = 1, UNSATISFIABLE = 2 };
  _KIND_E kind = WHOLE;
  uint64_t first = 0;  // first byte sent
  uint64_t last = 0;   // last byte sent (inclusive); meaningful for WHOLE and PARTIAL with length > 0
};

class CSE_C2P2MediaObject final : public ISE_HttpObjectOwner {
 public:
  static constexpr uint32_t kChunkSize = 67072;

  // Makes the object, registers it as owner of name with the server manager of servers (the client's
  // engine context's) and starts the server on port; one reference for the caller. Null for port 0, an
  // empty name, a null reader or filter, or when registering or starting fails (a failed start takes the
  // registration back). servers outlives the object.
  static CSE_C2P2MediaObject* SE_GetInstance(uint16_t port, const CSE_UAL_Desc8& name, ISE_C2P2FileReader* reader,
                                             CSE_C2P2PeerFilter* peers, SE_HttpServerManagerSlot& servers);

  // Answers no interface: always 0x80190000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

  // Removes this object as owner of its name (only while it is the registered owner) and stops the server
  // once on its port. The manager's result.
  SE::SE_Result UnRegister();

  // Answers one request (see above). Null handler or request: 0x80190001.
  SE::SE_Result GetObject(ISE_HttpObjectHandler* handler, ISE_SMPropSet* request,
                          const uint8_t* context) const override;

  uint16_t Port() const { return m_port; }
  const CSE_UAL_Desc8& Name() const { return m_name; }

  // Reads a Range header value (text after the colon, blanks allowed) against a file of length bytes.
  // Null value: the whole file.
  static _C2P2_RANGE_X ParseRange(const CSE_UAL_Desc8* value, uint64_t length);
  // True when an object path is a plain identifier list the reader may be asked about.
  static bool IsPlainObjectPath(const CSE_UAL_Desc8& path);

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_C2P2MediaObject(SE_HttpServerManagerSlot& servers) : m_servers(&servers) {}
  ~CSE_C2P2MediaObject() override;
  SE::SE_Result Init(uint16_t port, const CSE_UAL_Desc8& name, ISE_C2P2FileReader* reader, CSE_C2P2PeerFilter* peers);
  // Sends a head-only answer with "Content-Length: 0".
  static SE::SE_Result SendStatusOnly(ISE_HttpObjectHandler* handler, const uint8_t* context,
                                      const CSE_UAL_Desc8& version, _HTTP_STATUS_CODE_E status);

  SE_HttpServerManagerSlot* m_servers;  // where the server manager the object registers with lives
  uint16_t m_port = 0;
  CSE_UAL_Desc8 m_name;
  SE_Ref<ISE_C2P2FileReader> m_reader;
  SE_Ref<CSE_C2P2PeerFilter> m_peers;
};

}  // namespace SE_C2P2
