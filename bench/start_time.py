#!/usr/bin/python3
"""Start-up cost of every kuzo command: 50 runs of `kuzo --dont-upgrade --help` with the empty local
distribution against 50 runs of `cmake --version`, in the same run. Target: at most twice cmake's time.
Usage: start_time.py [path/to/kuzo] [runs]"""
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "standins"))
import isolation  # noqa: E402


def timed(argv, env, runs):
    start = time.perf_counter()
    for _ in range(runs):
        subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    kuzo = Path(sys.argv[1]) if len(sys.argv) > 1 else SOURCE_DIR / "build" / "kuzo"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    root = tempfile.mkdtemp(prefix="kuzo-bench-")
    try:
        env = isolation.isolated_environ(root)
        cmake = shutil.which("cmake", path=env["PATH"])
        # One warm-up each, so that neither pays for a cold file cache.
        timed([str(kuzo), "--dont-upgrade", "--help"], env, 1)
        timed([cmake, "--version"], env, 1)
        kuzo_time = timed([str(kuzo), "--dont-upgrade", "--help"], env, runs)
        cmake_time = timed([cmake, "--version"], env, runs)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    ratio = kuzo_time / cmake_time
    print(f"kuzo --help : {kuzo_time / runs * 1000:.2f} ms per run ({runs} runs)")
    print(f"cmake --version : {cmake_time / runs * 1000:.2f} ms per run ({runs} runs)")
    print(f"ratio : {ratio:.2f} (target <= 2.00) {'ok' if ratio <= 2 else 'OVER TARGET'}")
    return 0 if ratio <= 2 else 1


if __name__ == "__main__":
    sys.exit(main())
