"""Tests of the device simulator, driven by a minimal client written here (independent of the engine)."""

import json
import os
import queue
import shutil
import socket
import struct
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from tavfake import control as C  # noqa: E402
from tavfake import devsim_core, keyderive  # noqa: E402
from tavfake.peerio import PeerClient  # noqa: E402

KEY = bytes.fromhex("00112233445566778899aabbccddeeff")
ROT = (2, 9, 4, 13)
PASSWORD = "pw-1234"
TIMEOUT = 5.0


class MiniClient:
    """The least client that can hold a session: identification, framing, TEA, 103, 198."""

    def __init__(self, port, role="control", session_id=0, fixed_key=KEY, rotation=ROT):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.reader = C.Reader(self.sock)
        self.fixed_key = fixed_key
        self.rotation = rotation
        self.seq = 0
        self.sid = session_id
        self.key = None
        self.kind = C.KIND_SHORT
        self.listed = []
        self.events = []
        self.sock.sendall(C.ident_text(role, session_id))

    def close(self):
        self.sock.close()

    def send(self, mtype, payload=b"", mode=None, **kw):
        self.seq += 1
        if mode is None:
            mode = "session" if self.key is not None and mtype != C.MSG_OPEN else "fixed"
        kw.setdefault("kind", self.kind)
        self.sock.sendall(C.encode(mtype, payload, seq=self.seq, session=self.sid, mode=mode,
                                   fixed_key=self.fixed_key, session_key=self.key, **kw))
        return self.seq

    def recv(self):
        got = self.reader.read_message(self.fixed_key, self.key)
        if got is None:
            raise EOFError("device closed the connection")
        return got[0]

    def wait_reply(self, seq):
        """Reads until the reply with this sequence number; device events on the way are kept."""
        for _ in range(1000):
            m = self.recv()
            if m.problems:
                raise AssertionError("bad message from device: %s" % m.problems)
            if m.type == C.MSG_EVENT and m.seq != seq:
                self.events.append(m)
                continue
            if m.seq == seq:
                return m
            raise AssertionError("unexpected reply seq %d type %d" % (m.seq, m.type))
        raise AssertionError("no reply")

    def request(self, mtype, payload=b"", **kw):
        return self.wait_reply(self.send(mtype, payload, **kw))

    def open(self, user="admin", password=PASSWORD):
        r = self.request(C.MSG_OPEN, C.open_request(user, password, "mini client"))
        if r.status == 0:
            self.sid = r.session
            reply = C.parse_open_reply(r.payload)
            self.listed = reply["list"]
            if reply.get("long_kind"):
                self.kind = C.KIND_LONG
        return r

    def key_exchange(self):
        nonce = os.urandom(16)
        r = self.request(C.MSG_KEYX, C.keyx_request(nonce))
        if r.status == 0:
            key = keyderive.derive(r.payload[0:16], self.sid, nonce, self.rotation)
            if keyderive.proof_byte(key) != r.payload[16]:
                raise AssertionError("proof byte mismatch")
            self.key = key
        return r

    def next_event(self):
        if self.events:
            return self.events.pop(0)
        m = self.recv()
        if m.type != C.MSG_EVENT or m.problems:
            raise AssertionError("expected an event, got type %d %s" % (m.type, m.problems))
        return m


class SimCase(unittest.TestCase):
    config = None
    stream_server = None

    def setUp(self):
        self.sim = devsim_core.Simulator(client_key=KEY.hex(), rotation=ROT, password=PASSWORD,
                                         config=self.config, stream_server=self.stream_server,
                                         quiet=True)
        self.sim.start()
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        self.sim.stop()

    def client(self, **kw):
        c = MiniClient(self.sim.port, **kw)
        self.clients.append(c)
        return c

    def ready(self):
        c = self.client()
        self.assertEqual(c.open().status, 0)
        self.assertEqual(c.key_exchange().status, 0)
        return c

    def cmd(self, **kw):
        r = self.sim.command(kw)
        self.assertTrue(r.get("ok"), r)
        return r

    def received(self, **match):
        return self.sim.command({"cmd": "log", "match": dict(match, dir="in", what="message")})["entries"]

    def assertNoErrors(self):
        self.assertEqual(self.sim.command({"cmd": "errors"})["errors"], [])

    def assertClosedByDevice(self, c):
        with self.assertRaises((EOFError, ConnectionError, C.ProtocolError)):
            for _ in range(100):
                c.recv()


