"""scripts/check-layers on a small fixture tree: a clean tree passes, a planted upward include fails with a
line naming it, an allow-list entry lets exactly that include through and a stale one fails, the stand-ins
and the application beside the engine are checked too, the application reaches the engine only through the
door (not through the layers below the player) and the door's list is kept honest, and the real tree passes
as it stands."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check-layers")

LAYERS = """\
base   below:            has: Base/Types.h
low    below: base       has: Low
high   below: low        has: High High/Sub
side   below: base       has: Side
platform below:          has: platform
app    below: high platform  has: app
"""

FILES = {
    "Base/Types.h": "#pragma once\n#include <cstdint>\n",
    "Low/A.h": '#pragma once\n#include "Base/Types.h"\n',
    "Low/A.cpp": '#include "Low/A.h"\n#include "B.h"\n',
    "Low/B.h": "#pragma once\n",
    "High/C.h": '#pragma once\n#include "Low/A.h"\n#include "curl/curl.h"\n',
    "High/Sub/D.cpp": '#include "High/C.h"\n#include "Base/Types.h"\n',
    "Side/E.h": '#pragma once\n#include "Base/Types.h"\n',
    # Beside engine/: the stand-ins and the application (whose includes start at app/).
    "../platform/ui/View.h": "#pragma once\n",
    "../platform/ui/Label.h": '#pragma once\n#include "View.h"\n#include "platform/ui/View.h"\n',
    "../app/Screens/Screen.h": '#pragma once\n#include "platform/ui/Label.h"\n#include "High/C.h"\n',
    "../app/Screens/Screen.cpp": '#include "Screens/Screen.h"\n#include "Low/A.h"\n',
}

# The door of the fixture: the headers the application includes from the engine.
DOOR = """\
# The fixture's door.
High/C.h   # the fixture's facade
Low/A.h    # a type the facade hands out
"""


class CheckLayers(unittest.TestCase):
    def run_check(self, plant=None, allow="", layers=LAYERS, door=DOOR):
        with tempfile.TemporaryDirectory() as d:
            engine = os.path.join(d, "engine")
            for rel, text in FILES.items():
                os.makedirs(os.path.dirname(os.path.join(engine, rel)), exist_ok=True)
                with open(os.path.join(engine, rel), "w") as f:
                    f.write(text)
            if plant:
                rel, line = plant
                with open(os.path.join(engine, rel), "a") as f:
                    f.write(line + "\n")
            for name, text in (("layers.txt", layers), ("allow.txt", allow), ("door.txt", door)):
                with open(os.path.join(d, name), "w") as f:
                    f.write(text)
            p = subprocess.run([sys.executable, SCRIPT, "--engine", engine, "--layers", os.path.join(d, "layers.txt"),
                                "--allow", os.path.join(d, "allow.txt"), "--door", os.path.join(d, "door.txt")],
                               capture_output=True, text=True)
            return p.returncode, p.stdout

    def test_cases(self):
        cases = [
            # name, plant, allow-list, exit code, text the report must hold
            ("clean tree", None, "", 0, ""),
            ("lower layer includes a higher one", ("Low/B.h", '#include "High/C.h"'), "", 1,
             "Low/B.h:2: includes High/C.h: layer low may not include layer high"),
            ("base includes anything of ours", ("Base/Types.h", '#include "Low/A.h"'), "", 1, "layer base"),
            ("sideways into a layer not below", ("Side/E.h", '#include "Low/A.h"'), "", 1, "layer side"),
            ("relative include resolved in its folder", ("Low/B.h", '#include "A.h"'), "", 0, ""),
            ("through a layer below, transitively", ("High/Sub/D.cpp", '#include "Base/Types.h"'), "", 0, ""),
            ("allowed upward include", ("Low/B.h", '#include "High/C.h"'), "Low/B.h -> High/C.h  # known\n", 0, ""),
            ("stale allow-list entry", None, "Low/B.h -> High/C.h\n", 1, "no longer occurs"),
            ("a stand-in includes the engine", ("../platform/ui/View.h", '#include "Low/A.h"'), "", 1,
             "platform/ui/View.h:2: includes Low/A.h: layer platform may not include layer low"),
            ("a stand-in includes the application", ("../platform/ui/View.h", '#include "Screens/Screen.h"'), "", 1,
             "platform/ui/View.h:2: includes app/Screens/Screen.h: layer platform may not include layer app"),
            ("the engine includes the application", ("High/C.h", '#include "Screens/Screen.h"'), "", 1,
             "High/C.h:4: includes app/Screens/Screen.h: layer high may not include layer app"),
            ("the application includes a layer not below it", ("../app/Screens/Screen.cpp", '#include "Side/E.h"'),
             "", 1, "app/Screens/Screen.cpp:3: includes Side/E.h: layer app may not include layer side"),
            ("an allowed include of the application's", ("../app/Screens/Screen.cpp", '#include "Side/E.h"'),
             "app/Screens/Screen.cpp -> Side/E.h\n", 0, ""),
        ]
        for name, plant, allow, code, text in cases:
            with self.subTest(name):
                got_code, out = self.run_check(plant, allow)
                self.assertEqual(got_code, code, out)
                self.assertIn(text, out)

    def test_door(self):
        screen = "../app/Screens/Screen.cpp"
        outside = "app/Screens/Screen.cpp:3: includes Low/B.h: layer app may reach the engine only through the door"
        cases = [
            # name, plant, door, allow-list, exit code, text the report must hold
            ("through the layers below the player, outside the door", (screen, '#include "Low/B.h"'), DOOR, "", 1,
             outside + " (door.txt)"),
            ("the lowest layer, outside the door", (screen, '#include "Base/Types.h"'), DOOR, "", 1,
             "includes Base/Types.h: layer app may reach the engine only through the door"),
            ("a header beside a door header is not the door's", ("../app/Screens/Screen.h", '#include "Low/B.h"'),
             DOOR, "", 1, "app/Screens/Screen.h:4: includes Low/B.h"),
            ("a known exception", (screen, '#include "Low/B.h"'), DOOR, "app/Screens/Screen.cpp -> Low/B.h  # why\n",
             0, ""),
            ("an exception for another file does not count", ("../app/Screens/Screen.h", '#include "Low/B.h"'), DOOR,
             "app/Screens/Screen.cpp -> Low/B.h\n", 1, "app/Screens/Screen.h:4: includes Low/B.h: layer app"),
            ("a door folder lets its files through", (screen, '#include "Low/B.h"'),
             "High/C.h  # facade\nLow  # types\n", "", 0, ""),
            ("a door entry without a reason", None, "High/C.h\nLow/A.h  # types\n", "", 1,
             "door.txt:1: High/C.h gives no reason"),
            ("a door entry naming no file", None, DOOR + "Low/Gone.h  # gone\n", "", 1,
             "door.txt:4: Low/Gone.h names no file under engine/"),
            ("a door entry that nothing includes", None, DOOR + "Low/B.h  # unused\n", "", 1,
             "door.txt: Low/B.h is included by no file outside engine/"),
            ("the door does not open the layers to the stand-ins", ("../platform/ui/View.h", '#include "High/C.h"'),
             DOOR, "", 1, "platform/ui/View.h:2: includes High/C.h: layer platform may not include layer high"),
            ("the door does not open a layer not below the application", (screen, '#include "Side/E.h"'),
             DOOR + "Side/E.h  # beside\n", "", 1, "layer app may not include layer side"),
            ("the engine's own includes are not held to the door", ("Low/B.h", '#include "Base/Types.h"'), DOOR, "",
             0, ""),
        ]
        for name, plant, door, allow, code, text in cases:
            with self.subTest(name):
                got_code, out = self.run_check(plant, allow, door=door)
                self.assertEqual(got_code, code, out)
                self.assertIn(text, out)

    def test_door_row_of_two_words_is_refused(self):
        code, _ = self.run_check(door="High/C.h Low/A.h  # two\n")
        self.assertNotEqual(code, 0)

    def test_file_outside_every_layer_fails(self):
        layers = LAYERS.replace("has: Side", "has: Side/E.h") + "loose  below:  has: Nowhere\n"
        FILES["Side/F.h"] = "#pragma once\n"
        try:
            code, out = self.run_check(layers=layers)
        finally:
            del FILES["Side/F.h"]
        self.assertEqual(code, 1)
        self.assertIn("Side/F.h: belongs to no layer", out)

    def test_real_tree_is_green(self):
        p = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stdout)


if __name__ == "__main__":
    unittest.main()
