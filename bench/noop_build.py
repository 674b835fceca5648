#!/usr/bin/python3
"""No-op build of a generated project of 1,000 sources: `kuzo -t linux-cxx17 <dir>` right after a full build,
against the same two CMake commands kuzo runs (configure, then `cmake --build`) re-run by hand on the built tree,
in the same run. Target: at most 1.3 times the CMake commands.
Usage: noop_build.py [path/to/kuzo] [runs]"""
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
SOURCES = 1000
JOBS = "4"


def write_project(root):
    for i in range(SOURCES - 1):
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


def main():
    kuzo = (Path(sys.argv[1]) if len(sys.argv) > 1 else SOURCE_DIR / "build" / "kuzo").resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    root = Path(tempfile.mkdtemp(prefix="kuzo-bench-"))
    try:
        env = isolation.isolated_environ(root)
        env.pop("KUZO_DISTRO_JSON")  # the distribution built with kuzo, shipped whole
        project = root / "project"
        write_project(project)
        words = [str(kuzo), "--dont-upgrade", "--distro-install", "all", "-t", TARGET, str(project), "-j", JOBS]
        subprocess.run(words, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)

        target_dir = (project / "build" / TARGET).resolve()
        cmake = next(Path(env["KUZO_HOME_DIR"]).glob("cmake/*/bin/cmake"))
        configure = [str(cmake), str(target_dir / "recipe"), f"-DHUNTER_JOBS_NUMBER={JOBS}",
                     f"-DCMAKE_TOOLCHAIN_FILE={target_dir / 'sysroot' / 'proxy.cmake'}", "-DCMAKE_BUILD_TYPE=Debug",
                     "-DKUZO_LIB_ONLY=OFF", "-DQVVK_LIB_ONLY=OFF", "-G", "Ninja"]
        build = [str(cmake), "--build", str(target_dir / "bin"), "--config", "Debug"]

        def run(argv, cwd):
            subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)

        def by_hand():
            run(configure, target_dir / "bin")
            run(build, root)

        by_hand()  # warm-up
        # Interleaved, medians: a busy machine slows both sides alike.
        hand_times, kuzo_times = [], []
        for _ in range(runs):
            hand_times.append(seconds(by_hand))
            kuzo_times.append(seconds(lambda: run(words, root)))
        reference = statistics.median(hand_times)
        kuzo_time = statistics.median(kuzo_times)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    ratio = kuzo_time / reference
    print(f"no-op kuzo build of {SOURCES} sources : {kuzo_time * 1000:.0f} ms median of {runs} runs")
    print(f"the same configure and build by hand : {reference * 1000:.0f} ms median of {runs} runs")
    print(f"ratio : {ratio:.2f} (target <= 1.30) {'ok' if ratio <= 1.3 else 'OVER TARGET'}")
    return 0 if ratio <= 1.3 else 1


if __name__ == "__main__":
    sys.exit(main())
