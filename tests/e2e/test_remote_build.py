"""Remote builds on a build node: the node side run directly, the client against fake ssh, and whole jobs on
this machine with the services stand-in and a real sshd on 127.0.0.1 as the node."""
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid
from pathlib import Path

import pytest

from conftest import BUILD_DIR, KUZO, STANDINS, copy_hello

sys.path.insert(0, str(STANDINS))
import isolation  # noqa: E402
import remote_sandbox  # noqa: E402
from services import merged  # noqa: E402

FAKE_SSH = STANDINS / "fake-ssh"
NS = "kuzo::cli::remote_procedure::"


def entry(kind, env=None, **fields):
    return {"command_": {"struct": NS + kind, **fields}, "env": env or {}}


def encoded(*entries):
    return base64.b64encode(json.dumps(list(entries), separators=(",", ":")).encode()).decode()


# The node side, run directly ----------------------------------------------------------------------------


def test_node_runs_procedures_until_one_fails(run_kuzo, isolated, tmp_path):
    text = encoded(entry("create_synchro_marker_t", proj_dir=str(tmp_path), target="t", content="A"),
                   entry("run_internal_t", cwd=str(tmp_path), args=["run", "exit 2"]),
                   entry("create_synchro_marker_t", proj_dir=str(tmp_path), target="t", content="B"))
    # A stale upgrade check: the nested run (without --dont-upgrade) must not check again.
    stamp = isolation.seed_upgrade_check(isolated.tmp, time.time() - 3 * 86400)
    before = stamp.read_text()
    result = run_kuzo("remote_procedure", text)
    assert result.returncode == 2, result.stdout + result.stderr
    assert (tmp_path / "build" / "remote" / "t" / ".synchro").read_text() == "A"
    assert stamp.read_text() == before


def test_build_without_a_directory_is_refused(run_kuzo):
    result = run_kuzo("build")
    assert result.returncode == 1
    assert "Please provide the directory you want to build, e.g. `kuzo build .`  \n" in result.stdout


def eventually(condition, seconds=60):
    """Polls condition until it holds or the generous cap has passed; its last value."""
    deadline = time.monotonic() + seconds
    while not (held := condition()) and time.monotonic() < deadline:
        time.sleep(0.1)
    return held


def dummy(command_line):
    process = subprocess.Popen(["bash", "-c", f"exec -a '{command_line}' sleep 600"], start_new_session=True)
    assert eventually(lambda: Path(f"/proc/{process.pid}/cmdline").read_bytes().startswith(command_line.encode()))
    return process


def test_cancel_stops_only_the_procedure_named_and_never_itself(isolated, tmp_path):
    # A name no other process on the machine runs under; the canceller runs under it too.
    program = f"kuzo-dummy-{uuid.uuid4().hex[:8]}"
    (tmp_path / program).symlink_to(KUZO)
    target = dummy(f"{program} --dont-upgrade remote_procedure W3s+i/0=")
    other = dummy(f"{program} --dont-upgrade run W3s+i/0=")
    fresh = None

    def cancel(text):
        word = encoded(entry("cancel_remote_procedure_t", kuzo_binary=program, encoded_remote_procedure=text))
        return subprocess.run([str(tmp_path / program), "--dont-upgrade", "remote_procedure", word],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, env=isolated.env, timeout=60)

    try:
        result = cancel("W3s+i/0=")
        assert result.returncode == 0, result.stdout + result.stderr
        assert target.wait(timeout=60) == -signal.SIGTERM
        assert other.poll() is None
        fresh = dummy(f"{program} remote_procedure anything")
        result = cancel("")
        assert result.returncode == 0, result.stdout + result.stderr
        assert fresh.wait(timeout=60) == -signal.SIGTERM
    finally:
        for process in (target, other, fresh):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()


# Whole jobs ---------------------------------------------------------------------------------------------