class TranscriptTest(SimCase):
    def test_open_configuration_ping_close(self):
        self.cmd(cmd="config", set={"session_id": 0x0345})
        c = self.client()
        r = c.open()
        self.assertEqual((r.status, r.session, r.mode), (0, 0x0345, "fixed"))
        self.assertEqual(len(r.payload), 160)
        self.assertIn(1007, C.parse_open_reply(r.payload)["list"])
        r = c.key_exchange()
        self.assertEqual(r.mode, "fixed")  # the key-exchange reply always travels under the fixed key

        ident = c.request(C.MSG_IDENTITY_VAR)
        self.assertEqual(ident.mode, "session")
        self.assertTrue(ident.check_ok)
        self.assertEqual(ident.payload[16:32].hex(), "00112233445566778899aabbccddeeff")
        self.assertEqual(C.get_utf16(ident.payload[32:96]), "Test Box")
        self.assertEqual(ident.payload[154:157], bytes([0, 0, 16]))
        self.assertEqual(len(c.request(C.MSG_AV_INFO).payload), 136)
        self.assertEqual(struct.unpack_from("<I", c.request(C.MSG_STATUS).payload, 0)[0], 0)
        caps = c.request(C.MSG_CAPS_VAR).payload
        flags, = struct.unpack_from("<I", caps, 0)
        self.assertTrue(flags & 0x40)
        self.assertEqual(struct.unpack_from("<I", caps, 32)[0] & 1, 1)  # TEA stream encryption
        res_off = 64 + struct.unpack_from("<I", caps, 64)[0]
        self.assertEqual(struct.unpack_from("<I", caps, res_off)[0], 0x1)

        avi = c.request(C.MSG_AV_INTF_VAR, struct.pack("<IIII", 2, 0, 0, 0xFF))
        self.assertEqual(C.parse_attrib_block(avi.payload[12:76])["type_name"], "ANTENNA")
        keys = c.request(C.MSG_KEYMAP, bytes([0xFF]) + bytes(255)).payload
        self.assertEqual(list(keys[1:7]), [1, 2, 3, 4, 5, 0])

        self.assertEqual(c.request(C.MSG_PING).status, 0)
        self.assertEqual(c.request(C.MSG_CLOSE).status, 0)

        opened = self.received(type=C.MSG_OPEN)[0]
        self.assertEqual(opened["fields"]["user"], "admin")
        self.assertEqual(opened["fields"]["client_name"], "mini client")
        self.assertEqual(opened["mode"], "fixed")
        types = [e["type"] for e in self.received()]
        self.assertEqual(types, [103, 198, 1003, 129, 118, 1007, 1005, 134, 102, 104])
        self.assertTrue(all(e["mode"] == "session" for e in self.received()[2:]))
        self.assertNoErrors()

    def test_basic_profile_is_a_fixed_form_device(self):
        self.cmd(cmd="config", profile="basic")
        c = self.client()
        r = c.open()
        self.assertEqual(C.parse_open_reply(r.payload)["list"], [1002, 1009, 1015])
        self.assertEqual(c.kind, C.KIND_SHORT)
        c.key_exchange()
        ident = c.request(C.MSG_IDENTITY).payload
        self.assertEqual(ident[4:20].hex(), "00112233445566778899aabbccddeeff")
        self.assertEqual(struct.unpack_from("<HHH", ident, 84), (1, 2, 30))
        caps = c.request(C.MSG_CAPS).payload
        a, mask, off = struct.unpack_from("<III", caps, 16)
        self.assertEqual(a & 0x8000, 0x8000)
        self.assertEqual(struct.unpack_from("<I", caps, 24 + off)[0], 0x1)  # first resolution record
        self.assertNoErrors()

    def test_reply_without_list_gives_the_clients_default_list(self):
        self.cmd(cmd="config", set={"open_reply_form": "nolist"})
        c = self.client()
        r = c.open()
        self.assertEqual(C.parse_open_reply(r.payload)["list"],
                         [1002, 1003, 1004, 1005, 1006, 1008, 1009, 1011, 1007])
        self.assertEqual(c.kind, C.KIND_LONG)
        c.key_exchange()
        self.assertEqual(c.request(C.MSG_IDENTITY_VAR).payload[16:32].hex(),
                         "00112233445566778899aabbccddeeff")
        self.assertNoErrors()

    def test_short_open_reply(self):
        self.cmd(cmd="config", set={"open_reply_form": "short"})
        r = self.client().open()
        self.assertLess(len(r.payload) + 32, 41)

    def test_pipelined_open_replies_stay_under_fixed_key(self):
        # Pipelined: everything goes out before the open reply, with kind 0x0101 and session id 0.
        # On this 0x0201 device the identity is loaded with 1003, the capabilities with 172.
        c = self.client()
        nonce = os.urandom(16)
        s_open = c.send(C.MSG_OPEN, C.open_request("admin", PASSWORD))
        s_keyx = c.send(C.MSG_KEYX, C.keyx_request(nonce))
        s_ident = c.send(C.MSG_IDENTITY_VAR)
        s_caps = c.send(C.MSG_CAPS)
        s_inp = c.send(C.MSG_AV_INTF, bytes(64) + bytes([0xFF]) + bytes(7))
        replies = [c.wait_reply(s) for s in (s_open, s_keyx, s_ident, s_caps, s_inp)]
        self.assertTrue(all(r.status == 0 and r.mode == "fixed" for r in replies))
        sid = replies[0].session
        key = keyderive.derive(replies[1].payload[:16], sid, nonce, ROT)
        self.assertEqual(keyderive.proof_byte(key), replies[1].payload[16])
        c.sid, c.key = sid, key
        self.assertEqual(c.request(C.MSG_PING).mode, "session")
        self.assertNoErrors()

    def test_long_kind(self):
        self.cmd(cmd="config", set={"long_kind": True})
        c = self.client()
        c.open()
        self.assertEqual(c.kind, C.KIND_LONG)
        c.key_exchange()
        self.assertEqual(c.request(C.MSG_PING).kind, C.KIND_LONG)
        self.assertNoErrors()

    def test_reconnection_keeps_session_id_and_key(self):
        c = self.ready()
        sid, key = c.sid, c.key
        c.close()
        self.clients.remove(c)
        again = self.client(session_id=sid)
        self.assertEqual(again.open().session, sid)
        again.key = key
        self.assertEqual(again.request(C.MSG_PING).status, 0)

        self.cmd(cmd="config", set={"reconnect_new_id": True})
        third = self.client(session_id=sid)
        self.assertNotEqual(third.open().session, sid)


# ---- the client's reading of identity and capabilities, written from its rules --------------------

