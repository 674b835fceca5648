"""Two kuzo processes at once on one tool home and one project, as two terminals or two CI jobs start them: both
end well, nothing is unpacked twice, and the later one says what it waits for."""
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import BUILD_DIR, KUZO, SOURCE_DIR

TARGET = "linux-cxx17"
ROUNDS = 5
DISTRO = BUILD_DIR / "distribution" / "distro.json"


def lines(text):
    """Console lines without the spinner's rewrites."""
    return [line.strip() for line in re.split(r"[\r\n]", text.replace("\x1b[K", "")) if line.strip()]


def at_once(env, *runs, timeout=600):
    """Starts every word list at the same time; returns (status, output) of each once all have ended."""
    if not KUZO.exists():
        pytest.skip(f"{KUZO} is not built yet")
    # Files, not pipes: one kuzo waiting for the other must never be the one whose output nobody reads.
    outputs = [tempfile.TemporaryFile(mode="w+") for _ in runs]
    started = [subprocess.Popen([str(KUZO), "--dont-upgrade", *map(str, words)], stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.STDOUT, text=True, env=env)
               for words, out in zip(runs, outputs)]
    results = []
    for process, out in zip(started, outputs):
        process.wait(timeout=timeout)
        out.seek(0)
        results.append((process.returncode, out.read()))
        out.close()
    return results


def ship_tools(env):
    """Fills the tool home of env alone, so the runs at once meet only in what they build."""
    if not KUZO.exists():
        pytest.skip(f"{KUZO} is not built yet")
    shipped = subprocess.run([str(KUZO), "--dont-upgrade", "--distro-install", "all", "-t", TARGET, "--help"],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env, timeout=600)
    assert shipped.returncode == 0, shipped.stdout


@pytest.fixture
def build_env(isolated):
    env = isolated.merged_env({"KUZO_DISTRO_JSON": DISTRO, "KUZO_DISTRO_MODE": "all"})
    ship_tools(env)
    return env


def test_two_first_runs_into_one_fresh_tool_home_both_succeed(isolated):
    env = isolated.merged_env({"KUZO_DISTRO_JSON": DISTRO})
    for round in range(ROUNDS):
        env["KUZO_HOME_DIR"] = str(isolated.root / f"toolhome-{round}")
        results = at_once(env, *[["--distro-install", "all", "-t", TARGET, "--help"]] * 2)
        assert [status for status, _ in results] == [0, 0], results
        # Each tool is unpacked by one of them; the other waited for it or found it done.
        titles = [line for _, out in results for line in lines(out) if re.fullmatch(r"shipping [^ ]+( [^ ]+)*\.", line)
                  and not line.endswith(" done.")]
        assert sorted(titles) == sorted(set(titles)), results
        assert "shipping cmake." in titles
        cmake = list(Path(env["KUZO_HOME_DIR"]).glob("cmake/*/bin/cmake"))
        assert len(cmake) == 1, cmake
        version = subprocess.run([str(cmake[0]), "--version"], capture_output=True, text=True, timeout=60)
        assert version.returncode == 0 and version.stdout.startswith("cmake version"), version


def test_two_builds_of_one_project_both_succeed_and_one_waits(isolated, build_env):
    app = isolated.root / "app"
    for round in range(ROUNDS):
        shutil.rmtree(app, ignore_errors=True)
        (app / "src").mkdir(parents=True)
        (app / "src" / "main.cpp").write_text(f'#include <cstdio>\nint main() {{ std::puts("round {round}"); }}\n')
        results = at_once(build_env, *[["-t", TARGET, app]] * 2)
        assert [status for status, _ in results] == [0, 0], results
        waited = [out for _, out in results if f'Waiting for another kuzo to finish building "app" for {TARGET}' in out]
        assert len(waited) == 1, results
        program = subprocess.run([str(app / "build" / TARGET / "bin" / "src" / "main")], capture_output=True, text=True,
                                 timeout=30)
        assert program.stdout == f"round {round}\n"


@pytest.mark.parametrize("refs, commits", [(("1.0", "1.0"), 1), (("1.0", "dev"), 2)])
def test_two_projects_requiring_one_github_dependency_build_at_once(isolated, build_env, standin, refs, commits):
    github = standin("github.py", "--fixture", SOURCE_DIR / "tests" / "fixtures" / "github")
    env = dict(build_env, KUZO_GITHUB_API_ROOT=github.url, KUZO_GITHUB_ROOT=github.url)
    apps = []
    for number, ref in enumerate(refs):
        app = isolated.root / f"app{number}"
        shutil.copytree(SOURCE_DIR / "tests" / "fixtures" / "github_app", app)
        (app / ".kuzo" / "deps").write_text('{"acme/widgets": {"@": "%s"}}' % ref)
        apps.append(app)
    results = at_once(env, *[["-t", TARGET, app] for app in apps])
    assert [status for status, _ in results] == [0, 0], results

    for app, ref in zip(apps, refs):
        programs = [p for p in (app / "build" / TARGET / "bin").rglob("main") if p.is_file()]
        assert len(programs) == 1, programs
        shown = subprocess.run([str(programs[0])], capture_output=True, text=True, timeout=30).stdout
        assert shown == ("widgets 1.0\n" if ref == "1.0" else "widgets main\n")
    # Each commit downloaded once, and each reference recorded whichever project wrote last.
    archives = [r["path"] for r in github.requests() if r["path"].endswith(".zip")]
    assert len(archives) == commits, archives
    fetch_db = (isolated.toolhome / "gh" / "acme" / "widgets" / "fetch.db").read_text()
    for ref in set(refs):
        assert f'"{ref}":' in fetch_db, fetch_db