class Sandbox:
    def __init__(self, root):
        self.root = Path(root).resolve()
        self.variables, self.unset = remote_sandbox.start(self.root)
        self.toolhome = Path(self.variables["KUZO_HOME_DIR"])
        self.project = self.root / "p"

    def env(self, extra=None):
        env = dict(os.environ)
        for name in self.unset:
            env.pop(name, None)
        env.update(self.variables)
        for name, value in (extra or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = str(value)
        return env

    def fake_ssh(self, rules=()):
        """Node commands through the fake ssh, which runs them here with the node's environment."""
        (self.root / "rules.json").write_text(json.dumps(list(rules)))
        return {"PATH": f"{FAKE_SSH}{os.pathsep}{self.variables['PATH']}",
                "KUZO_FAKE_NODE_ENV": self.root / "node" / "env.json",
                "KUZO_FAKE_SSH_RULES": self.root / "rules.json",
                "KUZO_FAKE_NODE_ROOT": self.root / "fake-node",
                "KUZO_RECORD_FILE": self.root / "record.jsonl"}

    def kuzo(self, *words, env=None, cwd=None, timeout=300, program=None):
        argv = [program or str(KUZO), "--dont-upgrade", *map(str, words)]
        return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=self.env(env),
                              cwd=str(cwd or self.root), timeout=timeout)

    def scenario(self, **changes):
        path = self.root / "services" / "scenario.json"
        path.write_text(json.dumps(merged(json.loads(path.read_text()), changes)))

    def daemons(self):
        """Fake synchronisation daemons of this sandbox still running."""
        found = []
        for pid in remote_sandbox.own_processes(self.root):
            try:
                if b"seaf-daemon" in Path(f"/proc/{pid}/cmdline").read_bytes():
                    found.append(pid)
            except OSError:  # ended meanwhile
                pass
        return found

    def daemons_left(self):
        """The daemons still running once a stopped one has had ample time to end: stopping only signals it."""
        eventually(lambda: not self.daemons())
        return self.daemons()


@pytest.fixture
def sandbox():
    if not Path(remote_sandbox.sshd_node.SSHD).exists() or not KUZO.exists():
        pytest.skip("needs /usr/sbin/sshd and a built kuzo")
    root = tempfile.mkdtemp(prefix="kuzo-remote-")
    box = Sandbox(root)
    copy_hello(box.project)
    try:
        yield box
    finally:
        remote_sandbox.stop(root)
        shutil.rmtree(root, ignore_errors=True)


def test_project_builds_on_a_node_over_ssh_and_the_node_status_comes_back(sandbox):
    result = sandbox.kuzo("build", sandbox.project, "-t", "linux-cxx17")
    out = result.stdout + result.stderr
    assert result.returncode == 0, out
    assert "[sync init] Restored kuzo vault and credentials" in out
    assert " ready." in out
    built = sandbox.project / "build" / "remote" / "linux-cxx17" / "bin"
    assert any(p.is_file() and os.access(p, os.X_OK) for p in built.rglob("*")), out

    key = sandbox.toolhome / ".ssh" / "id_rsa_linux"
    derived = subprocess.run(["ssh-keygen", "-y", "-f", str(key)], capture_output=True, text=True, check=True)
    assert derived.stdout.split()[:2] == (key.parent / "id_rsa_linux.pub").read_text().split()[:2]
    assert oct(key.stat().st_mode & 0o777) == "0o600"

    source = next(sandbox.project.rglob("*.cpp"))
    source.write_text(source.read_text() + "\nthis is not C++\n")
    result = sandbox.kuzo("build", sandbox.project, "-t", "linux-cxx17")
    assert result.returncode == 1, result.stdout + result.stderr
    assert "error" in result.stdout + result.stderr

    result = sandbox.kuzo(".run", "exit 3", cwd=sandbox.project)
    assert result.returncode == 3, result.stdout + result.stderr