def client_load(c):
    """Loads identity and capabilities as the client does after the key exchange: 1003 / 1007 when the
    open reply listed them, else 109 / 172.  Returns what the client then knows of the device."""
    listed = c.listed
    ident_type = C.MSG_IDENTITY_VAR if C.MSG_IDENTITY_VAR in listed else C.MSG_IDENTITY
    caps_type = C.MSG_CAPS_VAR if C.MSG_CAPS_VAR in listed else C.MSG_CAPS
    ident = c.request(ident_type)
    caps = c.request(caps_type)
    assert ident.status == 0 and caps.status == 0, (ident.status, caps.status)
    p = ident.payload
    out = {"device_id": None, "firmware": 0, "product": 0}
    if c.kind == C.KIND_LONG:
        # A 0x0201 session reads these only from the extended identity, when flagged present.
        if ident_type == C.MSG_IDENTITY_VAR:
            flags, = struct.unpack_from("<I", p, 0)
            if flags & 0x2:
                out["device_id"] = p[16:32]
            if flags & 0x40:
                out["firmware"] = struct.unpack_from("<HHH", p, 132)
            if flags & 0x200:
                out["product"] = p[154] * 65536 + p[155] * 256 + p[156]
    else:
        if ident_type == C.MSG_IDENTITY:
            out["device_id"] = p[4:20]
            out["firmware"] = struct.unpack_from("<HHH", p, 84)
            out["product"] = p[115] * 65536 + p[116] * 256 + p[117]
    q = caps.payload
    if caps_type == C.MSG_CAPS_VAR:
        flags, = struct.unpack_from("<I", q, 0)
        asf_word = struct.unpack_from("<I", q, 32)[0] if flags & 0x40 else 0
        tea_bit, aes_bit = asf_word & 0x1, asf_word & 0x4
        mask = struct.unpack_from("<I", q, 56)[0] if flags & 0x400 else 0
        records = 64 + struct.unpack_from("<I", q, 64)[0] if flags & 0x800 else None
    else:
        word_a, = struct.unpack_from("<I", q, 16)
        tea_bit, aes_bit = word_a & 0x100000, word_a & 0x800000
        mask = struct.unpack_from("<I", q, 20)[0]
        records = 24 + struct.unpack_from("<I", q, 24)[0]
    out["scheme"] = 1 if tea_bit else 4 if aes_bit else 0
    # Resolution record of code 1 (bit 0x1): the bit-rate cap is the third word counted from 1 with
    # the mask first, the codec bits the fourth.
    out["record_1"] = None
    if records is not None and mask & 0x1:
        for k in range(bin(mask).count("1")):
            words = struct.unpack_from("<7I", q, records + 28 * k)
            if words[0] & 0x1:
                out["record_1"] = (words[2], words[3])
                break
    return out


class ProfileTest(SimCase):
    def start_encode(self, c, scheme):
        self.assertEqual(c.request(C.MSG_STREAM_CTRL, struct.pack("<II", 1, 0)).status, 0)
        enc = bytearray(160)
        struct.pack_into("<II", enc, 36, 3 if scheme else 0, scheme)
        seed = os.urandom(16)
        enc[44:60] = seed
        self.assertEqual(c.request(C.MSG_ENCODE, bytes(enc)).status, 0)
        return seed

    def test_what_a_client_reads_of_each_profile(self):
        device_id = bytes.fromhex("00112233445566778899aabbccddeeff")
        for profile, kind in (("extended", C.KIND_LONG), ("basic", C.KIND_SHORT)):
            for asf_encryption, scheme in ((0x1, 1), (0x4, 4), (0, 0)):
                with self.subTest(profile=profile, asf_encryption=asf_encryption):
                    self.cmd(cmd="config", profile=profile, set={"caps": {"asf_encryption": asf_encryption}})
                    c = self.ready()
                    self.assertEqual(c.kind, kind)
                    got = client_load(c)
                    self.assertEqual((got["device_id"], got["firmware"], got["product"]),
                                     (device_id, (1, 2, 30), 16))
                    self.assertEqual(got["scheme"], scheme)
                    self.assertEqual(got["record_1"], (1500, 0x10))
                    seed = self.start_encode(c, got["scheme"])
                    sim_key = next(x["stream_key"] for x in self.cmd(cmd="sessions")["sessions"]
                                   if x["session_id"] == c.sid)
                    expected = keyderive.derive(got["device_id"], c.sid, seed, ROT).hex() if scheme else None
                    self.assertEqual(sim_key, expected)
                    self.assertEqual(c.request(C.MSG_STREAM_CTRL, struct.pack("<II", 3, 0)).status, 0)
                    self.assertNoErrors()

    def test_inconsistent_devices_are_reported(self):
        # (profile, configuration, message sent after the open or None, reply status, error text)
        cases = [
            ("extended", {"long_kind": False}, None, None, "lists 1003 on a 0x0101 session"),
            ("basic", {"long_kind": True}, None, None, "does not list 1003 on a 0x0201 session"),
            ("basic", {"open_reply_form": "nolist"}, None, None, "lists 1003 on a 0x0101 session"),
            ("basic", {}, C.MSG_IDENTITY_VAR, 15, "message type 1003, which the open reply did not list"),
            ("basic", {}, C.MSG_CAPS_VAR, 15, "message type 1007, which the open reply did not list"),
            ("extended", {"open_reply_form": "short"}, C.MSG_PRIVATE, 15, "type 1002, which"),
            ("extended", {}, C.MSG_IDENTITY, 0, "109 on a 0x0201 session"),
        ]
        for profile, config, mtype, status, text in cases:
            with self.subTest(profile=profile, config=config, mtype=mtype):
                self.cmd(cmd="clear_errors")
                self.cmd(cmd="config", profile=profile, set=config)
                c = self.ready()
                if mtype is not None:
                    self.assertEqual(c.request(mtype, bytes(24) if mtype == C.MSG_PRIVATE else b"").status,
                                     status)
                errors = self.sim.command({"cmd": "errors"})["errors"]
                self.assertEqual(len(errors), 1, errors)
                self.assertIn(text, errors[0])

    def test_unknown_profile_is_refused(self):
        self.assertFalse(self.sim.command({"cmd": "config", "profile": "nosuch"})["ok"])
        with self.assertRaises(ValueError):
            devsim_core.Simulator(client_key=KEY.hex(), rotation=ROT, profile="nosuch")


