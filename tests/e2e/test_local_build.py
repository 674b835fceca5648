"""Building a project directory: the tool-set question, the prelude, and real builds of examples/hello."""
import os
import shutil
import tempfile
from pathlib import Path

import pytest

from conftest import BUILD_DIR, copy_hello
from fake_toolchain import fake_distribution

TARGET = "linux-cxx17"
QUESTION_END = " Confirmation with : [y]es "
NO_TEST = ("No test {}was found: tests are the programs under example/, examples/, test/, tests/, demo/ or "
           "demos/")
DECLINED = "Nothing was built: a local build needs the full tool set. Answer y, or run with --distro-install all."


@pytest.fixture
def fake(isolated, recorder):
    """Recorded cmake and ctest over a distribution without cmake; returns the cmake recorder."""
    isolated.env["KUZO_DISTRO_JSON"] = str(fake_distribution(isolated.root / "kit", {TARGET: "Ninja"}))
    recorder("ctest")
    return recorder("cmake")


@pytest.fixture
def hello(isolated):
    p = isolated.root / "p"
    copy_hello(p)
    return p


@pytest.mark.parametrize("answer", [None, "", "\n", "n\n", "no\n", "  nope yes\n"])
def test_local_build_declined_question_builds_nothing_and_fails(isolated, run_kuzo, fake, hello, answer):
    result = run_kuzo("-t", TARGET, hello, stdin=answer)
    assert result.returncode == 1
    assert result.stdout.index(QUESTION_END) < result.stdout.index("[err] " + DECLINED)
    assert not (hello / "build").exists() and not (hello / "seafile-ignore.txt").exists()
    assert fake.calls() == []
    assert not (isolated.toolhome / ".distro.mode").exists() or \
        (isolated.toolhome / ".distro.mode").read_text() != "all"


@pytest.mark.parametrize("answer", ["y\n", "Y\n", "yes\n", "  Yep\n"])
def test_local_build_accepted_question_installs_everything_then_builds(isolated, run_kuzo, fake, hello, answer):
    result = run_kuzo("-t", TARGET, hello, stdin=answer)
    assert result.returncode == 0, result.stdout + result.stderr
    assert QUESTION_END in result.stdout
    assert (isolated.toolhome / ".distro.mode").read_text() == "all"
    assert len(fake.calls()) == 2
    assert (hello / "seafile-ignore.txt").read_text() == "build/"


@pytest.mark.parametrize("how", ["option", "environment", "mode file"])
def test_local_build_mode_all_already_settled_asks_nothing(isolated, run_kuzo, fake, hello, how):
    words, env = ["-t", TARGET, hello], {}
    if how == "option":
        words += ["--distro-install", "all"]
    elif how == "environment":
        env["KUZO_DISTRO_MODE"] = "all"
    else:
        (isolated.toolhome / ".distro.mode").write_text("all")
    result = run_kuzo(*words, env=env)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Confirmation" not in result.stdout
    assert len(fake.calls()) == 2


def test_local_build_sync_build_removes_the_ignore_file(run_kuzo, fake, hello):
    (hello / "seafile-ignore.txt").write_text("build/")
    result = run_kuzo("--distro-install", "all", "-t", TARGET, hello, "--sync-build")
    assert result.returncode == 0, result.stdout + result.stderr
    assert not (hello / "seafile-ignore.txt").exists()


def test_local_build_relative_project_and_build_type_default(isolated, run_kuzo, fake, hello):
    result = run_kuzo("--distro-install", "all", "-t", TARGET, "p", "--test", "all", cwd=isolated.root)
    assert result.returncode == 0, result.stdout + result.stderr
    configure, build = fake.calls()
    assert configure["argv"][1] == str((hello / "build" / TARGET / "recipe").resolve())
    assert "-DCMAKE_BUILD_TYPE=Debug" in configure["argv"]
    assert build["argv"][3:5] == ["--config", "Debug"]


def test_local_build_relative_tool_home_stays_where_kuzo_started(isolated, run_kuzo, hello):
    before = sorted(str(p.relative_to(hello)) for p in hello.rglob("*"))
    result = run_kuzo("--distro-install", "all", "-t", TARGET, "p", cwd=isolated.root, timeout=300,
                      env={"KUZO_HOME_DIR": "th", "KUZO_DISTRO_JSON": BUILD_DIR / "distribution" / "distro.json"})
    assert result.returncode == 0, result.stdout + result.stderr
    assert (isolated.root / "th" / ".distro.mode").read_text() == "all"
    written = sorted(str(p.relative_to(hello)) for p in hello.rglob("*") if p.relative_to(hello).parts[0] != "build")
    assert written == sorted(before + ["seafile-ignore.txt"])
    assert os.access(hello / "build" / TARGET / "bin" / "app" / "main", os.X_OK)


