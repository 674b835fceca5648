"""A project with one GitHub dependency, built by the real kuzo, and the means to stop one of its builds at a chosen
point: a gate where the dependency's compile or configure waits until the test ends it."""
import json
import os
import select
import shutil
import signal
import stat
import subprocess
from pathlib import Path

from conftest import BUILD_DIR, KUZO, living_in_session

TARGET = "linux-cxx17"
COMMITS = {"1.0": "1" * 40, "2.0": "2" * 40, "bad": "3" * 40}
BOUND = 600  # hang detector, not a speed check

HEADER = "#pragma once\n#include <string>\nnamespace gdep {\nstd::string greeting();\n}\n"
# Included by the dependency's toolchain at each configure: waits at the gate when it is armed for a configure.
CONFIGURE_GATE = 'if(EXISTS "$ENV{KZ_GATE}/configure")\n  execute_process(COMMAND "$ENV{KZ_GATE}/wait")\nendif()\n'
# The compiler of every build: waits at the gate, when it is armed for a compile, in place of compiling a source of
# a downloaded dependency.
COMPILER = """#!/bin/sh
if [ -e "$KZ_GATE/compile" ]; then
  for word in "$@"; do
    case "$word" in */gh/*.cpp) exec "$KZ_GATE/wait" ;; esac
  done
fi
exec /usr/bin/{name} "$@"
"""
# Tells the test the gate is reached, then waits until it is ended.
WAIT = '#!/bin/sh\necho reached > "$KZ_GATE/reached"\nexec sleep 3600\n'
MAIN = """#include <iostream>
#include "gdep/gdep.hpp"
#ifndef FLAVOR
#define FLAVOR "none"
#endif
int main() { std::cout << gdep::greeting() << " flavor " << FLAVOR << std::endl; }
"""
EXTRA = "int extra() { return 1; }\n"


def write(path, text, mode=None):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    if mode:
        path.chmod(mode)
    return path


def github_fixture(root):
    """gdep at 1.0 and 2.0, and at "bad", which does not compile."""
    for ref, greeting in (("1.0", '"gdep 1.0"'), ("2.0", '"gdep 2.0"'), ("bad", "no such thing")):
        tree = root / "trees" / ref
        write(tree / "include" / "gdep" / "gdep.hpp", HEADER)
        write(tree / "src" / "gdep.cpp",
              '#include "gdep/gdep.hpp"\nnamespace gdep {\nstd::string greeting() { return %s; }\n}\n' % greeting)
        write(tree / ".kuzo" / "opts", CONFIGURE_GATE)
    write(root / "github.json", json.dumps({"repos": {"acme/gdep": {
        "default_branch": "main",
        "refs": {f"tags/{ref}": commit for ref, commit in COMMITS.items()},
        "commits": {commit: f"trees/{ref}" for ref, commit in COMMITS.items()}}}}))
    return root