class OpenFailureTest(SimCase):
    def test_wrong_password_and_unknown_user(self):
        for user, password in (("admin", "nope"), ("nobody", PASSWORD)):
            c = self.client()
            r = c.open(user, password)
            self.assertEqual((r.status, r.session), (C.RSP_AUTH_FAIL, 0))
            self.assertEqual(c.request(C.MSG_PING).status, 3)

    def test_key_exchange_refused_keeps_fixed_key(self):
        for status in (15, 45):
            self.cmd(cmd="script", type=C.MSG_KEYX, status=status)
            c = self.client()
            c.open()
            self.assertEqual(c.key_exchange().status, status)
            self.assertIsNone(c.key)
            r = c.request(C.MSG_IDENTITY_VAR)
            self.assertEqual((r.status, r.mode), (0, "fixed"))
        self.assertNoErrors()

    def test_wrong_proof(self):
        self.cmd(cmd="script", type=C.MSG_KEYX, fault="wrong_proof")
        c = self.client()
        c.open()
        with self.assertRaisesRegex(AssertionError, "proof"):
            c.key_exchange()

    def test_disconnect_during_open(self):
        for mtype in (C.MSG_OPEN, C.MSG_KEYX):
            self.cmd(cmd="script", type=mtype, action="close")
            c = self.client()
            if mtype == C.MSG_KEYX:
                c.open()
            c.send(mtype, C.open_request("admin", PASSWORD) if mtype == C.MSG_OPEN
                   else C.keyx_request(bytes(16)))
            self.assertClosedByDevice(c)


class ReplyScriptTest(SimCase):
    def test_ping_delay_and_silence(self):
        c = self.ready()
        self.cmd(cmd="script", type=C.MSG_PING, delay_ms=300)
        slow = c.send(C.MSG_PING)
        fast = c.send(C.MSG_IDENTITY)
        first = c.recv()
        self.assertEqual(first.seq, fast)          # the delayed ping reply comes after the later one
        self.assertEqual(c.recv().seq, slow)

        self.cmd(cmd="script", type=C.MSG_PING, action="silence")
        silent = c.send(C.MSG_PING)
        answered = c.send(C.MSG_PING)
        self.assertEqual(c.recv().seq, answered)
        self.assertEqual(len(self.received(type=C.MSG_PING, seq=silent)), 1)

    def test_hold_until_release(self):
        c = self.ready()
        self.assertEqual(self.cmd(cmd="release")["released"], 0)  # nothing held: nothing goes out
        self.cmd(cmd="script", type=C.MSG_PING, hold=True)
        held = c.send(C.MSG_PING)
        # The held reply waits however long the test takes; the connection keeps answering meanwhile.
        self.cmd(cmd="wait", match={"what": "scripted_hold", "type": C.MSG_PING})
        after = c.send(C.MSG_PING)
        self.assertEqual(c.recv().seq, after)
        self.assertEqual(self.cmd(cmd="release")["released"], 1)
        self.assertEqual(c.recv().seq, held)
        self.assertEqual(self.cmd(cmd="release")["released"], 0)
        self.assertNoErrors()

    def test_status_and_payload_override_and_count(self):
        c = self.ready()
        self.cmd(cmd="script", type=C.MSG_STATUS, status=7, count=2)
        self.cmd(cmd="script", type=C.MSG_STATUS, payload_hex="1000000000000000")
        self.assertEqual([c.request(C.MSG_STATUS).status for _ in range(2)], [7, 7])
        r = c.request(C.MSG_STATUS)
        self.assertEqual((r.status, struct.unpack_from("<I", r.payload)[0]), (0, 0x10))
        self.assertEqual(c.request(C.MSG_STATUS).payload[0], 0)

    def test_reply_faults(self):
        cases = [("bad_check", "check byte"), ("no_mode", "neither mode bit"),
                 ("oversize", "more than 65536")]
        for fault, text in cases:
            with self.subTest(fault=fault):
                c = self.ready()
                self.cmd(cmd="script", type=C.MSG_STATUS, fault=fault)
                c.send(C.MSG_STATUS)
                try:
                    m = c.recv()
                    problems = " ".join(m.problems)
                except C.ProtocolError as e:
                    problems = str(e)
                self.assertIn(text, problems)

    def test_stall_holds_replies_but_not_events(self):
        c = self.ready()
        self.cmd(cmd="fault", kind="stall", ms=400)
        seq = c.send(C.MSG_PING)
        self.cmd(cmd="push", event=4)
        first = c.recv()
        self.assertEqual((first.type, first.status), (C.MSG_EVENT, 4))
        self.assertEqual(c.recv().seq, seq)

    def test_disconnect_fault(self):
        c = self.ready()
        self.cmd(cmd="fault", kind="disconnect")
        self.assertClosedByDevice(c)