# Real CMake from the build's own distribution, shipped once into a tool home shared by this file's tests.
@pytest.fixture(scope="module")
def real_tools():
    home = Path(tempfile.mkdtemp(prefix="kuzo-e2e-tools-"))
    yield {"KUZO_HOME_DIR": home, "KUZO_DISTRO_JSON": BUILD_DIR / "distribution" / "distro.json"}
    shutil.rmtree(home, ignore_errors=True)


def real_build(run_kuzo, real_tools, project, *words):
    return run_kuzo("--distro-install", "all", "-t", TARGET, project, *words, env=real_tools, timeout=300)


def test_local_build_hello_builds_tests_and_reports_failures(run_kuzo, real_tools, hello):
    result = real_build(run_kuzo, real_tools, hello, "--test", "all")
    assert result.returncode == 0, result.stdout + result.stderr
    assert "[ok] configured." in result.stdout and "[ok] built." in result.stdout
    bin_dir = hello / "build" / TARGET / "bin"
    assert os.access(bin_dir / "app" / "main", os.X_OK)
    log = (bin_dir / "Testing" / "Temporary" / "LastTest.log").read_text()
    assert "hello_test" in log and "Test Passed." in log
    assert (hello / "seafile-ignore.txt").read_text() == "build/"
    assert (real_tools["KUZO_HOME_DIR"] / ".distro.mode").read_text() == "all"

    recipe = hello / "build" / TARGET / "recipe" / "CMakeLists.txt"
    before = recipe.stat().st_mtime_ns
    again = real_build(run_kuzo, real_tools, hello, "--test", "all")
    assert again.returncode == 0, again.stdout + again.stderr
    assert "[ok] configured." not in again.stdout and "[ok] built." in again.stdout
    assert recipe.stat().st_mtime_ns == before

    mistyped = real_build(run_kuzo, real_tools, hello, "--test", "nosuch")
    assert mistyped.returncode == 1
    assert mistyped.stdout.splitlines()[-1] == "\u25cf [err] " + NO_TEST.format('matching "nosuch" ')

    test_source = hello / "test" / "hello_test.cpp"
    test_source.write_text(test_source.read_text().replace("return 0;", "return 1;"))
    failing = real_build(run_kuzo, real_tools, hello, "--test", "all")
    assert failing.returncode == 1
    assert "hello_test (Failed)" in failing.stdout


def test_local_build_eclipse_project_points_at_the_sources(run_kuzo, real_tools, hello):
    recipe_file = hello / "build" / TARGET / "recipe" / "CMakeLists.txt"
    written = []
    for _ in range(2):
        result = real_build(run_kuzo, real_tools, hello, "-G", "Eclipse CDT4 - Unix Makefiles")
        assert result.returncode == 0, result.stdout + result.stderr
        written.append(recipe_file.stat().st_mtime_ns)
    # The second build changed nothing, so the recipe was not written again.
    assert written[0] == written[1]
    ide_project = (hello / "build" / TARGET / "bin" / ".project").read_text()
    assert f"<link><name>[Source directory]</name><type>2</type><location>{hello.resolve()}</location></link>" \
        in ide_project
    assert ide_project.endswith("</linkedResources></projectDescription>")
    recipe = (hello / "build" / TARGET / "recipe" / "CMakeLists.txt").read_text()
    assert recipe.count("add_custom_target(remote-") == 4


# A compiler launcher that keeps, in the file "most", the highest number of compilers it saw running at once.
COUNTING_LAUNCHER = """#!/bin/sh
dir=$(dirname "$0")
exec 9>"$dir/lock"
flock 9; now=$(( $(cat "$dir/now" 2>/dev/null || echo 0) + 1 )); echo $now > "$dir/now"
[ $now -gt $(cat "$dir/most" 2>/dev/null || echo 0) ] && echo $now > "$dir/most"; flock -u 9
sleep 0.3
"$@"; status=$?
flock 9; echo $(( $(cat "$dir/now") - 1 )) > "$dir/now"; flock -u 9
exit $status
"""


