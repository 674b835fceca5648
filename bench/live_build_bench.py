#!/usr/bin/python3
"""Live builds (kuzo -m -v) of a small project with the build's own distribution.
Save latency: median over 20 saves of the time from the write to the rebuild's first output line; target at
most 100 ms, and at most the settle window (50 ms) plus 20 ms above the time from the write to the first
"Change detected" line. Coalescing: 200 files written in one burst; target at most 2 builds.
Usage: live_build_bench.py [path/to/kuzo]"""
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "standins"))
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))
import isolation  # noqa: E402
from live_session import BANNER, LiveSession  # noqa: E402

SAVES = 20
SETTLE_MS = 50
DETECTED = "Change detected in "


def lines_after(run, start):
    with run.changed:
        return [(at, text) for at, text in run.lines if at >= start]


def first_rebuild_line(run, start):
    """The first "Change detected" line after start, and the first line after it that is not one."""
    detected = None
    for at, text in lines_after(run, start):
        if detected is None:
            if DETECTED in text:
                detected = at
        elif DETECTED not in text:
            return detected, at
    return None


def main():
    kuzo = Path(sys.argv[1]) if len(sys.argv) > 1 else SOURCE_DIR / "build" / "kuzo"
    root = Path(tempfile.mkdtemp(prefix="kuzo-bench-live-"))
    run = None
    try:
        env = isolation.isolated_environ(root)
        env["KUZO_DISTRO_JSON"] = str(kuzo.parent / "distribution" / "distro.json")
        env["KUZO_DISTRO_MODE"] = "all"
        app = root / "app"
        (app / "src").mkdir(parents=True)
        (app / "src" / "main.cpp").write_text("int a();\nint main() { return a() - 1; }\n")
        (app / "src" / "a.cpp").write_text("int a() { return 1; }\n")
        run = LiveSession([str(kuzo), "--dont-upgrade", "-m", "-v", "-t", "linux-cxx17", str(app)], env)
        run.wait_banners(1, 600)
        count = run.settle(1.0, 300)

        to_detected, to_build, detected_to_build = [], [], []
        for save in range(SAVES):
            written = time.monotonic()
            (app / "src" / "a.cpp").write_text(f"int a() {{ return 1; }}  // save {save}\n")
            run.wait_for(lambda: first_rebuild_line(run, written) is not None, 300)
            detected, first = first_rebuild_line(run, written)
            to_detected.append(detected - written)
            to_build.append(first - written)
            detected_to_build.append(first - detected)
            run.wait_banners(count + 1, 300)
            count = run.settle(1.0, 300)

        # Into a watched directory, so that every write reaches the monitor as kernel events.
        (app / "src" / "gen").mkdir()
        run.wait_banners(count + 1, 300)
        count = run.settle(1.0, 300)
        burst_start = time.monotonic()
        for i in range(200):
            (app / "src" / "gen" / f"f{i}.txt").write_text(f"{i}\n")
        run.wait_banners(count + 1, 300)
        builds = run.settle(3.0, 300) - count
        changes = sum(DETECTED in text for _, text in lines_after(run, burst_start))
        run.interrupt(30)
    finally:
        if run is not None:
            run.kill()
        shutil.rmtree(root, ignore_errors=True)

    ms = lambda seconds: seconds * 1000  # noqa: E731
    latency, detection = ms(statistics.median(to_build)), ms(statistics.median(to_detected))
    above = ms(statistics.median(detected_to_build))
    latency_ok = latency <= 100 and above <= SETTLE_MS + 20
    print(f"save to rebuild output : {latency:.1f} ms median of {SAVES} (target <= 100)")
    print(f"save to change detected: {detection:.1f} ms median")
    print(f"detected to rebuild    : {above:.1f} ms median (target <= {SETTLE_MS + 20}) "
          f"{'ok' if latency_ok else 'OVER TARGET'}")
    print(f"burst of 200 files     : {changes} changes seen, {builds} builds (target <= 2) "
          f"{'ok' if builds <= 2 else 'OVER TARGET'}")
    return 0 if latency_ok and builds <= 2 else 1


if __name__ == "__main__":
    sys.exit(main())