class MalformedClientTest(SimCase):
    """The simulator rejects bad client traffic loudly: it drops the connection and records why."""

    def test_framing_faults_close_the_connection(self):
        cases = [
            ("bad kind", dict(kind=0x0303), "kind"),
            ("no mode bit", dict(mode="none"), "neither mode bit"),
            ("bad check byte", dict(bad_check=True), "check byte"),
            ("length above 65536", dict(length_word=65537 | C.BIT_SESSION), "more than 65536"),
        ]
        for name, kw, text in cases:
            with self.subTest(name):
                self.cmd(cmd="clear_errors")
                c = self.ready()
                c.send(C.MSG_PING, b"\0" * 8, **kw)
                self.assertClosedByDevice(c)
                errors = self.sim.command({"cmd": "errors"})["errors"]
                self.assertTrue(any(text in e for e in errors), errors)

    def test_length_not_multiple_of_eight(self):
        c = self.ready()
        c.sock.sendall(C.HEADER.pack(C.KIND_SHORT, c.sid, C.MSG_PING, 99, 0, 5 | C.BIT_SESSION,
                                     0, 0, 0) + b"12345")
        self.assertClosedByDevice(c)
        self.assertTrue(any("multiple of 8" in e for e in self.sim.command({"cmd": "errors"})["errors"]))

    def test_fixed_key_after_session_key_is_an_error(self):
        c = self.ready()
        c.request(C.MSG_PING)
        c.request(C.MSG_PING, mode="fixed")
        self.assertTrue(any("fixed key after" in e for e in self.sim.command({"cmd": "errors"})["errors"]))

    def test_unknown_type_gets_15(self):
        c = self.ready()
        self.assertEqual(c.request(999).status, C.RSP_MSG_TYPE_UNKNOWN)
        self.assertTrue(any("unknown message type 999" in e
                            for e in self.sim.command({"cmd": "errors"})["errors"]))

    def test_not_an_identification_text(self):
        s = socket.create_connection(("127.0.0.1", self.sim.port), timeout=TIMEOUT)
        self.addCleanup(s.close)
        s.sendall(b"GET /other HTTP/1.1\r\n\r\n")
        self.assertEqual(s.recv(10), b"")
        self.assertTrue(any("identification" in e for e in self.sim.command({"cmd": "errors"})["errors"]))


class EventTest(SimCase):
    def test_events_by_id(self):
        c = self.ready()
        c.request(C.MSG_PING)  # the client has now used the session key
        table = [
            (0, {}, 0), (4, {}, 0), (5, {"value": 2}, 176), (6, {"reason": 16, "identity": {
                "address": "10.1.2.3", "first": "Ann"}}, 176),
            (8, {}, 0), (9, {"flags": 2}, 8), (10, {"major": 7, "minor": 1, "kind": 2, "index": 1}, 112),
            (20, {"major": 7, "minor": 1, "tracks": ["eng"]}, 264), (29, {"resolution": 5}, 16),
            (31, {"a": 3, "b": 4, "data_hex": "abcd"}, 32), (32, {"kind": 2, "v1": 9, "v2": 8}, 32),
            (33, {"mask": 0x0F, "status": 0x0B}, 16),
        ]
        for event, fields, size in table:
            with self.subTest(event=event):
                self.cmd(cmd="push", event=event, fields=fields)
                m = c.next_event()
                self.assertEqual((m.status, len(m.payload), m.mode), (event, size, "session"))
                self.assertGreaterEqual(m.seq, 0x80000000)
        ev6 = C.event_payload(6, table[3][1])
        self.assertEqual(C.parse_peer_identity(ev6[:168])["address"], "10.1.2.3")

    def test_event_before_session_key_uses_fixed_key(self):
        c = self.client()
        c.open()
        self.cmd(cmd="push", event=4)
        self.assertEqual(c.next_event().mode, "fixed")

    def test_short_event_and_seq_collision(self):
        c = self.ready()
        self.cmd(cmd="push", event=5, fields={"value": 2}, truncate=168)
        self.assertEqual(len(c.next_event().payload), 168)
        self.assertFalse(self.sim.command({"cmd": "push", "event": 5, "truncate": 170})["ok"])
        self.cmd(cmd="push", event=4, seq=c.seq + 1)
        self.assertEqual(c.next_event().seq, c.seq + 1)

    def test_event_faults(self):
        c = self.ready()
        c.request(C.MSG_PING)
        self.cmd(cmd="push", event=4, fault="bad_check", fields={})
        self.cmd(cmd="push", event=9, fields={"flags": 1}, fault="bad_check")
        self.cmd(cmd="push", event=9, fields={"flags": 1}, fault="no_mode")
        m = c.recv()
        self.assertEqual(m.problems, [])  # a zero-length payload has no check to get wrong
        self.assertIn("check byte", " ".join(c.recv().problems))
        self.assertIn("neither mode bit", " ".join(c.recv().problems))


# ---- the client's side of tuner channels, written from its rules (not from the simulator) ------------

def channel_kind(code_type, atsc, control=None, minor=-1):
    """Kind flags the client gives a channel number on a coaxial tuner input, by its code type."""
    kind = {32: 0x20, 33: 0x20, 35: 0x14}.get(code_type, 0)
    if code_type == 34:
        kind = 0x12 if atsc else 0x18
    if control == 4 and code_type in (36, 37):
        kind = 0x20 if minor == -1 else (0x14 if code_type == 37 else (0x12 if atsc else 0x18))
    return kind


def single_number(kind):
    return bool(kind & 0x20) or (kind & 0x18) == 0x18


def channel_message(code_type, atsc, control, major=0, minor=-1, index=0xFF, flush=False):
    """Payload of message 137 as the client builds it for a tuner control (1 up, 2 down, 4 set, 8 last)."""
    kind = channel_kind(code_type, atsc, control, minor)
    d_major, d_minor = 0, -1
    if kind and single_number(kind):
        d_major = major & 0xFFFF
    elif kind:
        d_major, d_minor = major & 0xFFFF, minor & 0xFFFF
    op = {1: 0, 2: 1, 8: 3}.get(control, 2)
    value = 0
    if op == 2:
        value = d_major if d_minor == -1 or single_number(kind) else d_major | (d_minor << 16)
    return struct.pack("<IIBxxxBBxx", op, value, index, 1, 0 if flush else 1)


