#!/usr/bin/python3
"""Rebuilds of generated projects of 1,000, 10,000 and 100,000 sources, each against `cmake --build` of the same
built tree by hand (the step kuzo runs), interleaved, medians:
  - no-op: nothing changed since the last build;
  - body edited: one .cpp rewritten inside its function body;
  - header edited: one header rewritten, its includes as they were.
Each edit is made again, alternating between two texts, right before each side's build, so that both compile the
one file it touches and link. The no-op follows an untimed build, so that the file edited last is old enough to be
trusted to the scan cache (a file changed within two seconds of a scan is read again by the next one).
Beside the wall figures, the instructions of kuzo's own process on each kind of build (callgrind, when valgrind is
installed; children such as cmake are not counted): a figure a busy machine does not move. With KUZO_BENCH_REFERENCE
naming another kuzo (an earlier version), the instructions of its no-op on the same tree are counted beside: it
builds the tree once untimed first, as its caches are its own. And scans of the 1,000 and 10,000 sources without a
scan cache against `md5sum` of the same files: a first scan from nothing (no build folder, no scratch repository)
and a warm one (the build folder and scratch repository made); then the first scan of 100,000 files in 5,000
folders that share ten header names against the same tree with unique names.
Targets: no-op at most 1.3 times `cmake --build` at 1,000 and 10,000 sources and 1.5 times at 100,000 (on a quiet
machine: the load is printed), a body edit at most 1.2 times at 10,000 and 100,000 sources, first scan from nothing
at most 1.2 times md5sum at 10,000, at most 45 million instructions on the no-op of 1,000 sources and no more than
the reference's at any size, the shared names at most 1.5 times the unique ones.
Usage: noop_build.py [path/to/kuzo] [runs] [path/to/first_scan_bench]
KUZO_BENCH_SIZES (say "1000,10000") measures only those sizes. With KUZO_BENCH_WORK set to a directory, the built
projects are kept there and reused by the next run: the first build of 100,000 sources compiles 50,000 of them."""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "standins"))
import isolation  # noqa: E402

TARGET = "linux-cxx17"
SIZES = tuple(int(size) for size in os.environ.get("KUZO_BENCH_SIZES", "1000,10000,100000").split(","))
FIRST_SCAN_SIZES = (1000, 10000)
JOBS = str(min(8, os.cpu_count() or 1))
KINDS = ("no-op", "body edited", "header edited")
TARGETS = {"no-op": {1000: 1.3, 10000: 1.3, 100000: 1.5}, "body edited": {10000: 1.2, 100000: 1.2}}
SCAN_TARGET = {10000: 1.2}
SHARED_NAMES_TARGET = 1.5
INSTRUCTIONS_TARGET = {("no-op", 1000): 45_000_000}
# A file changed more recently than this before a scan is read again by the next scan.
TRUSTED_AFTER = 2.1


