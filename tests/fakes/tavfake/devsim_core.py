"""Device simulator: speaks the device's side of the control connection on loopback.

One TCP port takes control and stream connections alike; the connection-identification text that the
client sends first tells them apart (the device never answers that text).  Control connections carry
32-byte-header messages enciphered with TEA under the fixed client key (until the key exchange) or the
session key (with the check byte).  Stream connections are handed to tavfake.stream.serve_stream.

Control channel (one JSON object per line in, one per line out; see Simulator.command):
    {"cmd": "ping"}
    {"cmd": "config"}                                   -> {"ok": true, "config": {...}}
    {"cmd": "config", "set": {...}}                     deep-merges into the device configuration
    {"cmd": "config", "profile": P, "set": {...}}       first resets the configuration to profile P
                                                        ("extended" or "basic", see PROFILES)
    {"cmd": "script", "type": T, ...}                   scripts the next reply to message type T
    {"cmd": "clear_scripts"}
    {"cmd": "push", "event": E, ...}                    sends a device event now
    {"cmd": "fault", "kind": "disconnect"|"stall"|"raw", ...}
    {"cmd": "stream", "script": {...}, "session": S}    stream script for later stream connections
    {"cmd": "stream_cmd", "session": S, ...}            passes a command to running stream connections
    {"cmd": "log", "since": N, "match": {...}}          decoded traffic and connection events
    {"cmd": "wait", "match": {...}, "count": C, "timeout_ms": M, "since": N}
    {"cmd": "clear_log"}, {"cmd": "errors"}, {"cmd": "clear_errors"}, {"cmd": "sessions"}
    {"cmd": "release"}                                  sends every held reply, oldest first

Script entries ({"cmd": "script"}), consumed in the order given, first match wins:
    type        message type the entry answers (required)
    session     only for this session id (optional)
    count       how many messages it answers (default 1; 0 or -1: every one)
    action      "reply" (default), "silence" (no reply), "close" (drop the connection instead of
                replying), "close_after" (reply, then drop the connection)
    status      reply code instead of the default
    payload_hex reply payload instead of the default (before encipherment; padded to 8)
    delay_ms    reply after this delay (the connection keeps reading meanwhile)
    hold        true: keep the reply until a {"cmd": "release"} (the connection keeps reading
                meanwhile; logged as "scripted_hold"), so a test decides when it goes out
    fault       "bad_check" (wrong check byte), "oversize" (header announces 65537 bytes, no
                payload follows), "no_mode" (neither mode bit), "wrong_proof" (198 only)
    seq         sequence number to put in the reply instead of the request's
    identity    peer identity for a 126 refusal (status 19): {"address", "first", "second",
                "client_type"}
    mode        "fixed" or "session": key for the reply instead of the default choice

Push ({"cmd": "push"}): event (id), fields (dict for the default payload builder of that event, see
control.event_payload), payload_hex (raw payload instead), truncate (cut the payload to this many bytes,
a multiple of 8: short events), session (target session id; default every live control connection
whose open succeeded), seq (sequence number; default from the event range), fault and mode as in
scripts.

Faults ({"cmd": "fault"}): "disconnect" drops the control connection(s) now; "stall" with "ms" makes the
device read nothing on its control connection(s) for that long; "raw" with "hex" writes those bytes.

Stream connections.  A connection whose identification text says "Stream" (or "Stream-ZODU") with
Session-Id N waits (at most STREAM_WAIT_S) until session N has a started stream: a successful 126 start
(type 1, 4 or 7) followed by its 181 (a discard-mode start, type 4, needs no 181).  Then the simulator
calls tavfake.stream.serve_stream(sock, ctx) on the connection's thread, with sock already past the
identification text, and closes sock when it returns.  ctx is a dict:
    "session_id"   int, the control session the connection named
    "scheme"       int, the scheme of that session's last 181: 0 clear, 1 TEA, 4 AES-128-ECB
    "key"          16-byte stream key DataEncryptionHash128(device id, session id, seed), or None
                   for scheme 0
    "seed"         the 16 seed bytes of the 181 (payload offsets 44-59)
    "device_id"    the 16-byte device id the key was derived from
    "encode"       dict of the decoded 181 fields (control.parse_request), or None
    "discard"      True when the start was a discard-mode start (126 type 4)
    "script"       deep copy of the stream script set with {"cmd": "stream"} (the session's own when
                   one was set for it, else the common one; {} when none); its keys belong to
                   tavfake.stream
    "stop"         threading.Event, set when the stream must end: a 126 stop (type 3, 5 or 8), a
                   take-over by another session, the control connection closing, simulator stop
    "stop_reason"  text naming why "stop" was set (None until then)
    "commands"     queue.Queue of dicts put by {"cmd": "stream_cmd", ...} (the "cmd" and "session"
                   keys removed), for live changes of a running stream
    "log"          callable(dict): adds an entry to the simulator's log ("what" defaults to
                   "stream"; "conn" is added)
    "error"        callable(str): records a loud error
    "peer"         (address, port) of the client
    "ident"        the parsed identification text
    "index"        0 for the session's first stream connection, 1 for the next (a restart), ...
When tavfake.stream cannot be imported the connection is held open and nothing is sent.

Device choices where the client's side leaves the device open:
  - Profiles: "extended" (default) asks for header kind 0x0201 and lists 1003-1007; "basic" keeps kind
    0x0101 and lists none of 1003-1007.  An open reply whose kind and 1003 entry disagree is recorded
    as an error.  Messages 1000 and up that the open reply did not list (as the client reads it: the
    list, the client's default list for a reply without one, nothing for a short reply) get 15 and are
    recorded as errors; so is 109 on a 0x0201 session that lists 1003.
  - Replies go in the mode their request came in (session key for a session-key request, else the
    fixed key); the 198 reply always goes under the fixed key.  Events go under the session key once
    the client has sent a session-key message on that connection, else under the fixed key.
  - Event sequence numbers count up from config "event_seq_base" (0x80000000), apart from the client's.
  - Session ids count up from config "session_id"; an identification text naming an existing session
    (reconnection) gets the same id back unless "reconnect_new_id" is set.
  - 103: the user must name an account of config "accounts" and the password must be that account's
    ("admin" has --password); otherwise reply 2.  Requests other than 103/198 before a successful
    open get reply 3; 198 before it gets 5.  A header session id other than 0 or the session's gets 5.
  - 129 reply: u32 input count @0, u32 current input @4, u32 AV input type of input i @8+4i (at most 8);
    client and simulator both use this layout.
  - 1007 reply: the inline connection-type list is flagged present with presence bit 0x100.
  - 172 reply: records from payload offset 56 (resolutions, audio, then the connection-type list).
  - Input messages with index byte 0xFF act on the current input; an index that names no input gets
    4 (133, 135 and 137 get 13).  138 operation 4 sends every channel of the input as event 15 (index byte
    echoed from the request, or the real index with "channel_list_index": "real"), then the reply.
  - 137 moves through the input's channel list (up, down, set, last) and then reports the channel as
    event 10 with the input's real index at byte 52.  A set names a channel without a minor by its
    major alone (value = major) and a channel with a minor by major | minor << 16, as the client
    builds the value for single-number and two-number channel kinds; a value naming no channel gets
    40.  An input without a list takes the number as given.
  - 201 sets the current channel's track and then sends event 20; an index beyond the tracks gets 47.
  - 1009 is followed by event 32 (config "busy_event"); 1002 is echoed back in the same layout.
  - 126 start is refused with 19 and the holder's identity at payload offset 4 (a 208-byte message)
    while another session of this device streams or config "stream_holder" names a viewer.  106 hands
    the stream over (event 6 reason 16 with the new viewer's identity to a session that held it) unless
    config "takeover" is "deny" (reply 21).  181 with a scheme other than 0, 1 and 4 gets 45.
  - 104 is answered and the connection left for the client to close (config "close_after_104" closes it).
  - Unknown message types get 15 and are recorded as errors.  Framing and encipherment faults in client
    traffic (bad kind, length above 65536, no mode bit, bad check byte, enciphered length not a
    multiple of 8, a session-key message before the key exists) are recorded and the connection
    dropped.  The fixed key after session-key messages, kind 0x0201 before the device asked for it and
    a non-zero status in a request are recorded; the message is still answered.
"""