def channel_text(code_type, atsc, event):
    """The channel number text the client makes of a channel event."""
    kind = channel_kind(code_type, atsc)
    major, = struct.unpack_from("<H", event, 0)
    minor, = struct.unpack_from("<H", event, 108)
    if single_number(kind):
        return str(major | (minor << 16))
    return "%d.%d" % (major, minor)


ANALOG, DIGITAL = 0, 3  # the default profile's tuner inputs


class TunerTest(SimCase):
    def switch(self, c, code_type, control, major=0, minor=-1):
        r = c.request(C.MSG_CHANNEL, channel_message(code_type, True, control, major, minor))
        if r.status:
            return r.status, None
        ev = c.next_event()
        self.assertEqual(ev.status, C.EVT_CHANNEL)
        return 0, ev.payload

    def test_inputs_as_the_client_reads_them(self):
        c = self.ready()
        info = c.request(C.MSG_AV_INFO).payload
        count, current = struct.unpack_from("<II", info, 0)
        self.assertEqual((count, current), (4, 0))
        self.assertEqual(struct.unpack_from("<4I", info, 8), (3, 4, 8, 3))  # both tuners are coaxial
        caps = c.request(C.MSG_CAPS_VAR).payload
        self.assertTrue(struct.unpack_from("<I", caps, 16)[0] & 0x20)  # word B bit 5: presence 1
        for index, code_type in ((ANALOG, 32), (DIGITAL, 34)):
            with self.subTest(index=index):
                r = c.request(C.MSG_AV_INTF, bytes(64) + bytes([index]) + bytes(7)).payload
                attrib = C.parse_attrib_block(r[0:64])
                self.assertEqual((attrib["type"], attrib["ir_code_type"]), (3, code_type))
                self.assertEqual(struct.unpack_from("<i", r, 68)[0], 1)  # country 1: ATSC flagged

    def test_switches_as_the_client_builds_them(self):
        # (input, control, major, minor) -> reply, then the channel text the client makes of event 10
        cases = [
            (ANALOG, 4, 4, -1, 0, "4"),
            (ANALOG, 4, 7, -1, 0, "7"),
            (ANALOG, 4, 7, 1, 0, "7"),        # single-number: the minor is not sent
            (ANALOG, 4, 9, -1, 40, None),
            (ANALOG, 1, 0, -1, 0, "2"),       # up from 7 wraps to the first channel
            (ANALOG, 8, 0, -1, 0, "7"),       # last channel
            (DIGITAL, 4, 7, 1, 0, "7.1"),
            (DIGITAL, 4, 9, 1, 0, "9.1"),
            (DIGITAL, 4, 7, 2, 0, "7.2"),
            (DIGITAL, 4, 7, -1, 40, None),    # two-number: a missing minor names no channel
            (DIGITAL, 4, 9, 2, 40, None),
            (DIGITAL, 2, 0, -1, 0, "7.1"),    # down from 7.2 (list order 7.1, 7.2, 9.1)
            (DIGITAL, 8, 0, -1, 0, "7.2"),
        ]
        c = self.ready()
        code_types = {ANALOG: 32, DIGITAL: 34}
        current = None
        for index, control, major, minor, status, text in cases:
            with self.subTest(index=index, control=control, major=major, minor=minor):
                if index != current:
                    self.assertEqual(c.request(C.MSG_SET_INPUT, bytes([index]) + bytes(7)).status, 0)
                    current = index
                got, event = self.switch(c, code_types[index], control, major, minor)
                self.assertEqual(got, status)
                if event is not None:
                    self.assertEqual(event[52], index)  # the input's real index
                    self.assertEqual(struct.unpack_from("<I", event, 8)[0], 1 if index == ANALOG else 2)
                    self.assertEqual(channel_text(code_types[index], True, event), text)
        self.assertNoErrors()

    def test_audio_tracks_of_digital_channels(self):
        c = self.ready()
        self.assertEqual(c.request(C.MSG_AUDIO_TRACK, bytes([0]) + bytes(7)).status, 47)  # analog current
        c.request(C.MSG_SET_INPUT, bytes([DIGITAL]) + bytes(7))
        cases = [((7, 1), 1, 0, 2), ((7, 1), 2, 47, None), ((9, 1), 2, 0, 3), ((7, 2), 1, 47, None)]
        for (major, minor), track, status, count in cases:
            with self.subTest(channel=(major, minor), track=track):
                self.assertEqual(self.switch(c, 34, 4, major, minor)[0], 0)
                self.assertEqual(c.request(C.MSG_AUDIO_TRACK, bytes([track]) + bytes(7)).status, status)
                if status == 0:
                    ev = c.next_event().payload
                    # The client takes the tracks when major and minor are its current channel's.
                    self.assertEqual(struct.unpack_from("<HBBH", ev, 256), (major, track, count, minor))

    def test_channel_lists_arrive_as_event_15_before_the_reply(self):
        c = self.ready()
        for index, minors in ((ANALOG, [0, 0, 0]), (DIGITAL, [1, 2, 1])):
            with self.subTest(index=index):
                seq = c.send(C.MSG_TUNER, bytes([index, 4]) + bytes(254))
                events = []
                for _ in range(10):
                    m = c.recv()
                    if m.seq == seq:
                        break
                    events.append(m)
                self.assertEqual([e.status for e in events], [15] * 3)
                self.assertEqual([e.payload[52] for e in events], [index] * 3)
                self.assertEqual([struct.unpack_from("<H", e.payload, 108)[0] for e in events], minors)


