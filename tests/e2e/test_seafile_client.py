"""The synchronisation client against the real Seafile client: the daemon lifecycle (no server needed): init, start,
status, stop, and killing one of two daemons; and a login to a stand-in server whose password the client reads
from its standard input. Skipped where the client is not installed."""
import http.server
import json
import re
import shutil
import subprocess
import threading
import time
import urllib.parse
from pathlib import Path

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

    def probe(verb, library, extra=None):
        return subprocess.run([str(PROBE), verb, library, str(isolated.root / "project")], env={**env, **(extra or {})},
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


def command_lines_holding(secret):
    """The command lines of this machine's processes that hold secret."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and secret.encode() in (entry / "cmdline").read_bytes():
                found.append((entry / "cmdline").read_bytes())
        except OSError:
            pass
    return found


class StorageServer(http.server.ThreadingHTTPServer):
    """The two calls of a login and a library list: records each password sent, and the command lines that held
    it while the client waited for the answer."""

    def __init__(self):
        super().__init__(("127.0.0.1", 0), StorageHandler)
        self.passwords, self.leaks = [], []


class StorageHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):  # noqa: N802
        form = urllib.parse.parse_qs(self.rfile.read(int(self.headers["Content-Length"])).decode())
        password = form.get("password", [""])[0]
        self.server.passwords.append(password)
        self.server.leaks += command_lines_holding(password) if password else []
        self.answer({"token": "t0k"} if password else None)

    def do_GET(self):  # noqa: N802
        ok = self.path == "/api2/repos/" and self.headers.get("Authorization") == "Token t0k"
        self.answer([{"id": "lib-id-1", "name": "other"}, {"id": "lib-id-2", "name": "mine"}] if ok else None)

    def answer(self, value):
        body = json.dumps(value).encode()
        self.send_response(200 if value is not None else 400)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def test_the_password_reaches_the_client_on_its_standard_input(client):
    if not PROBE.exists():
        pytest.skip(f"{PROBE} is not built yet")
    assert client("init", "mine").returncode == 0
    client("running", "mine")  # the client makes its device id once, saying so on its output
    server = StorageServer()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        password = "a pass phrase with blanks"
        found = client("remote-id", "mine", {"SEAF_PROBE_SERVER": f"http://127.0.0.1:{server.server_port}",
                                             "SEAF_PROBE_USER": "me", "SEAF_PROBE_PASSWORD": password})
    finally:
        server.shutdown()
        server.server_close()
    assert (found.returncode, found.stdout) == (0, "lib-id-2\n"), found.stderr
    assert server.passwords == [password]
    assert server.leaks == []
    # The client's words while it asks for the password are not shown to the user.
    assert "password" not in found.stderr.lower(), found.stderr