import copy
import os
import queue
import socket
import struct
import threading
import time

from . import control as C
from . import keyderive
from .peerio import LoggedPeer, close_socket, hold_open

DEFAULT_CLIENT_KEY = "0f1e2d3c4b5a69788796a5b4c3d2e1f0"   # test value only
DEFAULT_ROTATION = (3, 5, 7, 11)                            # test value only
DEFAULT_PASSWORD = "tavra-test"                             # test value only

STREAM_WAIT_S = 10.0     # how long a stream connection waits for its session's start and encode messages
IDENT_TIMEOUT_S = 10.0   # how long a new connection may take to send its identification text
MAX_TIMERS = 1000        # delayed replies outstanding


# Device profiles.  Both are self-consistent: the header kind the open reply asks for and the identity
# message the device lists go together, because the client reads the device id (the input of the stream
# key) from the extended identity (1003) on a 0x0201 session and from the identity (109) otherwise.  A
# device that listed 1003 on a 0x0101 session would have a client following its rules read a device id of
# zero, derive the wrong stream key and take the device for product 0 with firmware 0.
#   "extended" (the default): kind 0x0201, lists 1003, 1004, 1005, 1006 and 1007 (extended identity,
#              extended input attributes, extended capabilities).
#   "basic":   kind 0x0101, lists none of those; the client loads 109, 131 and 172 instead.
DEFAULT_PROFILE = "extended"
PROFILES = {
    "extended": {},
    "basic": {
        "long_kind": False,
        "supported": [1002, 1009, 1015],
    },
}

# The list a client assumes when the open reply is long enough but carries no list of its own.
CLIENT_DEFAULT_LIST = [1002, 1003, 1004, 1005, 1006, 1008, 1009, 1011, 1007]


def default_config(password: str, profile: str = DEFAULT_PROFILE) -> dict:
    """The device a fresh simulator pretends to be.  Tests change any part with {"cmd": "config"}."""
    if profile not in PROFILES:
        raise ValueError("unknown device profile %r (known: %s)" % (profile, ", ".join(sorted(PROFILES))))
    cfg = {
        "profile": profile,
        "identity": {
            "device_id": "00112233445566778899aabbccddeeff",
            "name": "Test Box",
            "firmware": [1, 2, 30],
            "second_version": [1, 0, 4],
            "signature": [0, 0, 16],
            "text": "TBX-SIM",
            "value6": "0a0b0c0d0e0f",
        },
        "presence": 0x3FE,           # presence flags of the 1003 reply
        "country": 1,
        "text232": "",
        "supported": [1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1011, 1015],
        "open_reply_form": "list",   # "list" | "nolist" | "short"
        "long_kind": True,           # ask the client for header kind 0x0201 (goes with 1003, see above)
        "session_id": 0x1201,        # id given to the next new session (then counts up)
        "reconnect_new_id": False,   # a reconnection gets a different session id
        "status_word": 0,
        "caps": {
            # Word A: bits 0 (no stream restart on an input change), 1, 6 and 15; word B: bits 2, 5
            # (demodulator presence 1, which makes the digital tuner input an ATSC one) and 8
            # (connection-type list).  No HTTP-live bits, so the native stream is chosen.
            # Stream encryption: the extended form's ASF encryption word (0x1 TEA, 0x4 AES); the fixed
            # form (172) carries the same choice in words A and B (see control.caps_fixed_reply), so
            # both forms of one device agree.
            "a": 0x00008043,
            "b": 0x00000124,
            "c": 0,
            "third": 0,
            "extra": 0,
            "asf_encryption": 0x1,
            "hls_encryption": 0,
            "connection_types": [0x13, 0x43],
            # Resolution records: mask, then six words, of which the client reads the bit-rate cap
            # (second word after the mask) and the codec bits (third word after the mask; 0x10 lets it
            # ask for codec byte 32, 0x20 for 33, 0x80 for 35).  See control.resolution_record.
            "resolutions": [
                {"mask": 0x1, "bitrate_cap": 1500, "codec_bits": 0x10},
                {"mask": 0x10, "bitrate_cap": 3000, "codec_bits": 0x10},
                {"mask": 0x800, "bitrate_cap": 6000, "codec_bits": 0x30},
            ],
            # Audio record: sampling rate, then five words.  The default gives the same answer whichever
            # word the client takes for the "second" and "third" word (0x00010001: both halves set).
            "audio": [{"rate": 32000, "values": [0x00010001, 0x00010001, 0x00010001, 0, 0]}],
        },
        "accounts": [
            {"name": "admin", "second": "Sim0Second#Tx1", "password": password},
            {"name": "guest", "second": "Sim0Second#Tx1", "password": ""},
        ],
        "lan": {"value": 1, "address": "192.0.2.10", "mask": "255.255.255.0",
                "gateway": "192.0.2.1", "value16": 0, "dns": "192.0.2.1"},
        "router": {"address": "192.0.2.1", "value16": 80, "text": "router"},
        "wan": {"address": "198.51.100.7", "value16": 5001},
        "av_info_hex": None,         # raw 129 reply instead of the built input list
        # Inputs.  0: analog antenna tuner (code type 32): every channel has one number, switched by
        # major alone.  1: cable box driven by infrared.  2: HDMI.  3: digital antenna tuner (code type
        # 34; with demodulator presence 1 and country 1 the client takes it for an ATSC input): channels
        # are major.minor, switched by major | minor << 16, with audio tracks.
        "inputs": [
            {"type": 3, "ir_code_type": 32, "ir_code_number": 7, "manufacturer": "Tuner",
             "digits": 3, "enter": 1, "key_delay": 300, "type_name": "ANTENNA", "country": 1,
             "lineup": "LINEUP1", "model": "T-100", "postal": "10001", "keymap": [1, 2, 3, 4, 5],
             "video_settings": 0x10, "audio_settings": 0x20,
             "channels": [
                 {"major": 2, "minor": -1, "kind": 1, "name": "Two", "freq": 55.25},
                 {"major": 4, "minor": -1, "kind": 1, "name": "Four", "freq": 67.25},
                 {"major": 7, "minor": -1, "kind": 1, "name": "Seven", "freq": 175.25},
             ],
             "current_channel": 0},
            {"type": 4, "ir_code_type": 1, "ir_code_number": 42, "manufacturer": "Acme",
             "digits": 3, "enter": 0, "key_delay": 250, "type_name": "CABLEBOX", "country": 1,
             "lineup": "", "model": "CB-9", "postal": "", "keymap": [10, 11, 12],
             "video_settings": 0, "audio_settings": 0, "channels": []},
            {"type": 8, "ir_code_type": 255, "manufacturer": "", "type_name": "",
             "keymap": [], "channels": []},
            {"type": 3, "ir_code_type": 34, "ir_code_number": 0, "manufacturer": "Tuner",
             "digits": 4, "enter": 1, "key_delay": 300, "type_name": "ANTENNA", "country": 1,
             "lineup": "LINEUP2", "model": "T-200", "postal": "10001", "keymap": [1, 2, 3, 4, 5],
             "video_settings": 0x10, "audio_settings": 0x20,
             "channels": [
                 {"major": 7, "minor": 1, "kind": 2, "name": "Seven HD", "freq": 177.0,
                  "program": 3, "signal": 80, "tracks": ["eng", "spa"], "track": 0},
                 {"major": 7, "minor": 2, "kind": 2, "name": "Seven News", "freq": 177.0,
                  "program": 4, "signal": 80, "tracks": ["eng"], "track": 0},
                 {"major": 9, "minor": 1, "kind": 2, "name": "Nine", "freq": 189.0,
                  "program": 1, "signal": 65, "tracks": ["eng", "fra", "spa"], "track": 0},
             ],
             "current_channel": 0},
        ],
        "current_input": 0,
        "channel_list_index": "echo",  # event 15 index byte: "echo" the request's, or the "real" index
        "busy_event": {"kind": 1, "v1": 0, "v2": 0},  # event 32 after a 1009 reply; None: none
        "audio_track_event": True,     # event 20 after a successful 201
        "stream_holder": None,         # a viewer elsewhere that holds the stream (126 gets 19)
        "takeover": "allow",           # "allow" | "deny" (106 gets 21)
        "event_seq_base": 0x80000000,
        "close_after_104": False,
        "device_nonce": None,          # fixed device nonce (hex) instead of random bytes
    }
    _merge(cfg, PROFILES[profile])
    return cfg


