#!/usr/bin/env python3
"""Writes a deterministic JSON corpus shaped like the service replies the engine reads.

    python3 tests/data/make_json_corpus.py OUTDIR [--guide-mb N] [--seed S]

Files (compact JSON, non-ASCII and control characters written as \\u escapes, quotes and backslashes inside
texts, so the escape paths of a reader are exercised):
    config.json    configuration document, about 20 KB: {"config": {"set": [...8 sets...], "version": ...}}
    account.json   account-style device list, about 5 KB
    guide.json     guide-style reply, one long array of programme objects (--guide-mb, default 2 MB):
                   {"response": {"numFound": n, "start": 0, "docs": [...]}}
    guide-list.json the same programmes as a bare top-level array (batch reading)
The same seed always gives the same bytes.
"""

import argparse
import json
import os
import random
import sys

WORDS = ("news sport film drama late show morning live kids music travel food science history nature "
         "weather talk comedy quiz final special premiere classic night report world local").split()


def text(rng, lo, hi):
    words = [rng.choice(WORDS) for _ in range(rng.randint(lo, hi))]
    s = " ".join(words).capitalize()
    r = rng.random()
    if r < 0.08:
        s += ' "live"'
    elif r < 0.12:
        s += " caf\u00e9 \u2013 d\u00e9j\u00e0 vu"
    elif r < 0.14:
        s += " back\\slash\ttab"
    return s


def config_doc(rng):
    names = ["member", "channel", "epg", "remote", "relay", "lookup", "analytics", "c2p2"]
    sets = []
    count = 0
    for name in names:
        res = []
        for i in range(8 if count + 8 <= 62 else 62 - count):
            count += 1
            res.append({
                "n": "%s.resource.%d" % (name, i),
                "v": "http://%s.service.invalid/%s/v%d/%s" % (name, rng.choice(WORDS), rng.randint(1, 3),
                                                               "/".join(rng.choice(WORDS) for _ in range(4))),
                "t": rng.choice(["url", "int", "bool", "text"]),
                "a": {"timeout": rng.randint(1000, 30000), "retry": rng.randint(0, 3), "secure": rng.random() < 0.5,
                      "note": text(rng, 8, 20)},
            })
        sets.append({"name": name, "r": res})
    return {"config": {"set": sets, "version": "3.2.1"}}


def account_doc(rng):
    devices = []
    for i in range(30):
        devices.append({
            "finderid": "%032X" % rng.getrandbits(128),
            "name": text(rng, 1, 3),
            "lanip": "192.168.%d.%d" % (rng.randint(0, 9), rng.randint(2, 250)),
            "port": 5000 + i,
            "guide": rng.random() < 0.7,
            "hazel": rng.random() < 0.3,
            "lineup": None if rng.random() < 0.3 else rng.randint(1000, 99999),
        })
    return {"member": {"ticket": "%064x" % rng.getrandbits(256), "email": "someone@example.invalid",
                       "devices": devices}}


def programme(rng, i):
    return {
        "id": "p%07d" % i,
        "channel": rng.randint(2, 999),
        "callsign": "".join(rng.choice("ABCDEFGHKLMNPRSTW") for _ in range(4)),
        "start": "2026-12-%02dT%02d:%02d:00Z" % (rng.randint(1, 28), rng.randint(0, 23), rng.choice([0, 30])),
        "duration": rng.choice([1800, 3600, 5400, 7200]),
        "title": text(rng, 2, 5),
        "desc": text(rng, 10, 30),
        "rating": rng.choice(["TV-G", "TV-PG", "TV-14", "TV-MA", None]),
        "hd": rng.random() < 0.6,
        "score": round(rng.uniform(0, 10), 2),
        "genres": [rng.choice(WORDS) for _ in range(rng.randint(0, 3))],
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("outdir")
    ap.add_argument("--guide-mb", type=float, default=2.0)
    ap.add_argument("--seed", type=int, default=20261212)
    args = ap.parse_args()
    if not 0 < args.guide_mb <= 64:
        ap.error("--guide-mb must be in (0, 64]")
    os.makedirs(args.outdir, exist_ok=True)
    rng = random.Random(args.seed)

    def write(name, doc):
        with open(os.path.join(args.outdir, name), "w", encoding="ascii") as f:
            f.write(json.dumps(doc, separators=(",", ":"), ensure_ascii=True))

    write("config.json", config_doc(rng))
    write("account.json", account_doc(rng))
    target = int(args.guide_mb * 1024 * 1024)
    docs, size, i = [], 0, 0
    while size < target:
        p = programme(rng, i)
        size += len(json.dumps(p, separators=(",", ":"))) + 1
        docs.append(p)
        i += 1
    write("guide.json", {"response": {"numFound": len(docs), "start": 0, "docs": docs}})
    write("guide-list.json", docs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