class Scene:
    """The project, its environment, and the gate."""

    def __init__(self, isolated, run_kuzo, github_url):
        self.isolated = isolated
        self.run_kuzo = run_kuzo
        self.root = isolated.root
        self.app = self.root / "app"
        self.gate = self.root / "gate"
        self.gate.mkdir()
        self.started = []
        self.reached = None
        write(self.gate / "wait", WAIT, 0o755)
        wrappers = self.root / "compilers"
        for name in ("cc", "c++", "gcc", "g++"):
            write(wrappers / name, COMPILER.replace("{name}", name), 0o755)
        self.env = {"KUZO_DISTRO_MODE": "all", "KUZO_DISTRO_JSON": BUILD_DIR / "distribution" / "distro.json",
                    "KUZO_GITHUB_API_ROOT": github_url, "KUZO_GITHUB_ROOT": github_url, "KZ_GATE": self.gate,
                    "PATH": f"{wrappers}:{isolated.env['PATH']}"}
        write(self.app / "src" / "main.cpp", MAIN)
        write(self.app / "src" / "extra.cpp", EXTRA)
        write(self.app / ".kuzo" / "opts", "if(DEFINED KZ_FLAVOR)\n  add_compile_definitions(FLAVOR=${KZ_FLAVOR})\n"
                                           "endif()\n")
        self.deps("1.0")

    def deps(self, ref):
        """gdep at `ref`, or no dependency for None."""
        write(self.app / ".kuzo" / "deps", json.dumps({"acme/gdep": {"@": ref}} if ref else {}))

    def argv(self, words, app=None):
        return [str(KUZO), "--dont-upgrade", "-t", TARGET, str(app or self.app), *map(str, words)]

    def build(self, *words, env=None, app=None):
        """The status and output of one build."""
        result = self.run_kuzo("-t", TARGET, app or self.app, *words, env={**self.env, **(env or {})},
                               timeout=BOUND)
        return result.returncode, result.stdout + result.stderr

    def start(self, *words, env=None, before=()):
        """A build in its own session, its output in a file; `before` are the words of a program it runs under."""
        self.output = open(self.root / "stopped.out", "wb")
        self.started.append(subprocess.Popen([*map(str, before), *self.argv(words)], stdin=subprocess.DEVNULL,
                                stdout=self.output, stderr=subprocess.STDOUT, start_new_session=True,
                                env=self.isolated.merged_env({**self.env, **(env or {})})))
        return self.started[-1]

    def arm(self, step):
        """Makes the next `step` ("compile" or "configure") of the dependency wait at the gate."""
        reached = self.gate / "reached"
        os.mkfifo(reached)
        # Read and write, so that the waiting program's write never blocks and no end of file comes before it.
        self.reached = os.open(reached, os.O_RDWR | os.O_NONBLOCK)
        write(self.gate / step, "")

    def wait_at_gate(self, process):
        """Returns once the build waits at the gate; fails when it ends first."""
        for _ in range(BOUND):
            if select.select([self.reached], [], [], 1)[0]:
                return
            assert process.poll() is None, "the build ended before the gate: " + self.stopped_output()
        raise AssertionError("the gate was never reached")

    def stop(self, process, number):
        """Sends the signal to the build's whole session, as Ctrl-C or a job's end does; its status."""
        os.killpg(process.pid, number)
        status = process.wait(timeout=BOUND)
        self.end(process)
        return status

    def end(self, process):
        # The whole session: a build tool puts each command in a process group of its own, and a kuzo killed
        # outright leaves them running.
        for _ in range(100):
            living = living_in_session(process.pid)
            if not living:
                break
            for pid in living:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            if process.returncode is None:
                process.wait(timeout=BOUND)
        process.wait(timeout=BOUND)
        self.output.close()

    def disarm(self):
        for name in ("compile", "configure", "reached"):
            (self.gate / name).unlink(missing_ok=True)
        if self.reached is not None:
            os.close(self.reached)
            self.reached = None

    def close(self):
        for process in self.started:
            if process.returncode is None:
                self.end(process)
        self.disarm()

    def stopped_output(self):
        return (self.root / "stopped.out").read_text(errors="replace")

    def program_prints(self, app=None):
        bin_dir = (app or self.app) / "build" / TARGET / "bin"
        programs = [p for p in bin_dir.rglob("*") if p.is_file() and "CMakeFiles" not in p.parts
                    and p.stat().st_mode & stat.S_IXUSR and p.suffix not in (".so", ".a", ".sh")]
        assert len(programs) == 1, programs
        return subprocess.run([str(programs[0])], capture_output=True, text=True, timeout=30).stdout

    def from_nothing(self, *words):
        """What the program of a copy of the project, built without its build folder, prints."""
        copy = self.root / "copy"
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(self.app, copy, symlinks=True, ignore=shutil.ignore_patterns("build"))
        status, out = self.build(*words, app=copy)
        assert status == 0, out
        return self.program_prints(copy)

    def leftovers(self):
        """kuzo's temporary files in the build folder and in the dependency's sources (its recipe is made there)."""
        return sorted(str(p.relative_to(self.root)) for folder in (self.app / "build", self.isolated.toolhome)
                      for p in folder.rglob(".kuzo-tmp.*"))


def strace_killing(syscalls, paths=(), when="1"):
    """The words that run a program under strace, killing it at the `when`-th of `syscalls` (on `paths` only, when
    given) made by kuzo itself: the programs kuzo starts are let go as they start."""
    words = ["strace", "-f", "-b", "execve", "-qq", "-o", os.environ.get("KZ_STRACE_LOG", "/dev/null")]
    for path in paths:
        words += ["-P", str(path)]
    return words + ["-e", f"trace={syscalls}", "-e", f"inject={syscalls}:signal=KILL:when={when}"]