def _merge(dst: dict, src: dict):
    for k, v in src.items():
        if isinstance(v, dict) and isinstance(dst.get(k), dict):
            _merge(dst[k], v)
        else:
            dst[k] = copy.deepcopy(v)


class DeviceSession:
    """State of one control session by session id; it outlives its control connection so that a
    reconnection with the same id finds its key and stream state again."""

    def __init__(self, sid: int):
        self.sid = sid
        self.user = ""
        self.client_name = ""
        self.peer = ("0.0.0.0", 0)
        self.session_key = None
        self.long_kind = False
        self.announced = []           # message types the client takes as supported (from the 103 reply)
        self.conn = None              # current ControlConn
        self.streaming = False        # a start (126) succeeded and no stop since
        self.hls = False
        self.discard = False
        self.scheme = 0
        self.seed = bytes(16)
        self.stream_key = None
        self.encode = None            # fields of the last 181
        self.stream_ready = threading.Event()
        self.stream_ctxs = []
        self.stream_count = 0         # stream connections served so far
        self.stream_script = None     # per-session stream script
        self.client_caps = None       # fields of the last 166
        self.hls_params = None        # fields of the last 213

    def viewer_identity(self) -> dict:
        return {"address": self.peer[0], "first": self.user, "second": self.client_name,
                "client_type": 1}


