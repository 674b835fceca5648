"""Shared fixtures: the isolated environment, `run_kuzo`, serving stand-ins and the program recorder."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("KUZO_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("KUZO_BUILD_DIR", SOURCE_DIR / "build"))
STANDINS = SOURCE_DIR / "tests" / "standins"
KUZO = BUILD_DIR / "kuzo"

sys.path.insert(0, str(STANDINS))
import isolation  # noqa: E402
from services import merged as merged_scenario  # noqa: E402


def copy_hello(destination):
    """A copy of examples/hello without what building it leaves: another test may be building it in place."""
    shutil.copytree(SOURCE_DIR / "examples" / "hello", destination,
                    ignore=shutil.ignore_patterns("build", "seafile-ignore.txt"))
    return destination


class Isolated:
    """One test's private world: a fresh root holding home, tool home, temporary directory and fakes."""

    def __init__(self, root):
        self.root = Path(root)
        self.env = isolation.isolated_environ(self.root)
        self.home = Path(self.env["HOME"])
        self.toolhome = Path(self.env["KUZO_HOME_DIR"])
        self.tmp = Path(self.env["TMPDIR"])
        self.bin = self.root / "bin"
        self.distro_json = Path(self.env["KUZO_DISTRO_JSON"])
        self.record_file = self.root / "record.jsonl"
        self.env["KUZO_RECORD_FILE"] = str(self.record_file)

    def merged_env(self, extra=None):
        """The environment with `extra` applied; a value of None removes the variable."""
        env = dict(self.env)
        for name, value in (extra or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = str(value)
        return env


@pytest.fixture
def isolated():
    root = tempfile.mkdtemp(prefix="kuzo-e2e-")
    try:
        yield Isolated(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


@pytest.fixture
def run_kuzo(isolated):
    """run_kuzo(*words, stdin=None, env=None, timeout=120, cwd=None, dont_upgrade=True) -> CompletedProcess.

    Runs build/kuzo without a shell in the isolated environment; standard input is closed unless given.
    """

    def run(*words, stdin=None, env=None, timeout=120, cwd=None, dont_upgrade=True):
        if not KUZO.exists():
            pytest.skip(f"{KUZO} is not built yet")
        argv = [str(KUZO)] + (["--dont-upgrade"] if dont_upgrade else []) + [str(w) for w in words]
        return subprocess.run(
            argv,
            input=stdin,
            stdin=subprocess.DEVNULL if stdin is None else None,
            capture_output=True,
            text=True,
            env=isolated.merged_env(env),
            cwd=str(cwd or isolated.root),
            timeout=timeout,
        )

    return run


class Standin:
    """A running serving stand-in: its port, its request log and a stop that waits for it."""

    def __init__(self, argv, env, log):
        self.log = log
        # Not the test's own stderr: a stand-in outliving a crashed test would hold CTest's pipe open.
        self.errors = log.with_name(log.name + ".stderr")
        with open(self.errors, "wb") as errors:
            self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=errors, text=True, env=env)
        line = self.process.stdout.readline()
        port = line.strip().removeprefix("PORT ")
        if not port.isdigit():
            self.stop()
            raise RuntimeError(f"stand-in {argv[0]} printed no port (first line {line!r})")
        self.port = int(port)
        self.url = f"http://127.0.0.1:{self.port}"

    def requests(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines() if line.strip()]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        if self.errors.exists():
            sys.stderr.write(self.errors.read_text(errors="replace"))
            self.errors.unlink()


@pytest.fixture
def standin(isolated):
    """standin(name, *args) starts tests/standins/<name> (or a path) with --log; stopped at teardown."""
    started = []

    def start(name, *args):
        program = Path(name) if os.sep in str(name) else STANDINS / name
        log = isolated.root / f"{program.name}.{len(started)}.log"
        s = Standin([str(program), "--log", str(log), *map(str, args)], isolated.env, log)
        started.append(s)
        return s

    yield start
    for s in started:
        s.stop()


class Recorded:
    """A recorder installed under one name; `calls()` lists what it recorded, oldest first."""

    def __init__(self, isolated, name):
        self.isolated = isolated
        self.name = name
        self.path = isolated.bin / name

    def calls(self):
        if not self.isolated.record_file.exists():
            return []
        records = (json.loads(line) for line in self.isolated.record_file.read_text().splitlines())
        return [r for r in records if r["name"] == self.name]


@pytest.fixture
def recorder(isolated):
    """recorder(name, stdout="", stderr="", status=0, env=(), stdin=False, flood=0) installs the program recorder
    as `name` first on PATH of the isolated environment."""

    def install(name, stdout="", stderr="", status=0, env=(), stdin=False, flood=0):
        link = isolated.bin / name
        if link.exists() or link.is_symlink():
            link.unlink()
        link.symlink_to(STANDINS / "recorder.py")
        config = {"stdout": stdout, "stderr": stderr, "status": status, "env": list(env), "stdin": stdin,
                  "flood": flood}
        (isolated.bin / f"{name}.recorder.json").write_text(json.dumps(config))
        return Recorded(isolated, name)

    return install


class Services:
    """The accounts and build services stand-in (tests/standins/services.py) of one test."""

    def __init__(self, process, state):
        self.process = process
        self.state = state
        self.root = process.url

    def scenario(self, **changes):
        """Merges the changes into DIR/scenario.json (objects key by key) and returns the whole file."""
        path = self.state / "scenario.json"
        current = json.loads(path.read_text()) if path.exists() else {}
        current = merged_scenario(current, changes)
        temporary = path.with_suffix(".tmp")
        temporary.write_text(json.dumps(current))
        os.replace(temporary, path)
        return current

    def requests(self, method=None, path=None):
        """The logged requests, oldest first, optionally only those of one method and path."""
        log = self.state / "requests.jsonl"
        if not log.exists():
            return []
        records = [json.loads(line) for line in log.read_text().splitlines() if line.strip()]
        return [r for r in records if (method is None or r["method"] == method) and (path is None or r["path"] == path)]


@pytest.fixture
def services(isolated, standin):
    """Starts the services stand-in and points `KUZO_ENDPOINT` of the isolated environment (and so of
    `run_kuzo`) at it."""
    state = isolated.root / "services"
    state.mkdir()
    service = Services(standin("services.py", "--state", state), state)
    isolated.env["KUZO_ENDPOINT"] = service.root
    return service


def note_skip(report):
    """Appends "<node id> | <reason>" to the file $KUZO_SKIP_LOG names, where CI checks skips against its list."""
    log = os.environ.get("KUZO_SKIP_LOG")
    if not log or not report.skipped or hasattr(report, "wasxfail"):
        return
    reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
    line = f"{report.nodeid} | {reason.removeprefix('Skipped: ')}".replace("\n", " ") + "\n"
    # One write in append mode: the pytest processes CTest runs side by side never cut each other's lines.
    fd = os.open(log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, line.encode())
    finally:
        os.close(fd)


def pytest_runtest_logreport(report):
    note_skip(report)


def pytest_collectreport(report):
    note_skip(report)


def living_in_session(session):
    """Pids of the processes of a session that have not ended (zombies count as ended)."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        state, _parent, _group, their_session = stat[stat.rindex(")") + 2:].split()[:4]
        if state not in "ZXx" and int(their_session) == session:
            found.append(int(entry.name))
    return found
