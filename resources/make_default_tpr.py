#!/usr/bin/env python3
"""Writes Default.spr, the default remote-control package of the bundle (copied at launch into the documents
folder as Default.tpr): a minimal "Remote.json" and
"Skin.json" packed by the project's own package writer (tests/fakes/tavfake/tprpack.py) under the default
client key (the engine setting protocol.client_key; a program run with another key reads its own package
from the remote-definition service instead).

    python3 resources/make_default_tpr.py [KEY_HEX]
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fakes"))

from tavfake import tprpack  # noqa: E402

DEFAULT_KEY = "e79025935556cb1fd167115d6f052e51"

REMOTE = {"RemoteDB": {"Links": {"Link": []}, "Remotes": {"Remote": []}, "KeyMaps": {"KeyMap": []},
                       "Strings": {"String": []}, "Shortcuts": {"Shortcut": []}}}
SKIN = {"SMTheme": {"SMStyle": {"ImageStates": {}, "ImageList": {}, "TextStates": {}},
                    "SMLayouts": {"SMLayout": []}}}


def main() -> int:
    key = bytes.fromhex(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_KEY)
    entries = [{"name": "Remote.json", "text": json.dumps(REMOTE)},
               {"name": "Skin.json", "text": json.dumps(SKIN)}]
    with open(os.path.join(HERE, "Default.spr"), "wb") as f:
        f.write(tprpack.pack(entries, key))
    return 0


if __name__ == "__main__":
    sys.exit(main())