class ControlConn:
    """One control connection: reads and answers messages on its own thread."""

    def __init__(self, sim, sock, conn_id, peer, ident, reader):
        self.sim = sim
        self.sock = sock
        self.id = conn_id
        self.peer = peer
        self.ident = ident
        self.reader = reader
        self.send_lock = threading.Lock()
        self.closed = False
        self.session = None          # DeviceSession once the open succeeded
        self.auth_failed = False
        self.client_uses_session_key = False
        self.stall_until = 0.0

    # -- sending -------------------------------------------------------------------------------

    def send_raw(self, data: bytes):
        with self.send_lock:
            if self.closed:
                return False
            try:
                self.sock.sendall(data)
                return True
            except OSError:
                return False

    def reply_mode(self, request_mode: str) -> str:
        """Replies go in the mode their request came in: a session-key request is answered under
        the session key, anything else under the fixed key.  So a reply never reaches a client that
        cannot decipher it yet (pipelined opens)."""
        if request_mode == "session" and self.session and self.session.session_key:
            return "session"
        return "fixed"

    def event_mode(self) -> str:
        """Events use the session key once the client has shown it holds one."""
        if self.client_uses_session_key and self.session and self.session.session_key:
            return "session"
        return "fixed"

    def send_message(self, mtype, payload=b"", *, seq, status=0, kind=None, mode="fixed",
                     fault=None, sid=None):
        s = self.session
        key = s.session_key if s else None
        if fault == "bad_check":
            if not payload:
                self.sim.error("conn %d: bad_check fault on type %d, whose payload is empty"
                               % (self.id, mtype))
            if mode != "session":
                if key is None:
                    self.sim.error("conn %d: bad_check fault needs a session key" % self.id)
                else:
                    mode = "session"
        length_word = None
        if fault == "oversize":
            length_word = (C.MAX_PAYLOAD + 1) | (C.BIT_SESSION if mode == "session" else C.BIT_FIXED)
            payload = b""
        if fault == "no_mode":
            mode = "none"
        if kind is None:
            kind = C.KIND_LONG if (s and s.long_kind) else C.KIND_SHORT
        data = C.encode(mtype, C.pad8(payload) if mode != "none" else payload, seq=seq,
                        status=status, session=(s.sid if s else 0) if sid is None else sid,
                        kind=kind, mode=mode, fixed_key=self.sim.fixed_key, session_key=key,
                        bad_check=(fault == "bad_check"), length_word=length_word)
        # Logged before it is written: whatever the client sends in answer is logged after it.
        entry = {"dir": "out", "what": "message", "conn": self.id, "type": mtype,
                 "seq": seq, "status": status, "mode": mode, "length": len(payload),
                 "fault": fault, "sent": True}
        self.sim.log(entry)
        ok = self.send_raw(data)
        if not ok:
            entry["sent"] = False
        return ok

    def push_event(self, event, payload, *, seq=None, mode=None, fault=None):
        if seq is None:
            seq = self.sim.next_event_seq()
        return self.send_message(C.MSG_EVENT, payload, seq=seq, status=event,
                                 mode=mode or self.event_mode(), fault=fault)

    def close(self):
        with self.send_lock:
            if self.closed:
                return
            self.closed = True
        close_socket(self.sock)

    # -- reading -------------------------------------------------------------------------------

    def run(self):
        try:
            while not self.closed:
                got = self.reader.read_message(self.sim.fixed_key,
                                               self.session.session_key if self.session else None)
                if got is None:
                    break
                # A stall holds every message the device has read until it ends.
                for _ in range(1000):
                    wait = self.stall_until - time.monotonic()
                    if wait <= 0 or self.closed:
                        break
                    time.sleep(min(wait, 0.5))
                if self.closed:
                    break
                self.handle(got[0])
        except C.ProtocolError as e:
            self.sim.error("conn %d: %s" % (self.id, e))
        except OSError:
            pass
        except Exception:  # a fault in the simulator itself must show, not hang the test
            import traceback  # faults only: not a cost of every start
            self.sim.error("conn %d: simulator fault:\n%s" % (self.id, traceback.format_exc()))
        finally:
            self.close()
            self.sim.connection_ended(self)

    def handle(self, msg: C.Message):
        sim = self.sim
        fields = {}
        try:
            fields = C.parse_request(msg.type, msg.payload)
        except Exception as e:  # malformed payloads are logged as they are
            fields = {"parse_error": str(e)}
        sim.log({"dir": "in", "what": "message", "conn": self.id, "type": msg.type,
                 "seq": msg.seq, "kind": msg.kind, "session": msg.session, "status": msg.status,
                 "mode": msg.mode, "check_ok": msg.check_ok, "length": msg.length,
                 "fields": fields, "payload": msg.payload.hex(), "problems": msg.problems})
        if msg.problems:
            raise C.ProtocolError("message type %d seq %d: %s" % (msg.type, msg.seq,
                                                                 "; ".join(msg.problems)))
        if msg.kind not in (C.KIND_SHORT, C.KIND_LONG):
            raise C.ProtocolError("message type %d: header kind 0x%04x" % (msg.type, msg.kind))
        if msg.kind == C.KIND_LONG and not (self.session and self.session.long_kind):
            sim.error("conn %d: kind 0x0201 on type %d before the device asked for it"
                      % (self.id, msg.type))
        if msg.status != 0:
            sim.error("conn %d: request type %d carries status %d" % (self.id, msg.type, msg.status))
        if msg.mode == "session":
            self.client_uses_session_key = True
        elif self.client_uses_session_key and msg.type != C.MSG_OPEN:
            sim.error("conn %d: type %d under the fixed key after session-key messages"
                      % (self.id, msg.type))
        if msg.type == C.MSG_EVENT:
            sim.error("conn %d: the client sent an event message" % self.id)
            return

        script = sim.take_script(msg.type, self.session.sid if self.session else None)
        action = (script or {}).get("action", "reply")
        if action == "close":
            sim.log({"dir": "out", "what": "scripted_close", "conn": self.id, "type": msg.type})
            self.close()
            return
        if action == "silence":
            sim.log({"dir": "out", "what": "scripted_silence", "conn": self.id, "type": msg.type})
            return

        result = self.dispatch(msg, fields, script or {})
        if result is None:
            return
        pre, status, payload, post, extra = result
        if script:
            if "status" in script:
                status = script["status"]
            if script.get("payload_hex") is not None:
                payload = bytes.fromhex(script["payload_hex"])
        mode = extra.get("mode") or (script or {}).get("mode") or self.reply_mode(msg.mode)
        seq = (script or {}).get("seq", msg.seq)
        fault = (script or {}).get("fault")
        if fault == "wrong_proof":
            fault = None

        def deliver():
            for ev, pl in pre:
                self.push_event(ev, pl)
            self.send_message(msg.type, payload, seq=seq, status=status, kind=msg.kind,
                              mode=mode, fault=fault, sid=extra.get("sid"))
            if status == 0 or extra.get("post_always"):
                for ev, pl in post:
                    self.push_event(ev, pl)
            if action == "close_after" or extra.get("close_after"):
                self.close()

        if (script or {}).get("hold"):
            with sim.lock:
                sim.held.append(deliver)
            sim.log({"dir": "out", "what": "scripted_hold", "conn": self.id, "type": msg.type})
            return
        delay = (script or {}).get("delay_ms", 0)
        if delay:
            sim.later(delay / 1000.0, deliver)
        else:
            deliver()

    # -- message handlers: each returns (pre_events, status, payload, post_events, extra) --------

    def dispatch(self, msg, f, script):
        t = msg.type
        if t == C.MSG_OPEN:
            return self.on_open(msg, f)
        if t == C.MSG_KEYX:
            return self.on_keyx(msg, f, script)
        if self.session is None:
            # Nothing but the open and the key exchange before a successful open.
            return [], 3, b"", [], {}
        if msg.session not in (0, self.session.sid):
            self.sim.error("conn %d: type %d carries session id %d, the session is %d"
                           % (self.id, t, msg.session, self.session.sid))
            return [], 5, b"", [], {}
        if t >= 1000 and t not in self.session.announced:
            # The extended messages are the ones a device announces in its open reply; one it did not
            # announce is unknown to it.
            self.sim.error("conn %d: message type %d, which the open reply did not list (answered with 15)"
                           % (self.id, t))
            return [], C.RSP_MSG_TYPE_UNKNOWN, b"", [], {}
        handler = self.HANDLERS.get(t)
        if handler is None:
            self.sim.error("conn %d: unknown message type %d (answered with 15)" % (self.id, t))
            return [], C.RSP_MSG_TYPE_UNKNOWN, b"", [], {}
        return handler(self, msg, f)

    def cfg(self):
        return self.sim.config

    def on_open(self, msg, f):
        sim = self.sim
        cfg = self.cfg()
        account = next((a for a in cfg["accounts"] if a["name"] == f.get("user")), None)
        if account is None or account.get("password", "") != f.get("password", ""):
            self.auth_failed = True
            return [], C.RSP_AUTH_FAIL, b"", [], {"sid": 0}
        with sim.lock:
            wanted = self.ident.get("session_id", 0)
            s = sim.sessions.get(wanted) if wanted else None
            if s is None or cfg.get("reconnect_new_id"):
                sid = sim.new_session_id()
                s = DeviceSession(sid)
                sim.sessions[sid] = s
            s.conn = self
            s.user = f.get("user", "")
            s.client_name = f.get("client_name", "")
            s.peer = self.peer
            form = cfg.get("open_reply_form", "list")
            # What the client learns from the reply: a short reply (under 41 bytes) is not read at all,
            # a reply without a list makes the client assume its default list.
            s.long_kind = bool(cfg.get("long_kind")) and form != "short"
            if form == "list":
                s.announced = [t & 0xFFFFFFFF for t in list(cfg.get("supported") or [])[:33]]
            elif form == "nolist":
                s.announced = list(CLIENT_DEFAULT_LIST)
            else:
                s.announced = []
        self.session = s
        if (C.MSG_IDENTITY_VAR in s.announced) != s.long_kind:
            sim.error("conn %d: the open reply %s 1003 on a %s session: a client reads the device id "
                      "from a record it never loads (make long_kind and the supported list agree, or "
                      "use a device profile)"
                      % (self.id, "lists" if C.MSG_IDENTITY_VAR in s.announced else "does not list",
                         "0x0201" if s.long_kind else "0x0101"))
        payload = C.open_reply(s.long_kind, cfg.get("supported"), form)
        # The reply itself still goes out with the request's header kind.
        return [], 0, payload, [], {"sid": s.sid}

    def on_keyx(self, msg, f, script):
        s = self.session
        if s is None:
            return [], 5, b"", [], {}
        status = script.get("status", 0)
        if status != 0:
            # Refused: no session key; the client stays in fixed-key mode.
            return [], status, b"", [], {"mode": "fixed"}
        nonce = bytes.fromhex(f["nonce"])
        dn = self.cfg().get("device_nonce")
        device_nonce = bytes.fromhex(dn) if dn else os.urandom(16)
        key = keyderive.derive(device_nonce, s.sid, nonce, self.sim.rotation)
        proof = keyderive.proof_byte(key)
        if script.get("fault") == "wrong_proof":
            proof ^= 0x5A
        payload = C.keyx_reply(device_nonce, proof)
        # The device holds the key from now on; the reply itself goes under the fixed key because
        # the client installs the session key only after reading it.
        s.session_key = key
        self.sim.log({"dir": "out", "what": "session_key", "conn": self.id, "session_id": s.sid,
                      "device_nonce": device_nonce.hex(), "key": key.hex()})
        return [], 0, payload, [], {"mode": "fixed"}

    def on_ping(self, msg, f):
        return [], 0, b"", [], {}

    def on_close(self, msg, f):
        return [], 0, b"", [], {"close_after": bool(self.cfg().get("close_after_104"))}

    def on_identity(self, msg, f):
        s = self.session
        if s.long_kind and C.MSG_IDENTITY_VAR in s.announced:
            # On a 0x0201 session the client takes the device id only from the extended identity, so
            # it loads the identity with 1003, in the sequential and the pipelined ("bolt-enabled")
            # open alike.  A 109 here means the device id would be read from a record never loaded.
            self.sim.error("conn %d: 109 on a 0x0201 session that lists 1003 (the identity is loaded "
                           "with 1003 there)" % self.id)
        return [], 0, C.identity_reply(self.cfg()["identity"]), [], {}

    def on_identity_var(self, msg, f):
        cfg = self.cfg()
        ident = dict(cfg["identity"])
        ident.update({"presence": cfg.get("presence", 0x3FE), "country": cfg.get("country", 1),
                      "text232": cfg.get("text232", "")})
        return [], 0, C.ext_identity_reply(ident), [], {}

    def on_set_identity(self, msg, f):
        with self.sim.lock:
            if f.get("name"):
                self.cfg()["identity"]["name"] = f["name"]
            if msg.type == C.MSG_SET_IDENTITY_VAR:
                self.cfg()["country"] = f.get("country", self.cfg().get("country"))
                self.cfg()["text232"] = f.get("text232", "")
        return [], 0, b"", [], {}

    def on_account(self, msg, f):
        acc = next((a for a in self.cfg()["accounts"] if a["name"] == f.get("name")), None)
        if acc is None:
            return [], C.RSP_ID_NOT_FOUND, b"", [], {}
        return [], 0, C.account_reply(acc["name"], acc.get("second", ""), acc.get("password", "")), [], {}

    def on_set_account(self, msg, f):
        with self.sim.lock:
            acc = next((a for a in self.cfg()["accounts"] if a["name"] == f.get("name")), None)
            if acc is None:
                return [], C.RSP_ID_NOT_FOUND, b"", [], {}
            acc["password"] = f.get("password", "")
        return [], 0, b"", [], {}

    def on_lan(self, msg, f):
        return [], 0, C.lan_reply(self.cfg()["lan"]), [], {}

    def on_router(self, msg, f):
        return [], 0, C.router_reply(self.cfg()["router"]), [], {}

    def on_wan(self, msg, f):
        return [], 0, C.wan_reply(self.cfg()["wan"]), [], {}

    def on_stored_only(self, msg, f):
        return [], 0, b"", [], {}

    def on_status(self, msg, f):
        return [], 0, C.status_reply(self.cfg().get("status_word", 0)), [], {}

    def on_av_info(self, msg, f):
        cfg = self.cfg()
        if cfg.get("av_info_hex"):
            return [], 0, bytes.fromhex(cfg["av_info_hex"]), [], {}
        return [], 0, C.av_info_reply(cfg["inputs"], cfg.get("current_input", 0)), [], {}

    def on_caps(self, msg, f):
        return [], 0, C.caps_fixed_reply(self.cfg()["caps"]), [], {}

    def on_caps_var(self, msg, f):
        return [], 0, C.caps_ext_reply(self.cfg()["caps"]), [], {}

    # inputs

    def _input(self, index_byte):
        """Resolves an index byte (0xFF = the current input) to (real index, input dict) or None."""
        cfg = self.cfg()
        inputs = cfg["inputs"]
        idx = cfg.get("current_input", 0) if index_byte == 0xFF else index_byte
        if 0 <= idx < len(inputs):
            return idx, inputs[idx]
        return None

    def on_av_intf(self, msg, f):
        found = self._input(f.get("index", 0xFF))
        if not found:
            return [], C.RSP_ID_NOT_FOUND, b"", [], {}
        return [], 0, C.av_intf_reply(found[1], f["index"]), [], {}

    def on_av_intf_var(self, msg, f):
        found = self._input(f.get("index", 0xFF) & 0xFF)
        if not found:
            return [], C.RSP_ID_NOT_FOUND, b"", [], {}
        return [], 0, C.av_intf_var_reply(found[1], f["index"]), [], {}

    def on_set_av_intf(self, msg, f):
        found = self._input(f.get("index", 0xFF) & 0xFF)
        if not found:
            return [], C.RSP_ID_NOT_FOUND, b"", [], {}
        with self.sim.lock:
            for k in ("ir_code_type", "video_system", "word12", "ir_code_number", "manufacturer",
                      "digits", "enter", "key_delay", "type_name", "lineup", "model", "country"):
                if k in f:
                    found[1][k] = f[k]
        return [], 0, b"", [], {}

    def on_keymap(self, msg, f):
        found = self._input(f.get("index", 0xFF))
        if not found:
            return [], C.RSP_ID_NOT_FOUND, b"", [], {}
        return [], 0, C.keymap_reply(f["index"], found[1].get("keymap", [])), [], {}

    def on_tuner(self, msg, f):
        found = self._input(f.get("index", 0xFF))
        if not found:
            return [], C.RSP_ID_NOT_FOUND, b"", [], {}
        idx, inp = found
        pre = []
        if f.get("op") == 4:
            index_byte = f["index"] if self.cfg().get("channel_list_index") == "echo" else idx
            pre = [(C.EVT_CHANNEL_LIST, C.channel_event(ch, index_byte))
                   for ch in inp.get("channels", [])]
        return pre, 0, b"", [], {}

    def on_video_ctrl(self, msg, f):
        found = self._input(f.get("index", 0xFF))
        if not found:
            return [], C.RSP_ID_NOT_FOUND, b"", [], {}
        p = bytearray(16)
        p[0] = f["index"]
        struct.pack_into("<II", p, 4, 15, found[1].get("video_settings", 0))
        return [], 0, bytes(p), [], {}

    def on_audio_ctrl(self, msg, f):
        found = self._input(f.get("index", 0xFF))
        if not found:
            return [], C.RSP_ID_NOT_FOUND, b"", [], {}
        p = bytearray(24)
        p[0] = f["index"]
        struct.pack_into("<II", p, 4, 3, found[1].get("audio_settings", 0))
        return [], 0, bytes(p), [], {}

    def on_set_ctrl(self, msg, f):
        found = self._input(f.get("index", 0xFF))
        if not found:
            return [], C.RSP_ID_NOT_FOUND, b"", [], {}
        key = "video_settings" if msg.type == C.MSG_SET_VIDEO_CTRL else "audio_settings"
        with self.sim.lock:
            found[1][key] = f.get("settings", 0)
        return [], 0, b"", [], {}

    def on_specific(self, msg, f):
        found = self._input(f.get("index", 0xFF))
        if not found:
            return [], C.RSP_ID_NOT_FOUND, b"", [], {}
        inp = found[1]
        if inp.get("specific") is False:
            return [], 0, C.specific_reply(f["index"], None), [], {}
        block = bytes.fromhex(inp["specific_hex"]) if inp.get("specific_hex") else C.specific_block(inp)
        return [], 0, C.specific_reply(f["index"], block), [], {}

    def on_set_specific(self, msg, f):
        found = self._input(f.get("index", 0xFF))
        if not found:
            return [], C.RSP_ID_NOT_FOUND, b"", [], {}
        with self.sim.lock:
            found[1]["specific_hex"] = f.get("block")
        return [], 0, b"", [], {}

    def on_set_input(self, msg, f):
        idx = f.get("index", 0xFF)
        if idx >= len(self.cfg()["inputs"]):
            return [], C.RSP_INVALID_REQUEST, b"", [], {}
        with self.sim.lock:
            self.cfg()["current_input"] = idx
        return [], 0, b"", [], {}

    def on_ir_keys(self, msg, f):
        if not self._input(f.get("index", 0xFF)):
            return [], C.RSP_INVALID_REQUEST, b"", [], {}
        return [], 0, b"", [], {}

    def on_channel(self, msg, f):
        """Channel change: op 0 up, 1 down, 2 set, 3 last.  On success the device reports the
        channel it now shows as event 10, with the input's real index at payload byte 52."""
        found = self._input(f.get("index", 0xFF))
        if not found:
            return [], C.RSP_INVALID_REQUEST, b"", [], {}
        idx, inp = found
        with self.sim.lock:
            chans = inp.setdefault("channels", [])
            cur = inp.get("current_channel", 0)
            op = f.get("op")
            if chans:
                if op == 0:
                    new = (cur + 1) % len(chans)
                elif op == 1:
                    new = (cur - 1) % len(chans)
                elif op == 3:
                    new = inp.get("last_channel", cur)
                elif op == 2:
                    new = None
                    for i, ch in enumerate(chans):
                        minor = ch.get("minor", -1)
                        if ch.get("major") == f["major"] and (
                                (minor >= 0 and minor == f["minor"]) or (minor < 0 and f["minor"] == 0)):
                            new = i
                            break
                    if new is None:
                        return [], 40, b"", [], {}
                else:
                    return [], C.RSP_INVALID_REQUEST, b"", [], {}
                inp["last_channel"] = cur
                inp["current_channel"] = new
                ch = chans[new]
            else:
                # No channel list (an IR-driven box): the device takes the number as given.
                major = inp.get("current_major", 0)
                if op == 0:
                    major += 1
                elif op == 1:
                    major = max(major - 1, 0)
                elif op == 2:
                    major = f["major"]
                inp["current_major"] = major
                ch = {"major": major, "minor": f["minor"] if op == 2 and f["minor"] else -1,
                      "kind": 1}
        return [], 0, b"", [(C.EVT_CHANNEL, C.channel_event(ch, idx))], {}

    def on_audio_track(self, msg, f):
        cfg = self.cfg()
        found = self._input(0xFF)
        track = f.get("track", 0)
        if not found or not found[1].get("channels"):
            return [], C.RSP_INVALID_AUDIO_TRACK_IND, b"", [], {}
        inp = found[1]
        ch = inp["channels"][inp.get("current_channel", 0)]
        if track >= len(ch.get("tracks", [])):
            return [], C.RSP_INVALID_AUDIO_TRACK_IND, b"", [], {}
        with self.sim.lock:
            ch["track"] = track
        post = [(C.EVT_AUDIO_TRACKS, C.audio_tracks_event(ch))] if cfg.get("audio_track_event") else []
        return [], 0, b"", post, {}

    def on_credentials(self, msg, f):
        acc = next((a for a in self.cfg()["accounts"] if a["name"] == f.get("user")), None)
        if acc is None or acc.get("password", "") != f.get("password", ""):
            return [], C.RSP_AUTH_FAIL, b"", [], {}
        self.session.user = f.get("user", "")
        return [], 0, b"", [], {}

    def on_busy_events(self, msg, f):
        busy = self.cfg().get("busy_event")
        post = [(C.EVT_BUSY, C.event_payload(C.EVT_BUSY, busy))] if busy else []
        return [], 0, b"", post, {}

    def on_private(self, msg, f):
        """Private messages are echoed: value A, value B and the data come back in the same layout."""
        flags = f.get("flags", 0)
        data = bytes.fromhex(f.get("data", "")) if flags & 4 else b""
        payload = C.private_payload(f.get("a") if flags & 2 else None, f.get("b", 0), data)
        return [], 0, C.pad8(payload), [], {}

    # stream control

    def on_stream_ctrl(self, msg, f):
        sim = self.sim
        s = self.session
        ctl = f.get("control")
        if ctl in (1, 4, 7):
            holder = sim.stream_holder_for(s)
            if holder is not None:
                return [], C.RSP_STRM_NOT_AVAILABLE, C.stream_refusal(holder), [], {}
            with sim.lock:
                s.streaming = True
                s.hls = ctl == 7
                s.discard = ctl == 4
                if ctl == 4:
                    s.stream_ready.set()
            return [], 0, b"", [], {}
        if ctl in (3, 5, 8):
            sim.stop_stream(s, "stop")
            return [], 0, b"", [], {}
        return [], C.RSP_INVALID_REQUEST, b"", [], {}

    def on_takeover(self, msg, f):
        sim = self.sim
        if self.cfg().get("takeover") == "deny":
            return [], C.RSP_STRM_TRNSFR_PERM_DENY, b"", [], {}
        sim.take_over(self.session)
        return [], 0, b"", [], {}

    def on_client_caps(self, msg, f):
        self.session.client_caps = f
        return [], 0, b"", [], {}

    def on_encode(self, msg, f):
        """181: the scheme at 40 and the seed at 44-59 give the stream key
        DataEncryptionHash128(device id, session id, seed)."""
        s = self.session
        scheme = f.get("scheme", 0) if f.get("field_mask", 0) & 3 == 3 else 0
        if scheme not in (0, 1, 4):
            return [], C.RSP_INVALID_ENCR_SCHEME, b"", [], {}
        seed = bytes.fromhex(f.get("seed", "00" * 16))
        device_id = C.hex16(self.cfg()["identity"]["device_id"])
        with self.sim.lock:
            s.scheme = scheme
            s.seed = seed
            s.stream_key = keyderive.derive(device_id, s.sid, seed, self.sim.rotation) if scheme else None
            s.encode = f
            if s.streaming:
                s.stream_ready.set()
        return [], 0, b"", [], {}

    def on_hls(self, msg, f):
        self.session.hls_params = f
        return [], 0, b"", [], {}

    HANDLERS = {
        C.MSG_PING: on_ping,
        C.MSG_CLOSE: on_close,
        C.MSG_IDENTITY: on_identity,
        C.MSG_IDENTITY_VAR: on_identity_var,
        C.MSG_SET_IDENTITY: on_set_identity,
        C.MSG_SET_IDENTITY_VAR: on_set_identity,
        C.MSG_ACCOUNT: on_account,
        C.MSG_SET_ACCOUNT: on_set_account,
        C.MSG_LAN: on_lan,
        C.MSG_ROUTER: on_router,
        C.MSG_WAN: on_wan,
        C.MSG_SET_LAN: on_stored_only,
        C.MSG_SET_ROUTER: on_stored_only,
        C.MSG_SET_WAN: on_stored_only,
        C.MSG_STATUS: on_status,
        C.MSG_AV_INFO: on_av_info,
        C.MSG_CAPS: on_caps,
        C.MSG_CAPS_VAR: on_caps_var,
        C.MSG_AV_INTF: on_av_intf,
        C.MSG_AV_INTF_VAR: on_av_intf_var,
        C.MSG_SET_AV_INTF: on_set_av_intf,
        C.MSG_SET_AV_INTF_VAR: on_set_av_intf,
        C.MSG_KEYMAP: on_keymap,
        C.MSG_TUNER: on_tuner,
        C.MSG_VIDEO_CTRL: on_video_ctrl,
        C.MSG_AUDIO_CTRL: on_audio_ctrl,
        C.MSG_SET_VIDEO_CTRL: on_set_ctrl,
        C.MSG_SET_AUDIO_CTRL: on_set_ctrl,
        C.MSG_SPECIFIC: on_specific,
        C.MSG_SET_SPECIFIC: on_set_specific,
        C.MSG_SET_INPUT: on_set_input,
        C.MSG_IR_KEYS: on_ir_keys,
        C.MSG_CHANNEL: on_channel,
        C.MSG_AUDIO_TRACK: on_audio_track,
        C.MSG_CREDENTIALS: on_credentials,
        C.MSG_BUSY_EVENTS: on_busy_events,
        C.MSG_IR_STATUS: on_stored_only,
        C.MSG_PRIVATE: on_private,
        C.MSG_STREAM_CTRL: on_stream_ctrl,
        C.MSG_TAKEOVER: on_takeover,
        C.MSG_CLIENT_CAPS: on_client_caps,
        C.MSG_ENCODE: on_encode,
        C.MSG_HLS_PARAMS: on_hls,
    }


