"""The synchronisation client's daemon lifecycle against the real Seafile client (no server needed): init, start,
status, stop, and killing one of two daemons. Skipped where the client is not installed."""
import re
import shutil
import subprocess
import time

import pytest

from conftest import BUILD_DIR

PROBE = BUILD_DIR / "tests" / "cloud" / "seaf_probe"
BOUND = 60  # hang detector, not a speed check

pytestmark = pytest.mark.skipif(shutil.which("seaf-cli") is None or shutil.which("seaf-daemon") is None,
                                reason="the Seafile client is not installed")


@pytest.fixture
def client(isolated):
    toolhome = isolated.root / "tool home"
    env = isolated.merged_env({"KUZO_HOME_DIR": toolhome})

    def probe(verb, library):
        return subprocess.run([str(PROBE), verb, library, str(isolated.root / "project")], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=BOUND)

    probe.toolhome = toolhome
    yield probe
    # Whatever the test left running under this tool home ends with it.
    subprocess.run(["pkill", "-f", "seaf-daemon.*" + re.escape(str(toolhome))], check=False)


def daemons(toolhome):
    """Command lines of the live daemons under the tool home."""
    found = subprocess.run(["pgrep", "-af", "seaf-daemon"], capture_output=True, text=True).stdout.splitlines()
    return [line for line in found if str(toolhome) in line and "<defunct>" not in line]


def eventually(condition):
    deadline = time.monotonic() + BOUND
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return False


def test_two_daemons_one_killed_the_other_stopped(client):
    if not PROBE.exists():
        pytest.skip(f"{PROBE} is not built yet")
    assert client("init", "first").returncode == 0
    assert (client.toolhome / ".file_sync" / "first" / ".ccnet" / "seafile.ini").is_file()
    assert client("init", "first").returncode == 0

    for library in ("first", "second"):
        started = client("start", library)
        assert started.returncode == 0, started.stderr
    assert eventually(lambda: len(daemons(client.toolhome)) == 2), daemons(client.toolhome)

    status = client("status", "first")
    assert (status.returncode, status.stdout) == (0, "unknown status|\n")

    assert client("kill", "first").returncode == 0
    assert eventually(lambda: len(daemons(client.toolhome)) == 1), daemons(client.toolhome)
    [survivor] = daemons(client.toolhome)
    assert "/second/.ccnet" in survivor
    assert client("running", "first").returncode == 1
    assert client("running", "second").returncode == 0

    # "stop" asks the daemon over its socket and ignores a failed request: under load it may take a retry.
    assert eventually(lambda: client("stop", "second").returncode == 0 and client("running", "second").returncode == 1)
    assert eventually(lambda: daemons(client.toolhome) == []), daemons(client.toolhome)
