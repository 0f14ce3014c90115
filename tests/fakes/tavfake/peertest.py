"""Fixture of the peers' own tests: one peer program per test class, driven through its control channel."""

from __future__ import annotations

import unittest

from .peerio import PeerClient


class PeerTestCase(unittest.TestCase):
    """Starts ``peer_script`` with ``peer_args`` once for the class (``peer``, its ``port``) and stops it
    after the last test.  :meth:`ctl` sends a control command and fails the test unless it succeeds."""

    peer_script = ""
    peer_args: tuple = ()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.peer = PeerClient(cls.peer_script, *cls.peer_args)
        cls.port = cls.peer.info["port"]

    @classmethod
    def tearDownClass(cls):
        cls.peer.stop()
        super().tearDownClass()

    def ctl(self, cmd: dict) -> dict:
        reply = self.peer.control(cmd)
        self.assertTrue(reply.get("ok"), reply)
        return reply