def _hold_stream(sock, ctx):
    """Stand-in used when tavfake.stream is not available: keeps the connection open, sends nothing."""
    hold_open(sock, ctx["stop"])


class Simulator(LoggedPeer):
    """The device.  start() binds the device port and the control port on the given host;
    stop() ends every connection.  All state is guarded by self.lock."""

    label = "devsim"

    def __init__(self, host="127.0.0.1", port=0, control_host="127.0.0.1", control_port=0,
                 client_key=DEFAULT_CLIENT_KEY, rotation=DEFAULT_ROTATION,
                 password=DEFAULT_PASSWORD, config=None, stream_server=None, quiet=False,
                 profile=DEFAULT_PROFILE):
        super().__init__(control_host, control_port, quiet)
        self.host = host
        self.port = port
        self.fixed_key = C.hex16(client_key, "client key")
        self.rotation = tuple(rotation)
        if len(self.rotation) != 4:
            raise ValueError("four rotation multiples are needed")
        self.password = password
        self.config = default_config(password, profile)
        if config:
            _merge(self.config, config)
        self.stream_server = stream_server
        self.scripts = []
        self.sessions = {}
        self.conns = {}
        self.conn_seq = 0
        self.event_seq = None
        self.next_sid = None
        self.stream_script = {}
        self.timers = []
        self.held = []  # replies kept by "hold" scripts until a release
        self.threads = []
        self.listener = None

    # -- lifecycle -----------------------------------------------------------------------------

    def start(self):
        self.listener = socket.create_server((self.host, self.port))
        self.port = self.listener.getsockname()[1]
        self.start_control()
        t = threading.Thread(target=self._accept_loop, daemon=True)
        t.start()
        self.threads.append(t)
        return self

    def stop(self):
        self.stop_control()
        try:
            self.listener.close()
        except (OSError, AttributeError):
            pass
        with self.lock:
            conns = list(self.conns.values())
            timers = list(self.timers)
            sessions = list(self.sessions.values())
        for t in timers:
            t.cancel()
        for s in sessions:
            for ctx in list(s.stream_ctxs):
                ctx["stop"].set()
        for c in conns:
            c.close()

    # -- shared helpers ------------------------------------------------------------------------

    def log(self, entry: dict):
        self.events.add(entry)

    def later(self, seconds, fn):
        with self.lock:
            self.timers = [t for t in self.timers if t.is_alive()]
            if len(self.timers) >= MAX_TIMERS:
                self.error("too many delayed replies outstanding")
                return
            t = threading.Timer(seconds, self._guarded, args=(fn,))
            t.daemon = True
            self.timers.append(t)
        t.start()

    def _guarded(self, fn):
        if self.stopping.is_set():
            return
        try:
            fn()
        except Exception:
            import traceback
            self.error("simulator fault in delayed work:\n" + traceback.format_exc())

    def next_event_seq(self) -> int:
        with self.lock:
            if self.event_seq is None:
                self.event_seq = self.config.get("event_seq_base", 0x80000000)
            v = self.event_seq & 0xFFFFFFFF
            self.event_seq += 1
            return v

    def new_session_id(self) -> int:
        with self.lock:
            if self.next_sid is None:
                self.next_sid = self.config.get("session_id", 0x1201)
            while True:
                sid = self.next_sid & 0xFFFF
                self.next_sid += 1
                if sid and sid not in self.sessions:
                    return sid

    def take_script(self, mtype, sid):
        with self.lock:
            for i, e in enumerate(self.scripts):
                if e["type"] != mtype:
                    continue
                if e.get("session") is not None and e["session"] != sid:
                    continue
                count = e.get("count", 1)
                if count not in (0, -1, None):
                    if count <= 1:
                        del self.scripts[i]
                    else:
                        e["count"] = count - 1
                return dict(e)
        return None

    # -- streams -------------------------------------------------------------------------------

    def stream_holder_for(self, s: DeviceSession):
        """Who holds the stream, when it is not session s: another session of this device that is
        streaming, or the scripted viewer elsewhere (config "stream_holder")."""
        with self.lock:
            for other in self.sessions.values():
                if other is not s and other.streaming and other.conn and not other.conn.closed:
                    return other.viewer_identity()
            return self.config.get("stream_holder")

    def take_over(self, s: DeviceSession):
        """106: the stream passes to session s.  A session of this device that held it gets
        event 6 with reason 16 and the new viewer's identity; its stream connection ends."""
        with self.lock:
            self.config["stream_holder"] = None
            losers = [o for o in self.sessions.values()
                      if o is not s and o.streaming and o.conn and not o.conn.closed]
        for o in losers:
            self.stop_stream(o, "taken over")
            o.conn.push_event(6, C.event_payload(6, {"reason": 16,
                                                     "identity": s.viewer_identity()}))

    def stop_stream(self, s: DeviceSession, why: str):
        with self.lock:
            s.streaming = False
            s.stream_ready.clear()
            ctxs = list(s.stream_ctxs)
        for ctx in ctxs:
            ctx["stop_reason"] = why
            ctx["stop"].set()

    def _serve_stream(self, sock, conn_id, peer, ident, reader):
        sid = ident["session_id"]
        with self.lock:
            s = self.sessions.get(sid)
        if s is None:
            self.error("conn %d: stream connection for unknown session %d" % (conn_id, sid))
            return
        if not s.stream_ready.wait(STREAM_WAIT_S):
            self.error("conn %d: stream connection for session %d without a started stream"
                       % (conn_id, sid))
            return
        if reader.buf:
            self.error("conn %d: %d unexpected bytes after the stream identification"
                       % (conn_id, len(reader.buf)))
        with self.lock:
            script = copy.deepcopy(s.stream_script if s.stream_script is not None
                                   else self.stream_script)
            s.stream_count += 1
            ctx = {
                "session_id": sid,
                "scheme": s.scheme,
                "key": s.stream_key,
                "seed": s.seed,
                "device_id": C.hex16(self.config["identity"]["device_id"]),
                "encode": copy.deepcopy(s.encode),
                "discard": s.discard,
                "script": script,
                "stop": threading.Event(),
                "stop_reason": None,
                "commands": queue.Queue(),
                "log": lambda e, _c=conn_id: self.log(dict(e, what=e.get("what", "stream"),
                                                           conn=_c)),
                "error": self.error,
                "peer": peer,
                "ident": ident,
                "index": s.stream_count - 1,
            }
            s.stream_ctxs.append(ctx)
        self.log({"what": "stream_start", "conn": conn_id, "session_id": sid,
                  "scheme": ctx["scheme"], "index": ctx["index"]})
        server = self.stream_server
        if server is None:
            try:
                from . import stream as stream_mod
                server = stream_mod.serve_stream
            except ImportError:
                self.log({"what": "stream_unavailable", "conn": conn_id})
                server = _hold_stream
        try:
            server(sock, ctx)
        except OSError:
            pass
        except Exception:
            import traceback
            self.error("conn %d: stream fault:\n%s" % (conn_id, traceback.format_exc()))
        finally:
            with self.lock:
                if ctx in s.stream_ctxs:
                    s.stream_ctxs.remove(ctx)
            self.log({"what": "stream_end", "conn": conn_id, "session_id": sid,
                      "reason": ctx.get("stop_reason")})

    # -- connections ---------------------------------------------------------------------------

    def _accept_loop(self):
        while not self.stopping.is_set():
            try:
                sock, peer = self.listener.accept()
            except OSError:
                return
            # Numbered and logged here, in the order of acceptance: a test that sees a later connection's
            # events knows every earlier connect is already in the log.
            with self.lock:
                self.conn_seq += 1
                conn_id = self.conn_seq
            self.log({"what": "connect", "conn": conn_id, "peer": list(peer)})
            t = threading.Thread(target=self._connection, args=(sock, peer, conn_id), daemon=True)
            t.start()

    def _connection(self, sock, peer, conn_id):
        reader = C.Reader(sock)
        try:
            sock.settimeout(IDENT_TIMEOUT_S)
            text = reader.read_until_blank_line()
            if text is None:
                self.log({"what": "disconnect", "conn": conn_id, "before_ident": True})
                sock.close()
                return
            ident = C.parse_ident(text)
            sock.settimeout(None)
        except (C.ProtocolError, OSError) as e:
            self.error("conn %d: %s" % (conn_id, e))
            sock.close()
            return
        self.log(dict({"what": "ident", "conn": conn_id}, **ident))
        if ident["role"] == "stream":
            try:
                self._serve_stream(sock, conn_id, peer, ident, reader)
            finally:
                try:
                    sock.close()
                except OSError:
                    pass
            return
        conn = ControlConn(self, sock, conn_id, peer, ident, reader)
        with self.lock:
            if self.stopping.is_set():
                sock.close()
                return
            self.conns[conn_id] = conn
        conn.run()

    def connection_ended(self, conn: ControlConn):
        with self.lock:
            self.conns.pop(conn.id, None)
            s = conn.session
            owned = s is not None and s.conn is conn
        if owned:
            self.stop_stream(s, "control connection closed")
        self.log({"what": "disconnect", "conn": conn.id})

    def _targets(self, sid):
        with self.lock:
            out = [c for c in self.conns.values() if c.session is not None and not c.closed]
        if sid is not None:
            out = [c for c in out if c.session.sid == sid]
        return out

    # -- control channel -----------------------------------------------------------------------

    def command(self, cmd: dict) -> dict:
        """Carries out one control command and returns its reply object."""
        shared = self.common_command(cmd)
        if shared is not None:
            return shared
        name = cmd.get("cmd")
        if name == "config":
            with self.lock:
                if "profile" in cmd:
                    try:
                        self.config = default_config(self.password, cmd["profile"])
                    except ValueError as e:
                        return {"ok": False, "error": str(e)}
                if "set" in cmd:
                    _merge(self.config, cmd["set"])
                return {"ok": True, "config": copy.deepcopy(self.config)}
        if name == "script":
            if "type" not in cmd:
                return {"ok": False, "error": "script needs a type"}
            entry = {k: v for k, v in cmd.items() if k != "cmd"}
            if entry.get("action", "reply") not in ("reply", "silence", "close", "close_after"):
                return {"ok": False, "error": "unknown action %r" % entry.get("action")}
            if entry.get("fault") not in (None, "bad_check", "oversize", "no_mode", "wrong_proof"):
                return {"ok": False, "error": "unknown fault %r" % entry.get("fault")}
            if "identity" in entry and entry.get("payload_hex") is None:
                entry["payload_hex"] = C.stream_refusal(entry["identity"]).hex()
            with self.lock:
                self.scripts.append(entry)
            return {"ok": True}
        if name == "release":
            with self.lock:
                held, self.held = self.held, []
            for deliver in held:
                self._guarded(deliver)
            return {"ok": True, "released": len(held)}
        if name == "clear_scripts":
            with self.lock:
                self.scripts.clear()
            return {"ok": True}
        if name == "push":
            return self._push(cmd)
        if name == "fault":
            return self._fault(cmd)
        if name == "stream":
            with self.lock:
                if cmd.get("session") is not None:
                    s = self.sessions.get(cmd["session"])
                    if s is None:
                        return {"ok": False, "error": "no session %s" % cmd["session"]}
                    s.stream_script = cmd.get("script") or {}
                else:
                    self.stream_script = cmd.get("script") or {}
            # The file is read and the packets counted now, so that a stream connection sends its header
            # at once.
            if self.stream_server is None:
                try:
                    from . import stream as stream_mod
                    threading.Thread(target=stream_mod.prepare, args=(copy.deepcopy(cmd.get("script") or {}),),
                                     daemon=True).start()
                except ImportError:
                    pass
            return {"ok": True}
        if name == "stream_cmd":
            body = {k: v for k, v in cmd.items() if k not in ("cmd", "session")}
            n = 0
            with self.lock:
                for s in self.sessions.values():
                    if cmd.get("session") is not None and s.sid != cmd["session"]:
                        continue
                    for ctx in s.stream_ctxs:
                        ctx["commands"].put(dict(body))
                        n += 1
            return {"ok": True, "delivered": n}
        if name == "sessions":
            with self.lock:
                return {"ok": True, "sessions": [
                    {"session_id": s.sid, "user": s.user, "key": bool(s.session_key),
                     "connected": bool(s.conn and not s.conn.closed), "streaming": s.streaming,
                     "scheme": s.scheme, "stream_key": s.stream_key.hex() if s.stream_key else None,
                     "streams_live": len(s.stream_ctxs), "streams_served": s.stream_count}
                    for s in self.sessions.values()]}
        return {"ok": False, "error": "unknown command %r" % name}

    def _push(self, cmd):
        if "event" not in cmd:
            return {"ok": False, "error": "push needs an event"}
        event = cmd["event"]
        if cmd.get("payload_hex") is not None:
            payload = bytes.fromhex(cmd["payload_hex"])
        else:
            payload = C.event_payload(event, cmd.get("fields") or {})
        if "truncate" in cmd:
            payload = payload[:cmd["truncate"]]
        if len(payload) % 8 and cmd.get("fault") != "no_mode":
            return {"ok": False, "error": "an enciphered event payload must be a multiple of 8 bytes"}
        targets = self._targets(cmd.get("session"))
        sent = 0
        for c in targets:
            if c.push_event(event, payload, seq=cmd.get("seq"), mode=cmd.get("mode"),
                            fault=cmd.get("fault")):
                sent += 1
        return {"ok": sent > 0, "sent": sent} if sent else {"ok": False, "error": "no session to push to"}

    def _fault(self, cmd):
        kind = cmd.get("kind")
        targets = self._targets(cmd.get("session"))
        if not targets and cmd.get("session") is None:
            with self.lock:
                targets = [c for c in self.conns.values() if not c.closed]
        if kind == "disconnect":
            for c in targets:
                c.close()
            return {"ok": True, "count": len(targets)}
        if kind == "stall":
            until = time.monotonic() + min(cmd.get("ms", 1000), 600000) / 1000.0
            for c in targets:
                c.stall_until = until
            return {"ok": True, "count": len(targets)}
        if kind == "raw":
            data = bytes.fromhex(cmd.get("hex", ""))
            for c in targets:
                c.send_raw(data)
            return {"ok": True, "count": len(targets)}
        return {"ok": False, "error": "unknown fault %r" % kind}