class InputTest(SimCase):
    def test_set_input_keys_busy_private(self):
        c = self.ready()
        self.assertEqual(c.request(C.MSG_SET_INPUT, bytes([1]) + bytes(7)).status, 0)
        self.assertEqual(self.cmd(cmd="config")["config"]["current_input"], 1)
        self.assertEqual(c.request(C.MSG_SET_INPUT, bytes([9]) + bytes(7)).status, 13)
        keys = bytearray(480)
        struct.pack_into("<BBH", keys, 0, 0x31, 0, 400)
        struct.pack_into("<BBH", keys, 4, 0x32, 0, 250)
        keys[472], keys[473], keys[477] = 0xFF, 2, 1
        self.assertEqual(c.request(C.MSG_IR_KEYS, bytes(keys)).status, 0)
        f = self.received(type=C.MSG_IR_KEYS)[0]["fields"]
        self.assertEqual((f["keys"], f["index"], f["flush"]), ([[0x31, 400], [0x32, 250]], 0xFF, 1))

        self.assertEqual(c.request(C.MSG_BUSY_EVENTS, struct.pack("<IIII", 2, 0, 0, 1)).status, 0)
        ev = c.next_event()
        self.assertEqual((ev.status, struct.unpack_from("<I", ev.payload, 12)[0]), (32, 1))
        self.assertEqual(c.request(C.MSG_IR_STATUS, struct.pack("<IIII", 2, 0, 0, 2)).status, 0)

        priv = C.pad8(C.private_payload(a=5, b=None, data=b"hello!"))
        r = c.request(C.MSG_PRIVATE, priv)
        self.assertEqual(struct.unpack_from("<I", r.payload, 12)[0], 5)
        self.assertEqual(r.payload[24:30], b"hello!")

    def test_accounts_and_settings(self):
        c = self.ready()
        r = c.request(C.MSG_ACCOUNT, C.put_utf16("guest", 32))
        self.assertEqual(C.get_utf16(r.payload[4:36]), "guest")
        self.assertEqual(c.request(C.MSG_ACCOUNT, C.put_utf16("nobody", 32)).status, 4)
        c.request(C.MSG_SET_ACCOUNT, C.account_reply("guest", "x", "newpass", 3))
        r = c.request(C.MSG_ACCOUNT, C.put_utf16("guest", 32))
        self.assertEqual(C.get_utf16(r.payload[68:196]), "newpass")
        for mtype in (C.MSG_LAN, C.MSG_ROUTER, C.MSG_WAN):
            self.assertEqual(c.request(mtype).status, 0)
        self.assertEqual(c.request(C.MSG_CREDENTIALS, C.put_utf16("admin", 32) +
                                   C.put_utf16(PASSWORD, 32) + bytes(8)).status, 0)
        self.assertEqual(c.request(C.MSG_CREDENTIALS, C.put_utf16("admin", 32) +
                                   C.put_utf16("bad", 32) + bytes(8)).status, 2)
        self.assertNoErrors()


class StreamControlTest(SimCase):
    def setUp(self):
        self.served = queue.Queue()

        def stand_in(sock, ctx):
            self.served.put(ctx)
            sock.sendall(b"ASF-STAND-IN")
            ctx["stop"].wait(TIMEOUT)

        self.stream_server = stand_in
        super().setUp()

    def start_stream(self, c, scheme=1, seed=None):
        self.assertEqual(c.request(C.MSG_STREAM_CTRL, struct.pack("<II", 1, 0)).status, 0)
        self.assertEqual(c.request(C.MSG_CLIENT_CAPS, bytes(96)).status, 0)
        enc = bytearray(160)
        seed = seed or os.urandom(16)
        struct.pack_into("<II", enc, 36, 3 if scheme else 0, scheme)
        enc[44:60] = seed
        enc[60], enc[61] = 32, 32
        self.assertEqual(c.request(C.MSG_ENCODE, bytes(enc)).status, 0)
        return seed

    def test_start_key_stream_connection_stop(self):
        c = self.ready()
        seed = self.start_stream(c, scheme=4)
        s = socket.create_connection(("127.0.0.1", self.sim.port), timeout=TIMEOUT)
        self.addCleanup(s.close)
        s.sendall(C.ident_text("stream", c.sid))
        self.assertEqual(s.recv(100), b"ASF-STAND-IN")
        ctx = self.served.get(timeout=TIMEOUT)
        device_id = bytes.fromhex("00112233445566778899aabbccddeeff")
        self.assertEqual(ctx["scheme"], 4)
        self.assertEqual(ctx["key"], keyderive.derive(device_id, c.sid, seed, ROT))
        self.assertEqual((ctx["session_id"], ctx["encode"]["video_codec"]), (c.sid, 32))
        self.assertEqual(c.request(C.MSG_STREAM_CTRL, struct.pack("<II", 3, 0)).status, 0)
        self.assertTrue(ctx["stop"].wait(TIMEOUT))
        self.assertEqual(s.recv(100), b"")
        self.assertNoErrors()

    def test_refusal_carries_peer_identity_then_takeover(self):
        holder = {"address": "192.0.2.99", "first": "Other", "second": "Phone", "client_type": 3}
        self.cmd(cmd="config", set={"stream_holder": holder})
        c = self.ready()
        r = c.request(C.MSG_STREAM_CTRL, struct.pack("<II", 1, 0))
        self.assertEqual(r.status, 19)
        self.assertGreaterEqual(len(r.payload) + 32, 208)
        self.assertEqual(C.parse_peer_identity(r.payload[4:172]), holder)
        self.assertEqual(c.request(C.MSG_TAKEOVER, struct.pack("<I", 1) + bytes(172)).status, 0)
        self.assertEqual(c.request(C.MSG_STREAM_CTRL, struct.pack("<II", 1, 0)).status, 0)

    def test_takeover_between_two_sessions(self):
        a = self.ready()
        self.start_stream(a)
        b = self.ready()
        r = b.request(C.MSG_STREAM_CTRL, struct.pack("<II", 1, 0))
        self.assertEqual(r.status, 19)
        self.assertEqual(C.parse_peer_identity(r.payload[4:172])["second"], "mini client")
        self.assertEqual(b.request(C.MSG_TAKEOVER, struct.pack("<I", 1) + bytes(172)).status, 0)
        ev = a.next_event()
        self.assertEqual((ev.status, struct.unpack_from("<I", ev.payload, 168)[0]), (6, 16))
        self.assertEqual(b.request(C.MSG_STREAM_CTRL, struct.pack("<II", 1, 0)).status, 0)

    def test_takeover_denied_and_unknown_scheme(self):
        self.cmd(cmd="config", set={"takeover": "deny", "stream_holder": {"first": "x"}})
        c = self.ready()
        self.assertEqual(c.request(C.MSG_TAKEOVER, bytes(176)).status, 21)
        enc = bytearray(160)
        struct.pack_into("<II", enc, 36, 3, 2)
        self.assertEqual(c.request(C.MSG_ENCODE, bytes(enc)).status, 45)

    def test_stream_connection_for_unknown_session_is_refused(self):
        s = socket.create_connection(("127.0.0.1", self.sim.port), timeout=TIMEOUT)
        self.addCleanup(s.close)
        s.sendall(C.ident_text("stream", 4321))
        self.assertEqual(s.recv(10), b"")
        self.assertTrue(any("unknown session 4321" in e
                            for e in self.sim.command({"cmd": "errors"})["errors"]))


