#!/usr/bin/python3
"""No-op builds of generated projects of 1,000 and 10,000 sources: `kuzo -t linux-cxx17 <dir>` right after a full
build, against the `cmake --build` that kuzo runs, re-run by hand on the same built tree; and scans of the 10,000
sources without a scan cache against `md5sum` of the same files: a first scan from nothing (no build folder, no
scratch repository) and a warm one (the build folder and scratch repository made). Everything in one run,
interleaved, medians.
Beside the wall figures, the instructions of kuzo's own process on each no-op (callgrind, when valgrind is
installed; children such as cmake are not counted): a figure a busy machine does not move.
Targets: no-op at most 1.5 times `cmake --build` at both sizes, first scan from nothing at most 1.2 times md5sum,
at most 45 million instructions on the no-op of 1,000 sources.
Usage: noop_build.py [path/to/kuzo] [runs] [path/to/first_scan_bench]
With KUZO_BENCH_WORK set to a directory, the built projects are kept there and reused by the next run."""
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
SIZES = (1000, 10000)
JOBS = str(min(8, os.cpu_count() or 1))
NOOP_TARGET = 1.5
SCAN_TARGET = 1.2
INSTRUCTIONS_TARGET = {1000: 45_000_000}


def write_project(root, sources):
    """About half headers, half sources, each source including its header; one program."""
    for i in range(sources // 2 - 1):
        group = root / "src" / f"g{i // 100}"
        group.mkdir(parents=True, exist_ok=True)
        (group / f"f{i}.hpp").write_text(f"#pragma once\nint f{i}();\n")
        (group / f"f{i}.cpp").write_text(f'#include "f{i}.hpp"\nint f{i}() {{ return {i}; }}\n')
    (root / "app").mkdir()
    (root / "app" / "main.cpp").write_text('#include "g0/f0.hpp"\nint main() { return f0(); }\n')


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
    work = os.environ.get("KUZO_BENCH_WORK")
    root = Path(work) if work else Path(tempfile.mkdtemp(prefix="kuzo-bench-"))
    root.mkdir(parents=True, exist_ok=True)
    ok = True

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
            run(words, root)  # files are trusted to the scan cache once they are a little old
            cmake = next(Path(env["KUZO_HOME_DIR"]).glob("cmake/*/bin/cmake"))
            bin_dir = (project / "build" / TARGET / "bin").resolve()
            projects[sources] = (words, [str(cmake), "--build", str(bin_dir), "--config", "Debug"])

        # Interleaved, medians: a busy machine slows every side alike.
        times = {(sources, side): [] for sources in SIZES for side in ("kuzo", "cmake")}
        for _ in range(runs):
            for sources, (words, build) in projects.items():
                times[(sources, "cmake")].append(seconds(lambda: run(build, root)))
                times[(sources, "kuzo")].append(seconds(lambda: run(words, root)))
        for sources in SIZES:
            kuzo_time = statistics.median(times[(sources, "kuzo")])
            cmake_time = statistics.median(times[(sources, "cmake")])
            ratio = kuzo_time / cmake_time
            ok = ok and ratio <= NOOP_TARGET
            say(f"no-op, {sources} sources: kuzo {kuzo_time * 1000:.0f} ms, cmake --build "
                         f"{cmake_time * 1000:.0f} ms, ratio {ratio:.2f} (target <= {NOOP_TARGET})")
        for sources, (words, _) in projects.items():
            count = instructions(words, env, root)
            if count is None:
                say(f"no-op, {sources} sources: instructions not counted, valgrind is not installed")
                continue
            target = INSTRUCTIONS_TARGET.get(sources)
            ok = ok and (target is None or count <= target)
            say(f"no-op, {sources} sources: kuzo's own process {count / 1e6:.1f}M instructions (callgrind)"
                + (f" (target <= {target / 1e6:.0f}M)" if target else ""))

        if scan_bench.exists():
            project = root / f"project{SIZES[-1]}"
            out = subprocess.run([str(scan_bench), str(project), str(runs)], env=env, capture_output=True,
                                 text=True, check=True).stdout
            for line in out.splitlines():
                say(line + (f" (target <= {SCAN_TARGET})" if line.startswith("first scan from nothing") else ""))
            ratio = float(re.search(r"^first scan from nothing.*, ratio ([0-9.]+)", out, re.MULTILINE)[1])
            ok = ok and ratio <= SCAN_TARGET
        else:
            say(f"first scan: not measured, {scan_bench} is not built (-DKUZO_BUILD_BENCH=ON)")
            ok = False
    finally:
        if not work:
            shutil.rmtree(root, ignore_errors=True)
    print(f"medians of {runs} interleaved runs; load average (1, 5, 15 min) at the end: "
          + ", ".join(f"{load:.1f}" for load in os.getloadavg()))
    print("ok" if ok else "OVER TARGET")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
