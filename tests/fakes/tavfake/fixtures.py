"""The ASF fixtures of the tests, made with the ffmpeg program by tests/data/make_fixtures.sh.

They are made at test time, once per build: into $SE_BUILD_DIR/asf-fixtures when the build directory is
known (CTest sets it), else into a temporary directory of this process.
"""

import atexit
import os
import shutil
import subprocess
import tempfile

NAMES = ("h264_aac", "h264_only", "aac_only", "wmv2_wma2", "wma1")
SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                      "data", "make_fixtures.sh")
_dir = None


def fixture_dir() -> str:
    """The directory holding every fixture (made on first use)."""
    global _dir
    if _dir is None:
        build = os.environ.get("SE_BUILD_DIR")
        if build and os.path.isdir(build):
            d = os.path.join(build, "asf-fixtures")
        else:
            d = tempfile.mkdtemp(prefix="tavfake-asf-")
            atexit.register(shutil.rmtree, d, True)
        # The script keeps a fixture that exists, but each start costs a shell, and every test process of
        # the peers asks here: it runs only when a fixture is missing.
        if not all(os.path.isfile(os.path.join(d, n + ".asf")) and os.path.getsize(os.path.join(d, n + ".asf")) > 0
                   for n in NAMES):
            subprocess.run(["sh", SCRIPT, d] + list(NAMES), check=True, timeout=120)
        _dir = d
    return _dir


def fixture(name: str) -> str:
    """Path of one fixture, e.g. fixture("h264_aac")."""
    if name not in NAMES:
        raise KeyError(name)
    return os.path.join(fixture_dir(), name + ".asf")