class RealStreamTest(SimCase):
    """The stream connection handed to the real stream server, keyed by the session's 181."""

    def setUp(self):
        try:
            from tavfake import fixtures, stream
        except ImportError as e:
            self.skipTest("stream server not available: %s" % e)
        if not shutil.which("ffmpeg"):
            self.skipTest("no ffmpeg for the ASF fixture")
        self.stream = stream
        self.script = {"file": fixtures.fixture("h264_aac"), "at_end": "close"}
        super().setUp()

    def test_enciphered_stream_as_derived_by_both_sides(self):
        self.cmd(cmd="stream", script=self.script)
        for scheme in (1, 4):
            with self.subTest(scheme=scheme):
                c = self.ready()
                seed = StreamControlTest.start_stream(self, c, scheme=scheme)
                s = socket.create_connection(("127.0.0.1", self.sim.port), timeout=TIMEOUT)
                self.addCleanup(s.close)
                s.sendall(C.ident_text("stream", c.sid))
                got = bytearray()
                for _ in range(10000):
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    got += chunk
                key = keyderive.derive(bytes.fromhex("00112233445566778899aabbccddeeff"), c.sid,
                                       seed, ROT)
                self.assertEqual(bytes(got), self.stream.stream_bytes(self.script, scheme, key))
                self.assertNotEqual(bytes(got), self.stream.stream_bytes(self.script, 0, None))
                self.assertEqual(c.request(C.MSG_STREAM_CTRL, struct.pack("<II", 3, 0)).status, 0)
        self.assertNoErrors()


class ProcessTest(unittest.TestCase):
    def test_entry_script_reports_ports_and_ends_at_stdin_eof(self):
        with PeerClient("devsim.py", "--client-key", KEY.hex(), "--rotation", "2,9,4,13", "--password",
                        PASSWORD, "--config-json", json.dumps({"session_id": 77}), "--quiet") as peer:
            self.assertEqual(peer.control({"cmd": "ping"}), {"ok": True})
            c = MiniClient(peer.info["port"])
            self.assertEqual(c.open().session, 77)
            c.key_exchange()
            self.assertEqual(c.request(C.MSG_PING).status, 0)
            c.close()
            self.assertFalse(peer.control({"cmd": "bogus"})["ok"])
            self.assertEqual(peer.end(), 0)

    def test_profile_option(self):
        with PeerClient("devsim.py", "--client-key", KEY.hex(), "--rotation", "2,9,4,13", "--password",
                        PASSWORD, "--profile", "basic", "--quiet") as peer:
            self.assertEqual(peer.control({"cmd": "config"})["config"]["profile"], "basic")
            c = MiniClient(peer.info["port"])
            self.assertEqual(C.parse_open_reply(c.open().payload)["list"], [1002, 1009, 1015])
            self.assertEqual(c.kind, C.KIND_SHORT)
            c.close()
            self.assertEqual(peer.control({"cmd": "errors"})["errors"], [])
            self.assertEqual(peer.end(), 0)


class ConcurrencyTest(SimCase):
    def test_parallel_sessions(self):
        errors = []

        def run():
            try:
                c = MiniClient(self.sim.port)
                try:
                    c.open()
                    c.key_exchange()
                    for _ in range(20):
                        assert c.request(C.MSG_PING).status == 0
                    assert c.request(C.MSG_IDENTITY_VAR).status == 0
                finally:
                    c.close()
            except Exception as e:  # collected and asserted below
                errors.append(repr(e))

        threads = [threading.Thread(target=run) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        self.assertEqual(errors, [])
        sessions = self.sim.command({"cmd": "sessions"})["sessions"]
        self.assertEqual(len({s["session_id"] for s in sessions}), 8)
        self.assertNoErrors()


if __name__ == "__main__":
    unittest.main()
