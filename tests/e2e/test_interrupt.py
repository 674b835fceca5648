"""Interrupts: the first SIGINT, SIGTERM, SIGHUP or SIGQUIT cleans up and fails the command with 128 + its number
(Ctrl-C ending a live session ends it with 0), a later one ends with 1 even while a cleanup hangs. The probe runs
kuzo's main body with guards registered from its arguments. The orphans kuzo adopts are collected as they end."""
import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import BUILD_DIR, KUZO, copy_hello, living_in_session
from fake_toolchain import fake_distribution

PROBE = BUILD_DIR / "tests" / "app" / "interrupt_probe"
ABORTED = "\r\x1b[K\u2699\ufe0f Aborted by user\n"
FORCED = "\r\x1b[K\u274c Forcefully exiting....\n"
BOUND = 60  # hang detector, not a speed check


class Running:
    """A program in its own process group, killed with its group at teardown."""

    def __init__(self, argv, env, cwd=None):
        # Bytes, decoded here: text mode would turn the carriage returns into line breaks.
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        env=env, cwd=cwd, start_new_session=True)
        self.out = ""

    def read_line(self):
        line = self.process.stdout.readline().decode()
        self.out += line
        return line

    def signal(self, number):
        self.process.send_signal(number)

    def finish(self):
        status = self.process.wait(timeout=BOUND)
        # Children are left running on purpose; they would hold the output pipe open.
        self.kill_group()
        self.out += self.process.stdout.read().decode()
        return status

    def kill_group(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


@pytest.fixture
def start(isolated):
    started = []

    def run(argv, cwd=None):
        if not PROBE.exists() or not KUZO.exists():
            pytest.skip("the probe or kuzo is not built yet")
        r = Running([str(a) for a in argv], isolated.env, cwd)
        started.append(r)
        return r

    yield run
    for r in started:
        r.kill_group()
        r.process.stdout.close()


# A script reading the status must not take an interrupted command for one that succeeded; only a live session
# ends normally on Ctrl-C, and a SIGTERM (a time limit, a shutdown) fails it too.
@pytest.mark.parametrize("words, number, status", [
    ([], signal.SIGINT, 130),
    ([], signal.SIGTERM, 143),
    (["session"], signal.SIGINT, 0),
    (["session"], signal.SIGTERM, 143),
])
def test_first_interrupt_cleans_up_and_ends_with_the_signal_status(isolated, start, words, number, status):
    cleaned, terminated = isolated.root / "cleaned", isolated.root / "terminated"
    probe = start([PROBE, *words, "guard", cleaned, terminated])
    assert probe.read_line() == "ready\n"
    probe.signal(number)
    assert probe.finish() == status
    assert probe.out == "ready\n" + ABORTED
    assert cleaned.read_text() == "cleaned"
    assert not terminated.exists()


def test_a_failing_cleanup_is_still_told_after_the_abort_line(isolated, start):
    probe = start([PROBE, "guard", "throw", isolated.root / "terminated"])
    assert probe.read_line() == "ready\n"
    probe.signal(signal.SIGINT)
    assert probe.finish() == 130
    assert probe.out.startswith("ready\n" + ABORTED +
                                "\u25cf [err] Execution scope exit guard cleaner failed: <probe>\n"), probe.out
    assert "cleanup failure" in probe.out


def test_second_interrupt_ends_a_hung_cleanup_with_1(isolated, start):
    terminated = isolated.root / "terminated"
    probe = start([PROBE, "guard", "hang", terminated])
    assert probe.read_line() == "ready\n"
    probe.signal(signal.SIGINT)
    assert probe.read_line() == ABORTED  # the cleanup now hangs
    probe.signal(signal.SIGINT)
    assert probe.finish() == 1
    assert probe.out == "ready\n" + ABORTED + FORCED
    assert terminated.read_text() == "terminated"


@pytest.mark.parametrize("words, status, text", [
    (["return", "3"], 3, ""),
    (["return", "-1"], 255, ""),
    (["throw"], 1, "std::exception::what: probe failure\n"),
])
def test_dispatcher_result_is_the_exit_status(start, words, status, text):
    probe = start([PROBE, *words])
    assert probe.finish() == status
    assert text in probe.out


def test_own_path_is_the_real_executable_even_through_path(isolated, start):
    shutil.copy(PROBE, isolated.bin / "probe-copy")
    elsewhere = isolated.root / "elsewhere"
    elsewhere.mkdir()
    probe = start(["probe-copy", "binary"], cwd=elsewhere)
    assert probe.read_line() == f"{isolated.bin / 'probe-copy'}\n"


def test_kuzo_run_ends_with_143_on_sigterm(isolated, start):
    kuzo = start([KUZO, "--dont-upgrade", "run", "echo started; sleep 30"])
    assert kuzo.read_line() == "started\n"
    kuzo.signal(signal.SIGTERM)
    assert kuzo.finish() == 143
    assert kuzo.out == "started\n" + ABORTED


def test_a_hang_up_or_quit_kuzo_was_started_to_ignore_stays_ignored(isolated, start):
    # As under nohup, or as a background job of a shell: the later SIGTERM is what ends it. Both pending at once,
    # the hang-up and the quit would come first.
    def ignore():
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
        signal.signal(signal.SIGQUIT, signal.SIG_IGN)

    kuzo = subprocess.Popen([str(KUZO), "--dont-upgrade", "run", "echo started; exec sleep 30"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=isolated.env,
                            start_new_session=True, preexec_fn=ignore)
    try:
        assert kuzo.stdout.readline() == b"started\n"
        for number in (signal.SIGHUP, signal.SIGQUIT, signal.SIGTERM):
            kuzo.send_signal(number)
        assert kuzo.wait(timeout=BOUND) == 143
    finally:
        try:
            os.killpg(kuzo.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        kuzo.wait()
        kuzo.stdout.close()


def test_ctrl_c_to_the_group_ends_with_130_though_the_child_dies_first(isolated, start):
    # Ctrl-C reaches kuzo and its child at once; the command may see its child die before kuzo's own
    # handler runs. Repeated, since the order changes from run to run.
    for _ in range(10):
        kuzo = start([KUZO, "--dont-upgrade", "run", "echo started; exec sleep 30"])
        assert kuzo.read_line() == "started\n"
        os.killpg(kuzo.process.pid, signal.SIGINT)
        assert kuzo.finish() == 130, kuzo.out
        assert kuzo.out == "started\n" + ABORTED


# 2 is make's and grep's failure, the others what a shell returns for a child it saw die of a signal: kuzo, sent
# no signal, has none to wait for. Its wait for a handler to note one sleeps a millisecond at a time; counted
# under strace rather than timed, which a busy machine would upset.
@pytest.mark.skipif(shutil.which("strace") is None, reason="needs strace to count the waits")
@pytest.mark.parametrize("status", [2, 15, 130, 143])
def test_a_failure_with_a_signal_like_status_waits_for_no_interrupt(isolated, status):
    if not KUZO.exists():
        pytest.skip("kuzo is not built yet")
    trace = isolated.root / "trace"
    result = subprocess.run(["strace", "-f", "-qq", "-e", "trace=clock_nanosleep,nanosleep", "-o", str(trace),
                             str(KUZO), "--dont-upgrade", "run", f"exit {status}"],
                            stdin=subprocess.DEVNULL, capture_output=True, env=isolated.env, timeout=BOUND)
    assert result.returncode == status, result.stdout + result.stderr
    waits = sum("tv_nsec=1000000}" in line for line in trace.read_text().splitlines())
    # A failure waits 50 ms for a handler already running; 2 s would be some 2000 such sleeps.
    assert waits <= 60, waits


def parent_of(pid):
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    return int(stat[stat.rindex(")") + 2:].split()[1])


def test_orphans_are_collected_as_they_end_and_statuses_stay_their_owners(isolated, start):
    orphan_file, stop = isolated.root / "orphan", isolated.root / "stop"
    # The shell's background sleep outlives the shell, so kuzo adopts it; it ends while the command still runs.
    kuzo = start([KUZO, "--dont-upgrade", "run",
                  f"sh -c 'sleep 3 & echo $! > {orphan_file}'; echo started; "
                  f"while [ ! -e {stop} ]; do sleep 0.05; done; exit 7"])
    assert kuzo.read_line() == "started\n"
    orphan = int(orphan_file.read_text())
    assert parent_of(orphan) == kuzo.process.pid
    deadline = time.monotonic() + BOUND
    while parent_of(orphan) is not None and time.monotonic() < deadline:
        time.sleep(0.05)
    assert parent_of(orphan) is None, Path(f"/proc/{orphan}/stat").read_text()  # not left a zombie
    assert kuzo.process.poll() is None
    stop.touch()
    assert kuzo.finish() == 7


def alive(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().split(") ")[-1][0] not in "ZXx"
    except OSError:
        return False


def group_exists(group):
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False


# cmake and ctest in one: the step named by $KUZO_TEST_HANG (configure, compile or test) never ends and starts a
# helper that ignores SIGTERM, so it outlives the step as an orphan; every other step succeeds. The step writes
# "<its pid> <helper pid>" to $KUZO_TEST_PIDS once both run.
HANGING_TOOL = """#!/bin/bash
case "$(basename "$0"):$1" in
  cmake:--build) step=compile ;;
  cmake:*) step=configure ;;
  ctest:--show-only=json-v1) echo '{"tests": [{"name": "t"}]}'; exit 0 ;;
  ctest:*) step=test ;;
esac
[ "$step" = "$KUZO_TEST_HANG" ] || exit 0
(trap '' TERM; exec sleep 30) &
echo "$$ $!" > "$KUZO_TEST_PIDS"
wait
"""


def start_hanging_build(isolated, pids_file, step, *words):
    isolated.env["KUZO_DISTRO_JSON"] = str(fake_distribution(isolated.root / "kit", {"linux-cxx17": "Ninja"}))
    isolated.env["KUZO_TEST_PIDS"] = str(pids_file)
    isolated.env["KUZO_TEST_HANG"] = step
    for name in ("cmake", "ctest"):
        tool = isolated.bin / name
        tool.write_text(HANGING_TOOL)
        tool.chmod(0o755)
    copy_hello(isolated.root / "p")
    return [KUZO, "--dont-upgrade", "--distro-install", "all", "-t", "linux-cxx17", *words, isolated.root / "p"]


# (what runs when the signal comes, extra words, the signal, whether it goes to the whole group as Ctrl-C in a
# terminal sends it or to kuzo alone as a time limit does, the exit status)
@pytest.mark.parametrize("during, words, number, to_group, status", [
    ("run", [], signal.SIGTERM, False, 143),
    ("configure", [], signal.SIGTERM, False, 143),
    ("compile", [], signal.SIGINT, True, 130),
    ("test", ["--test", "all"], signal.SIGTERM, False, 143),
    ("compile", ["-m"], signal.SIGINT, True, 0),
    ("compile", ["-m"], signal.SIGTERM, False, 143),
    ("compile", [], signal.SIGHUP, False, 129),
    ("compile", [], signal.SIGQUIT, False, 131),
], ids=["run", "configure", "compile", "test", "live-ctrl-c", "live-sigterm", "hang-up", "quit"])
def test_an_interrupt_ends_the_programs_kuzo_started(isolated, start, during, words, number, to_group, status):
    pids_file = isolated.root / "pids"
    if during == "run":
        argv = [KUZO, "--dont-upgrade", "run", f"echo $$ > {pids_file}; exec sleep 30"]
    else:
        argv = start_hanging_build(isolated, pids_file, during, *words)
    kuzo = start(argv)
    deadline = time.monotonic() + BOUND
    while not (pids_file.exists() and pids_file.read_text().endswith("\n")) and time.monotonic() < deadline:
        time.sleep(0.05)
    started = [int(pid) for pid in pids_file.read_text().split()]
    assert all(alive(pid) for pid in started)

    if to_group:
        os.killpg(kuzo.process.pid, number)
    else:
        kuzo.signal(number)  # its children are not signalled by anyone else
    assert kuzo.process.wait(timeout=BOUND) == status
    session = kuzo.process.pid
    deadline = time.monotonic() + 3
    while (living_in_session(session) or group_exists(session) or any(map(alive, started))) \
            and time.monotonic() < deadline:
        time.sleep(0.05)
    assert living_in_session(session) == []
    assert not group_exists(session)
    assert [pid for pid in started if alive(pid)] == []
    # What the command would say about its programs ending stays unsaid.
    kuzo.out += kuzo.process.stdout.read().decode()
    assert kuzo.out.endswith(ABORTED)
