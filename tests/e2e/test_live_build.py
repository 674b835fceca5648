"""Live builds (-m) with the build's own distribution: a banner after every successful build, rebuilds on the
changes the ignore rules let through, none for build output, Ctrl-C ends with 0."""
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from conftest import BUILD_DIR, KUZO
from live_session import BANNER, LiveSession

TARGET = "linux-cxx17"
ABORTED = "\u2699\ufe0f Aborted by user"
FIRST_BUILD = 300  # hang detectors, not speed checks
REBUILD = 120
QUIET = 3  # how long "no rebuild" is watched for
IDLE = 1.5  # no output for this long: no build is running (a build draws its spinner all along)


@pytest.fixture(scope="module")
def tools():
    """A tool home shipped once for the module, from the distribution this build carries."""
    if not KUZO.exists():
        pytest.skip(f"{KUZO} is not built yet")
    home = Path(tempfile.mkdtemp(prefix="kuzo-e2e-live-tools-"))
    env = {"KUZO_HOME_DIR": home, "KUZO_DISTRO_JSON": BUILD_DIR / "distribution" / "distro.json",
           "KUZO_DISTRO_MODE": "all"}
    yield env
    shutil.rmtree(home, ignore_errors=True)


def touch(path):
    # The command, as a user types it: it opens the file for writing. Changing times alone is no change to watch.
    subprocess.run(["touch", str(path)], check=True)


def write(root, files):
    for relative, text in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def new_output(run, seconds):
    """What kuzo prints in the next `seconds`: a rebuild shows its first line right after the settle window."""
    before = len(run.texts())
    time.sleep(seconds)
    return run.texts()[before:]


def built(run, count, bound=REBUILD):
    """Waits for banner number count + 1 and for the quiet after it; returns the banners printed by then."""
    run.wait_banners(count + 1, bound)
    return run.settle(IDLE, bound)


@pytest.fixture
def live(isolated, tools):
    started = []

    def start(project, *words):
        env = isolated.merged_env(tools)
        run = LiveSession([str(KUZO), "--dont-upgrade", "-m", "-t", TARGET, *map(str, words), str(project)], env)
        started.append(run)
        return run

    yield start
    for run in started:
        run.kill()


@pytest.fixture
def app(isolated):
    root = isolated.root / "app"
    write(root, {"src/main.cpp": "int a();\nint main() { return a() - 1; }\n",
                 "src/a.cpp": "int a() { return 1; }\n"})
    write(isolated.root / "outside", {"dir/x.cpp": "int x() { return 2; }\n"})
    return root


def test_live_builds_once_rebuilds_on_a_save_but_not_on_build_output_and_ends_with_0(live, app):
    run = live(app)
    count = built(run, 0, FIRST_BUILD)
    assert run.banners() == [BANNER + str(app.resolve())]

    touch(app / "src" / "main.cpp")
    count = built(run, count)

    touch(app / "build" / "x")
    assert new_output(run, QUIET) == []

    # A new directory is watched at once: the file made in it right away still counts.
    (app / "src" / "extra").mkdir()
    (app / "src" / "extra" / "e.cpp").write_text("int e() { return 3; }\n")
    built(run, count)
    assert "extra/e.cpp" in (app / "build" / TARGET / "recipe" / "CMakeLists.txt").read_text()

    assert run.interrupt(30) == 0
    assert run.output().endswith("\n" + ABORTED + "\n")


def test_live_moves_deletions_dot_directories_and_bursts(live, app, isolated):
    run = live(app, "-v")
    count = built(run, 0, FIRST_BUILD)

    # Dot directories are left out of the scan, not out of the watch.
    write(app, {".vscode/x": "{}"})
    count = built(run, count)

    # Moved out (a deletion), a directory moved in, then a save inside it.
    shutil.move(str(app / "src" / "a.cpp"), str(isolated.root / "outside"))
    (app / "src" / "main.cpp").write_text("int main() { return 0; }\n")
    count = built(run, count)
    os.rename(isolated.root / "outside" / "dir", app / "src" / "dir")
    count = built(run, count)
    seen = run.output().count('Change detected in "src/dir/x.cpp"')
    touch(app / "src" / "dir" / "x.cpp")
    count = built(run, count)
    assert run.output().count('Change detected in "src/dir/x.cpp"') > seen

    (app / "src" / "dir" / "x.cpp").unlink()
    count = built(run, count)

    # One command writing 200 files: hundreds of kernel events, a few builds (one or two on a quiet machine; a busy
    # one can stall the writer between builds), never one a file.
    subprocess.run(["sh", "-c", "mkdir src/gen && for i in $(seq 200); do echo $i > src/gen/f$i.txt; done"],
                   cwd=app, check=True)
    run.wait_banners(count + 1, REBUILD)
    assert run.settle(QUIET, REBUILD) - count <= 20
    assert run.interrupt(30) == 0


def test_live_keeps_watching_a_source_directory_swapped_in_place(live, app, isolated):
    write(app, {"src/util/u.cpp": "int u() { return 7; }\n"})
    run = live(app, "-v")
    count = built(run, 0, FIRST_BUILD)

    # What editors, stash and code generators do: a copy with one file changed takes the place of src/ at once.
    staging = isolated.root / "staging"
    shutil.copytree(app / "src", staging / "src")
    (staging / "src" / "a.cpp").write_text("int a() { return 1; }  // changed\n")
    os.rename(app / "src", isolated.root / "old-src")
    os.rename(staging / "src", app / "src")
    count = built(run, count)

    # A save under the directory that came in.
    seen = run.output().count('Change detected in "src/util/u.cpp"')
    touch(app / "src" / "util" / "u.cpp")
    count = built(run, count)
    assert run.output().count('Change detected in "src/util/u.cpp"') > seen
    assert run.interrupt(30) == 0