@pytest.mark.parametrize("jobs", [1, 2])
def test_local_build_job_count_limits_the_compilers_running_at_once(isolated, run_kuzo, real_tools, jobs):
    project = isolated.root / "many"
    for i in range(8):
        (project / "src").mkdir(parents=True, exist_ok=True)
        (project / "src" / f"part{i}.cpp").write_text(f"int part{i}() {{ return {i}; }}\n")
    (project / "app").mkdir()
    (project / "app" / "main.cpp").write_text("int part0();\nint main() { return part0(); }\n")
    counter = isolated.root / "counter"
    counter.mkdir()
    launcher = counter / "launcher"
    launcher.write_text(COUNTING_LAUNCHER)
    launcher.chmod(0o755)
    (project / ".kuzo").mkdir()
    (project / ".kuzo" / "opts").write_text(f'set(CMAKE_CXX_COMPILER_LAUNCHER "{launcher}")\n')

    result = real_build(run_kuzo, real_tools, project, "-j", jobs)
    assert result.returncode == 0, result.stdout + result.stderr
    assert (counter / "now").read_text().strip() == "0"  # every compiler went through the launcher and ended
    assert 1 <= int((counter / "most").read_text()) <= jobs


OWN_CMAKELISTS = "cmake_minimum_required(VERSION 3.16)\nproject(own CXX)\nadd_executable(main src/main.cpp)\n"
OWN_BUILD_HAS_NO_TEST = "No test was found: the project's own CMake build defines no test"
OWN_BUILD_HAS_NO_SUCH_TEST = 'No test matching "{}" was found among the tests that the project\'s own CMake build defines'


# (words, files of the project's own, the last line): the line names where the tests would have come from, the
# convention or the project's own CMake build.
@pytest.mark.parametrize("words, own, last", [
    (["--test", "all"], {}, NO_TEST.format("")),
    (["-u", "--test", "all"], {}, NO_TEST.format("")),  # no CMakeLists.txt: built by convention all the same
    (["--test", "all"], {"CMakeLists.txt": OWN_CMAKELISTS}, NO_TEST.format("")),  # not used without -u
    (["-u", "--test", "all"], {"CMakeLists.txt": OWN_CMAKELISTS}, OWN_BUILD_HAS_NO_TEST),
    (["-u", "--test", "unit"], {"CMakeLists.txt": OWN_CMAKELISTS}, OWN_BUILD_HAS_NO_SUCH_TEST.format("unit")),
    (["--test", "all"], {"CMakeLists.txt": OWN_CMAKELISTS, "use-cmake.kuzo": ""}, OWN_BUILD_HAS_NO_TEST),
], ids=["convention", "u-without-cmakelists", "cmakelists-without-u", "own-build", "own-build-named", "marker"])
def test_local_build_tests_asked_of_a_project_without_any_say_where_tests_come_from(isolated, run_kuzo, real_tools,
                                                                                   words, own, last):
    project = isolated.root / "no_tests"
    (project / "src").mkdir(parents=True)
    (project / "src" / "main.cpp").write_text("int main() { return 0; }\n")
    for name, text in own.items():
        (project / name).write_text(text)
    result = real_build(run_kuzo, real_tools, project, *words)
    assert result.returncode == 1
    assert result.stdout.rstrip("\n").splitlines()[-1] == "\u25cf [err] " + last, result.stdout
    assert "ctest" not in result.stdout


def test_local_build_loads_no_library_that_only_online_commands_need(isolated, run_kuzo, fake, hello):
    # The dynamic loader names every library it loads. Once the tools are installed (the first build downloads
    # them), the synchronisation database, the transfer library and the REST client with its TLS and compression
    # libraries (in the module inside the program) are loaded only when an online command needs them, never by a
    # local build; libgit2 only when the ignore rules are asked something the last build's answers do not settle,
    # which a build that changed nothing never does.
    words = ["-t", TARGET, "--distro-install", "all", hello]
    assert run_kuzo(*words).returncode == 0
    result = run_kuzo(*words, env={"LD_DEBUG": "files"})
    assert result.returncode == 0, result.stdout + result.stderr
    loaded = [line for line in result.stderr.splitlines() if "file=" in line and "[0];  needed by" in line]
    assert any("libstdc++" in line for line in loaded), result.stderr[:2000]
    for not_needed in ("libsqlite3", "libcurl", "libgit2", "libcpprest", "libssl", "libcrypto.so", "libbrotli",
                       "/proc/self/fd/"):
        assert not [line for line in loaded if not_needed in line], not_needed