def write_project(root, sources):
    """About half headers, half sources, each source including its header; one program."""
    for i in range(sources // 2 - 1):
        group = root / "src" / f"g{i // 100}"
        group.mkdir(parents=True, exist_ok=True)
        (group / f"f{i}.hpp").write_text(f"#pragma once\nint f{i}();\n")
        (group / f"f{i}.cpp").write_text(f'#include "f{i}.hpp"\nint f{i}() {{ return {i}; }}\n')
    (root / "app").mkdir()
    (root / "app" / "main.cpp").write_text('#include "g0/f0.hpp"\nint main() { return f0(); }\n')


class Edit:
    """One file of a generated project, rewritten to the other of two texts that say the same to the scan."""

    def __init__(self, file, texts):
        self.file = file
        self.texts = texts
        self.made = time.time()

    def make(self):
        current = self.file.read_text()
        self.file.write_text(self.texts[1] if current == self.texts[0] else self.texts[0])
        self.made = time.time()


def edits(project, sources):
    i = (sources // 2 - 1) // 2
    body = project / "src" / f"g{i // 100}" / f"f{i}.cpp"
    j = i + 1
    header = project / "src" / f"g{j // 100}" / f"f{j}.hpp"
    return {
        "body edited": Edit(body, [f'#include "f{i}.hpp"\nint f{i}() {{ return {i}; }}\n',
                                   f'#include "f{i}.hpp"\nint f{i}() {{ return {i} + 1; }}\n']),
        "header edited": Edit(header, [f"#pragma once\nint f{j}();\n",
                                       f"#pragma once\nint f{j}();  // and nothing else\n"]),
    }


def seconds(step):
    start = time.perf_counter()
    step()
    return time.perf_counter() - start


def instructions(words, env, cwd):
    """Instructions run by the process of `words` itself, counted by callgrind; None without valgrind."""
    valgrind = shutil.which("valgrind")
    if not valgrind:
        return None
    with tempfile.TemporaryDirectory(prefix="kuzo-callgrind-") as scratch:
        out = Path(scratch) / "callgrind.out"
        subprocess.run([valgrind, "--tool=callgrind", f"--callgrind-out-file={out}", *words], env=env, cwd=cwd,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        found = re.search(r"^totals: (\d+)", out.read_text(), re.MULTILINE)
        return int(found[1])


def main():
    kuzo = (Path(sys.argv[1]) if len(sys.argv) > 1 else SOURCE_DIR / "build" / "kuzo").resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    scan_bench = Path(sys.argv[3]) if len(sys.argv) > 3 else kuzo.parent / "bench" / "first_scan_bench"
    reference = os.environ.get("KUZO_BENCH_REFERENCE")
    reference = Path(reference).resolve() if reference else None
    work = os.environ.get("KUZO_BENCH_WORK")
    root = Path(work) if work else Path(tempfile.mkdtemp(prefix="kuzo-bench-"))
    root.mkdir(parents=True, exist_ok=True)
    ok = True
    loads = []

    def say(line):
        print(line, flush=True)
    try:
        env = isolation.isolated_environ(root)
        env.pop("KUZO_DISTRO_JSON")  # the distribution built with kuzo, shipped whole

        def run(argv, cwd):
            subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)

        projects = {}
        for sources in SIZES:
            project = root / f"project{sources}"
            if not project.exists():
                write_project(project, sources)
            words = [str(kuzo), "--dont-upgrade", "--distro-install", "all", "-t", TARGET, str(project), "-j", JOBS]
            run(words, root)  # the full build
            cmake = next(Path(env["KUZO_HOME_DIR"]).glob("cmake/*/bin/cmake"))
            bin_dir = (project / "build" / TARGET / "bin").resolve()
            projects[sources] = (words, [str(cmake), "--build", str(bin_dir), "--config", "Debug"],
                                 edits(project, sources))

        def settle(sources):
            """An untimed build once every edit is old enough to be trusted: the next build has nothing to do."""
            words, _, made = projects[sources]
            wait = max(edit.made for edit in made.values()) + TRUSTED_AFTER - time.time()
            if wait > 0:
                time.sleep(wait)
            run(words, root)

        # Interleaved, medians: a busy machine slows every side alike.
        times = {(sources, kind, side): [] for sources in SIZES for kind in KINDS for side in ("kuzo", "cmake")}
        for _ in range(runs):
            loads.append(os.getloadavg()[0])
            for sources, (words, build, made) in projects.items():
                settle(sources)
                times[(sources, "no-op", "cmake")].append(seconds(lambda: run(build, root)))
                times[(sources, "no-op", "kuzo")].append(seconds(lambda: run(words, root)))
                for kind, edit in made.items():
                    edit.make()
                    times[(sources, kind, "cmake")].append(seconds(lambda: run(build, root)))
                    edit.make()
                    times[(sources, kind, "kuzo")].append(seconds(lambda: run(words, root)))
        loads.append(os.getloadavg()[0])
        for sources in SIZES:
            for kind in KINDS:
                kuzo_time = statistics.median(times[(sources, kind, "kuzo")])
                cmake_time = statistics.median(times[(sources, kind, "cmake")])
                ratio = kuzo_time / cmake_time
                target = TARGETS.get(kind, {}).get(sources)
                ok = ok and (target is None or ratio <= target)
                say(f"{kind}, {sources} sources: kuzo {kuzo_time * 1000:.0f} ms, cmake --build "
                    f"{cmake_time * 1000:.0f} ms, ratio {ratio:.2f}" + (f" (target <= {target})" if target else ""))
        for sources, (words, _, made) in projects.items():
            for kind in KINDS:
                if kind == "no-op":
                    settle(sources)
                else:
                    made[kind].make()
                count = instructions(words, env, root)
                if count is None:
                    say(f"{kind}, {sources} sources: instructions not counted, valgrind is not installed")
                    continue
                target = INSTRUCTIONS_TARGET.get((kind, sources))
                ok = ok and (target is None or count <= target)
                say(f"{kind}, {sources} sources: kuzo's own process {count / 1e6:.1f}M instructions (callgrind)"
                    + (f" (target <= {target / 1e6:.0f}M)" if target else ""))
            if reference:
                # The reference's caches are not these: a build of its own first, then its no-op.
                reference_words = [str(reference), *words[1:]]
                run(reference_words, root)
                time.sleep(TRUSTED_AFTER)
                run(reference_words, root)
                count = instructions(reference_words, env, root)
                if count is not None:
                    settle(sources)
                    run(words, root)
                    mine = instructions(words, env, root)
                    ok = ok and mine <= count
                    say(f"no-op, {sources} sources: kuzo's own process {mine / 1e6:.1f}M instructions, the reference "
                        f"{reference.name} ({reference}) {count / 1e6:.1f}M on the same tree (target: at or below)")

        for size in FIRST_SCAN_SIZES:
            project = root / f"project{size}"
            target = SCAN_TARGET.get(size)
            if not scan_bench.exists():
                say(f"first scan: not measured, {scan_bench} is not built (-DKUZO_BUILD_BENCH=ON)")
                ok = False
                break
            if not project.exists():
                say(f"first scan: not measured, the project of {size} sources is not among the sizes")
                continue
            out = subprocess.run([str(scan_bench), str(project), str(runs)], env=env, capture_output=True,
                                 text=True, check=True).stdout
            for line in out.splitlines():
                from_nothing = line.startswith("first scan from nothing")
                say(line + (f" (target <= {target})" if from_nothing and target else ""))
            ratio = float(re.search(r"^first scan from nothing.*, ratio ([0-9.]+)", out, re.MULTILINE)[1])
            ok = ok and (target is None or ratio <= target)
        if scan_bench.exists():
            out = subprocess.run([str(scan_bench), "--shared-header-names", str(root / "shared-names"),
                                  str(max(3, runs // 3))], env=env, capture_output=True, text=True, check=True).stdout
            for line in out.splitlines():
                say(line + (f" (target <= {SHARED_NAMES_TARGET})" if line.startswith("shared") else ""))
            ratio = float(re.search(r"^shared.*ratio ([0-9.]+)", out, re.MULTILINE)[1])
            ok = ok and ratio <= SHARED_NAMES_TARGET
    finally:
        if not work:
            shutil.rmtree(root, ignore_errors=True)
    print(f"medians of {runs} interleaved runs; load average over 1 min at each run's start: "
          + (f"median {statistics.median(loads):.1f}, from {min(loads):.1f} to {max(loads):.1f}; " if loads else "")
          + "load average (1, 5, 15 min) at the end: " + ", ".join(f"{load:.1f}" for load in os.getloadavg()))
    print("ok" if ok else "OVER TARGET")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