def test_the_users_input_reaches_the_node_command_and_a_command_reading_none_waits_for_none(sandbox):
    def run_with(words, **stdin):
        return subprocess.run([str(KUZO), "--dont-upgrade", ".run", *words], capture_output=True, text=True,
                              env=sandbox.env(), cwd=str(sandbox.project), timeout=300, **stdin)

    piped = run_with(["echo START; cat; echo END"], input="line\n")
    assert piped.returncode == 0, piped.stdout + piped.stderr
    assert "START\nline\nEND\n" in piped.stdout

    ended_read, ended_write = os.pipe()
    os.close(ended_write)
    silent_read, silent_write = os.pipe()  # held open: its end never comes
    try:
        for name, stdin in [("/dev/null", {"stdin": subprocess.DEVNULL}),
                            ("a closed pipe", {"stdin": ended_read}),
                            ("a pipe nobody writes to", {"stdin": silent_read}),
                            ("no standard input", {"stdin": None, "preexec_fn": lambda: os.close(0)})]:
            result = run_with(["exit 6"], **stdin)
            assert result.returncode == 6, name + ":\n" + result.stdout + result.stderr
    finally:
        for fd in (ended_read, silent_read, silent_write):
            os.close(fd)


def test_sync_build_waits_for_the_marker_and_returns_the_node_status(sandbox):
    result = sandbox.kuzo("--sync-build", ".run", "exit 2", cwd=sandbox.project)
    assert result.returncode == 2, result.stdout + result.stderr
    assert "Syncing any changes" in result.stdout
    assert "did not come back" not in result.stdout
    assert (sandbox.project / "build" / "remote" / "wasm-cxx17" / ".synchro").exists()
    assert sandbox.daemons_left() == []


def test_a_service_error_ends_the_set_up(sandbox):
    sandbox.scenario(overrides=[{"method": "POST", "path": "/api/build/build_environment/start", "status": 500,
                                 "reason": "Internal Server Error", "body": "no nodes left"}])
    result = sandbox.kuzo(".run", "true", cwd=sandbox.project)
    out = result.stdout
    assert result.returncode == 1, out + result.stderr
    endpoint = sandbox.variables["KUZO_ENDPOINT"] + "/api/build"
    assert f"api error against : {endpoint} - error calling start: " in out
    assert "kuzonet remote env error" in out
    assert "Failure during the setup of your remote job. Exiting." in out
    assert "Dynamic exception type" not in out and "Something went wrong" not in out, out
    assert sandbox.daemons_left() == []


def test_an_unreachable_node_is_retried_then_localisation_fails(sandbox):
    env = sandbox.fake_ssh([{"kind": "sync_t", "status": 255, "times": 2}, {"kind": "localizedir_t", "status": 255}])
    result = sandbox.kuzo(".run", "true", cwd=sandbox.project, env=env)
    out = result.stdout
    assert result.returncode == 1, out + result.stderr
    calls = [c for c in map(json.loads, (sandbox.root / "record.jsonl").read_text().splitlines()) if c["name"] == "ssh"]
    assert [c["kinds"] for c in calls][:3] == [["sync_t"]] * 3
    # The attempts are shown at -v only; the one line that ends the command says what failed and why.
    assert "Waiting for node to be reachable" not in out
    errors = [line for line in out.splitlines() if "[err]" in line]
    assert len(errors) == 1 and errors[0] == out.rstrip().splitlines()[-1], out
    assert errors[0].endswith(f"[err] Impossible to localize the working directory {sandbox.project} on the remote "
                              "build: the node answered with the status 255"), errors


def test_a_join_procedure_that_fails_ends_the_set_up_at_once(sandbox):
    env = sandbox.fake_ssh([{"kind": "sync_t", "status": 1, "output": "no storage here\n"}])
    result = sandbox.kuzo(".run", "true", cwd=sandbox.project, env=env, timeout=60)
    out = result.stdout
    assert result.returncode == 1, out + result.stderr
    named = [line for line in out.splitlines() if "ended with the status 1" in line]
    assert len(named) == 1, out
    # One line of cause, then the one that ends the command.
    errors = [line for line in out.splitlines() if "[err]" in line]
    assert errors == [named[0], out.rstrip().splitlines()[-1]], errors
    assert "The build node 127.0.0.1:" in named[0] and "could not join the project's library" in named[0]
    assert "no storage here\n" in out.split(named[0])[0]  # shown as it came, before the error
    assert " ready." not in out
    assert "Waiting for node to be reachable" not in out
    assert "Failure during the setup of your remote job. Exiting." in out
    assert "Dynamic exception type" not in out and "Something went wrong" not in out, out
    calls = [c for c in map(json.loads, (sandbox.root / "record.jsonl").read_text().splitlines()) if c["name"] == "ssh"]
    assert [c["kinds"] for c in calls] == [["sync_t"]]  # one attempt, and no command sent to the node after it
    assert sandbox.daemons_left() == []