def build_from_another_terminal(app, isolated, tools):
    return subprocess.run([str(KUZO), "--dont-upgrade", "-t", TARGET, str(app)], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, env=isolated.merged_env(tools), timeout=FIRST_BUILD)


def test_live_holds_the_build_folder_only_while_it_builds(live, app, isolated, tools):
    waiting = f'Waiting for another kuzo to finish building "app" for {TARGET}'

    # Started together, one of the two first builds waits for the other.
    run = live(app)
    other = build_from_another_terminal(app, isolated, tools)
    assert other.returncode == 0, other.stdout
    built(run, 0, FIRST_BUILD)
    assert (waiting in other.stdout) != (waiting in run.output()), other.stdout + run.output()

    # Between two rebuilds the folder is free.
    again = build_from_another_terminal(app, isolated, tools)
    assert again.returncode == 0, again.stdout
    assert waiting not in again.stdout
    assert run.process.poll() is None
    assert run.interrupt(30) == 0


def test_live_is_not_woken_by_what_another_build_writes_beside_the_sources(live, app, isolated, tools):
    run = live(app, "-v")
    built(run, 0, FIRST_BUILD)
    # Every build writes the synchronisation client's ignore file through a temporary when it is not as it should be.
    (app / "seafile-ignore.txt").unlink()
    other = build_from_another_terminal(app, isolated, tools)
    assert other.returncode == 0, other.stdout
    assert (app / "seafile-ignore.txt").read_text() == "build/"
    assert new_output(run, QUIET) == []
    assert len(run.banners()) == 1
    assert run.interrupt(30) == 0


def test_live_local_dependency_build_output_does_not_wake_it(live, isolated):
    app = isolated.root / "app"
    write(app, {".kuzo/deps": '{"file://libs/y": {}}',
                "src/main.cpp": "int main() { return 0; }\n",
                "libs/y/y.cpp": "int y() { return 4; }\n"})
    run = live(app)
    run.wait_banners(1, FIRST_BUILD)
    assert (app / "libs" / "y" / "build" / TARGET / "recipe").is_dir()
    assert new_output(run, 5) == []

    # The dependency's sources still count.
    (app / "libs" / "y" / "y.cpp").write_text("int y() { return 5; }\n")
    run.wait_banners(2, REBUILD)
    assert new_output(run, 5) == []
    assert len(run.banners()) == 2
    assert run.interrupt(30) == 0


def test_live_failing_build_reports_and_the_next_change_rebuilds(live, app):
    (app / "src" / "a.cpp").write_text("int a() { return }\n")
    run = live(app)
    # The first build's failure is printed; the banner still says the project is being watched.
    count = built(run, 0, FIRST_BUILD)
    assert "[err]" in run.output()

    (app / "src" / "a.cpp").write_text("int a() { return 1; }\n")
    count = built(run, count)

    errors = run.output().count("[err]")
    (app / "src" / "a.cpp").write_text("int a() { return }\n")
    run.wait_for(lambda: run.output().count("[err]") > errors, REBUILD)
    run.settle(IDLE, REBUILD)
    assert len(run.banners()) == count
    assert run.interrupt(30) == 0


def test_live_compile_error_shows_the_compiler_and_one_line_then_the_fix_rebuilds(live, app):
    run = live(app)
    count = built(run, 0, FIRST_BUILD)
    before = len(run.texts())
    (app / "src" / "a.cpp").write_text("int a() { return }\n")
    run.wait_for(lambda: "build failed in" in run.output(), REBUILD)
    run.settle(IDLE, REBUILD)
    failed = run.texts()[before:]
    assert any("a.cpp:1:" in line and "error:" in line for line in failed), failed
    # The spinner's line for the step, the compiler's output, then one line saying the build failed, and nothing
    # of the exception behind it.
    errors = [line for line in failed if "[err]" in line]
    assert len(errors) == 2 and errors[0].endswith("\u274c [err] building."), failed
    assert failed[-1] == errors[1] == "\u25cf [err] build failed in " + str(app.resolve() / "build" / TARGET / "bin")
    assert "Dynamic exception type" not in run.output() and "std::exception::what" not in run.output()
    assert len(run.banners()) == count

    (app / "src" / "a.cpp").write_text("int a() { return 1; }\n")
    built(run, count)
    assert run.interrupt(30) == 0


def test_live_interrupt_during_a_slow_configure_ends_with_0(live, app, isolated):
    marker, sleeping = isolated.root / "slow", isolated.root / "sleeping"
    write(app, {".kuzo/opts": f"""if(NOT CMAKE_IN_TRY_COMPILE AND EXISTS "{marker}")
  file(TOUCH "{sleeping}")
  execute_process(COMMAND sleep 60)
endif()
"""})
    run = live(app)
    built(run, 0, FIRST_BUILD)
    marker.touch()
    # A new source changes the recipe, so this rebuild configures again.
    write(app, {"src/extra.cpp": "int extra() { return 0; }\n"})
    run.wait_for(sleeping.exists, REBUILD)
    # Far less than the configure's sleep: the interrupt does not wait for the build.
    assert run.interrupt(20) == 0
    assert run.output().endswith(ABORTED + "\n")