def test_a_marker_that_never_comes_back_is_reported(sandbox):
    env = sandbox.fake_ssh([{"kind": "create_synchro_marker_t", "status": 0}])
    result = sandbox.kuzo("--sync-build", ".run", "exit 4", cwd=sandbox.project, env=env)
    assert result.returncode == 4, result.stdout + result.stderr
    assert "The build tree did not come back from the build node." in result.stdout
    node_syncs = [c for c in map(json.loads, (sandbox.root / "record.jsonl").read_text().splitlines())
                  if c["name"] == "ssh" and c["kinds"] == ["sync_t"]]
    assert len(node_syncs) == 1 + 1 + 15  # the join, the first sync back, one per round


def test_a_program_started_from_path_replaces_the_nodes_program(sandbox, tmp_path):
    tree = tmp_path / "sources"
    tree.mkdir()
    env = sandbox.fake_ssh()
    env["FORCE_REMOTE_KUZO"] = tree
    env["PATH"] = f"{BUILD_DIR}{os.pathsep}{env['PATH']}"
    result = sandbox.kuzo("-t", "linux-cxx17", ".run", "exit 5", cwd=sandbox.project, env=env, program="kuzo")
    assert result.returncode == 5, result.stdout + result.stderr
    uploaded = list((sandbox.root / "fake-node" / "usr" / "local" / "bin").iterdir())
    assert len(uploaded) == 1 and uploaded[0].read_bytes() == KUZO.read_bytes()


def test_a_live_session_ended_by_an_interrupt_cancels_the_node(sandbox):
    process = subprocess.Popen([str(KUZO), "--dont-upgrade", "build", str(sandbox.project), "-t", "linux-cxx17",
                                "-m"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, env=sandbox.env(), cwd=str(sandbox.root), start_new_session=True)
    session = None
    deadline = time.time() + 240
    while time.time() < deadline and process.poll() is None and session is None:
        time.sleep(0.5)
        session = next((pid for pid in node_procedures(sandbox.root) if live_run(sandbox.root, pid)), None)
    if session is None:
        out = process.communicate(timeout=60)[0]
        pytest.fail("no live session started on the node:\n" + out)
    time.sleep(0.5)
    if process.poll() is not None:
        out = process.communicate()[0]
        pytest.fail("the live session ended by itself:\n" + out)
    os.killpg(process.pid, signal.SIGINT)
    out = process.communicate(timeout=120)[0]
    assert process.returncode == 0, out
    assert "terminate called" not in out
    eventually(lambda: not Path(f"/proc/{session}").exists())
    assert not Path(f"/proc/{session}").exists(), out + Path(f"/proc/{session}/stat").read_text() + \
        Path(f"/proc/{session}/wchan").read_text()
    assert sandbox.daemons_left() == []


def node_procedures(root):
    """The node programs of this sandbox: their tool home is the sandbox node's."""
    node_home = f"KUZO_HOME_DIR={root / 'node' / 'toolhome'}".encode()
    found = []
    for entry_ in Path("/proc").iterdir():
        if entry_.name.isdigit():
            try:
                if b"remote_procedure" in (entry_ / "cmdline").read_bytes() and \
                        node_home in (entry_ / "environ").read_bytes().split(b"\0"):
                    found.append(int(entry_.name))
            except OSError:
                pass
    return found


def live_run(root, pid):
    """True for a node program whose procedure list starts a live synchronisation. The list came on the program's
    standard input: the node records it in its tool home while it runs."""
    try:
        record = (root / "node" / "toolhome" / ".remote_procedures" / str(pid)).read_text()
        text = record.split("\n", 1)[1]
        kinds = [e["command_"]["struct"] for e in json.loads(base64.b64decode(text + "=" * (-len(text) % 4)))]
        return NS + "sync_for_livebuild_start_t" in kinds
    except (OSError, ValueError, IndexError, KeyError):
        return False
