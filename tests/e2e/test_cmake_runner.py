"""The CMake and CTest runners against a fake `cmake` and `ctest`: argv, working directories and output."""
import json
import sys

import pytest

from conftest import STANDINS
from fake_toolchain import fake_distribution

sys.path.insert(0, str(STANDINS))
import distro_kit  # noqa: E402

TARGET = "linux-cxx17"


@pytest.fixture
def project(isolated):
    """A project with its own CMakeLists.txt, built with -u so that the runner sees it directly."""
    p = isolated.root / "proj"
    (p / "src").mkdir(parents=True)
    (p / "CMakeLists.txt").write_text("project(p)\n")
    (p / "src" / "main.cpp").write_text("int main() { return 0; }\n")
    return p


@pytest.fixture
def fake(isolated, recorder):
    """fake(mapping=..., **cmake_config) -> (cmake, ctest) recorders on a distribution with that mapping."""

    def install(mapping=None, **cmake_config):
        isolated.env["KUZO_DISTRO_JSON"] = str(fake_distribution(isolated.root / "kit",
                                                                 {TARGET: "Ninja"} if mapping is None else mapping))
        return recorder("cmake", **cmake_config), recorder("ctest")

    return install


def runs(ctest):
    """The CTest runs, without the listings that first ask which tests a run would select."""
    return [call for call in ctest.calls() if "--show-only=json-v1" not in call["argv"]]


def build_dir(project):
    return str((project / "build" / TARGET / "bin").resolve())


def kuzo_build(run_kuzo, project, *words, **kw):
    return run_kuzo("--distro-install", "all", "-t", TARGET, project, "-u", *words, **kw)


@pytest.mark.parametrize("words, generator, build_tail", [
    ((), "Ninja", []),
    (("-G", "Unix Makefiles", "-j", "3"), "Unix Makefiles", ["--", "-j3"]),
    (("-G", "Visual Studio 17 2022", "-j", "5"), "Visual Studio 17 2022", ["--", "/maxcpucount:5"]),
    (("-j", "4", "-o", "app", "-C", "Release"), "Ninja", ["--target", "app", "--parallel", "4"]),
])
def test_runner_argv(isolated, run_kuzo, fake, project, words, generator, build_tail):
    cmake, ctest = fake()
    result = kuzo_build(run_kuzo, project, *words)
    assert result.returncode == 0, result.stdout + result.stderr
    jobs = words[words.index("-j") + 1] if "-j" in words else None
    build_type = "Release" if "-C" in words else "Debug"
    configure, build = cmake.calls()
    toolchain = str((project / "build" / TARGET / "sysroot").resolve() / "proxy.cmake")
    hunter_jobs = configure["argv"][2]
    assert configure["argv"] == ["cmake", str(project.resolve()), hunter_jobs, f"-DCMAKE_TOOLCHAIN_FILE={toolchain}",
                                 f"-DCMAKE_BUILD_TYPE={build_type}", "-DKUZO_LIB_ONLY=OFF", "-DQVVK_LIB_ONLY=OFF",
                                 "-G", generator]
    assert configure["cwd"] == build_dir(project)
    if jobs:
        assert hunter_jobs == f"-DHUNTER_JOBS_NUMBER={jobs}"
    else:
        assert int(hunter_jobs.removeprefix("-DHUNTER_JOBS_NUMBER=")) >= 1
    assert build["argv"] == ["cmake", "--build", build_dir(project), "--config", build_type] + build_tail
    assert build["cwd"] == str(project.resolve())
    assert ctest.calls() == []
    assert "[ok] configured." in result.stdout and "[ok] built." in result.stdout


def test_runner_eclipse_repoints_the_ide_project_and_leaves_the_users_recipe_alone(run_kuzo, fake, project):
    cmake, _ = fake()
    # CMake would have written the IDE project while configuring; the fake does not.
    ide_project = project / "build" / TARGET / "bin" / ".project"
    ide_project.parent.mkdir(parents=True)
    ide_project.write_text("<projectDescription><linkedResources><link><name>[Source directory]</name><type>2</type>"
                           "<location>/elsewhere</location></link></linkedResources></projectDescription>")
    result = kuzo_build(run_kuzo, project, "-G", "Eclipse CDT4 - Ninja")
    assert result.returncode == 0, result.stdout + result.stderr
    configure, build = cmake.calls()
    assert configure["argv"][-2:] == ["-G", "Eclipse CDT4 - Ninja"]
    assert "--" not in build["argv"]
    assert f"<location>{project.resolve()}</location>" in ide_project.read_text()
    assert (project / "CMakeLists.txt").read_text() == "project(p)\n"


def test_runner_unmapped_target_builds_with_makefiles_and_computed_jobs(run_kuzo, fake, project):
    cmake, _ = fake(mapping={"wasm-cxx17": "Ninja"})
    result = kuzo_build(run_kuzo, project, "-j", "0")
    assert result.returncode == 0, result.stdout + result.stderr
    configure, build = cmake.calls()
    assert configure["argv"][-2:] == ["-G", "Unix Makefiles"]
    jobs = int(configure["argv"][2].removeprefix("-DHUNTER_JOBS_NUMBER="))
    assert jobs >= 1  # -j 0 means "computed", never a literal 0
    assert build["argv"][-2:] == ["--", f"-j{jobs}"]


def test_runner_user_words_come_before_the_runner_defines(run_kuzo, fake, project):
    cmake, _ = fake()
    result = kuzo_build(run_kuzo, project, "--", "-DX=1", "-DCMAKE_BUILD_TYPE=Mine")
    assert result.returncode == 0, result.stdout + result.stderr
    argv = cmake.calls()[0]["argv"]
    assert argv[1:4] == [str(project.resolve()), "-DX=1", "-DCMAKE_BUILD_TYPE=Mine"]
    assert argv[4].startswith("-DHUNTER_JOBS_NUMBER=")
    assert argv.index("-DCMAKE_BUILD_TYPE=Debug") > argv.index("-DCMAKE_BUILD_TYPE=Mine")


def test_runner_generator_given_still_needs_the_environments_tool(isolated, run_kuzo, recorder, project):
    cmake = recorder("cmake")
    distro = distro_kit.build(isolated.root / "kit")
    index = json.loads(distro.read_text())
    index["distro"] = [item for item in index["distro"] if item["name"] == "hunter"]
    index["modes"] = {"default": []}
    distro.write_text(json.dumps(index))
    isolated.env["KUZO_DISTRO_JSON"] = str(distro)
    result = kuzo_build(run_kuzo, project, "-G", "Ninja")
    assert result.returncode == 1
    assert "environments" in result.stdout
    assert cmake.calls() == []


def test_runner_quiet_configure_failure_shows_cmake_output_after_the_cross_line(run_kuzo, fake, project):
    fake(stdout="FAKE-STDOUT\n", stderr="FAKE-STDERR\n", status=1)
    result = kuzo_build(run_kuzo, project, "--test", "all")
    assert result.returncode == 1
    out = result.stdout
    cross = out.index("[err] configuring.")
    assert cross < out.index("FAKE-STDOUT") < out.index("FAKE-STDERR") < out.index("configure failed in " +
                                                                                build_dir(project))
    assert "FAKE-STDERR" not in result.stderr
    assert "[ok] configured." not in out


def test_runner_verbose_shows_cmake_output_live_without_status_lines(run_kuzo, fake, project):
    fake(stdout="FAKE-STDOUT\n", stderr="FAKE-STDERR\n")
    result = kuzo_build(run_kuzo, project, "-v")
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.count("FAKE-STDOUT") == 2 and result.stderr.count("FAKE-STDERR") == 2
    assert "[ok]" not in result.stdout and "[err]" not in result.stdout


def test_runner_flooding_failure_completes_and_reports(run_kuzo, fake, project):
    fake(flood=1 << 20, status=1)
    result = kuzo_build(run_kuzo, project, timeout=60)
    assert result.returncode == 1
    assert result.stdout.count("o" * 4096) >= 1 and ("e" * (1 << 20)) in result.stdout
    assert result.stdout.index("o" * (1 << 20)) < result.stdout.index("e" * (1 << 20))
    assert "configure failed in" in result.stdout


@pytest.mark.parametrize("tests, regexes", [
    (["all"], [None]),
    (["unit", "all"], ["unit", None]),
])
def test_runner_ctest_once_per_name(run_kuzo, fake, project, tests, regexes):
    _, ctest = fake()
    words = [w for t in tests for w in ("--test", t)]
    result = kuzo_build(run_kuzo, project, *words, "--exclude-test", "slow", "-j", "2")
    assert result.returncode == 0, result.stdout + result.stderr
    calls = runs(ctest)
    assert len(calls) == len(tests)
    for call, regex in zip(calls, regexes):
        expected = ["ctest", "--build-config", "Debug", "--verbose", "-j2", "--exclude-regex", "slow",
                    "--no-tests=error"]
        assert call["argv"] == expected + ([] if regex is None else ["--tests-regex", regex])
        assert call["cwd"] == build_dir(project)


def test_runner_ctest_without_exclusion_passes_an_empty_expression(run_kuzo, fake, project):
    _, ctest = fake()
    result = kuzo_build(run_kuzo, project, "--test", "all")
    assert result.returncode == 0, result.stdout + result.stderr
    argv = runs(ctest)[0]["argv"]
    assert argv[argv.index("--exclude-regex") + 1] == ""


def test_runner_failing_ctest_stops_the_later_names(isolated, run_kuzo, fake, recorder, project):
    fake()
    ctest = recorder("ctest", stdout="CTEST-SAYS-NO\n", status=8)
    result = kuzo_build(run_kuzo, project, "--test", "unit", "--test", "all")
    assert result.returncode == 1
    assert len(runs(ctest)) == 1
    assert "[err]" in result.stdout and "--tests-regex unit" in result.stdout
    assert "CTEST-SAYS-NO" in result.stdout


def test_runner_no_tests_requested_runs_no_ctest(run_kuzo, fake, project):
    _, ctest = fake()
    result = kuzo_build(run_kuzo, project)
    assert result.returncode == 0, result.stdout + result.stderr
    assert ctest.calls() == []


def test_runner_eclipse_recipe_gains_the_remote_targets_once_with_the_directory_escaped(isolated, run_kuzo, fake):
    cmake, _ = fake()
    project = isolated.root / 'we"ird$dir\\x'
    (project / "src").mkdir(parents=True)
    (project / "src" / "main.cpp").write_text("int main() { return 0; }\n")
    ide_project = project / "build" / TARGET / "bin" / ".project"
    ide_project.parent.mkdir(parents=True)
    recipe_file = project / "build" / TARGET / "recipe" / "CMakeLists.txt"
    written = []
    for _ in range(2):
        ide_project.write_text("<projectDescription><linkedResources></linkedResources></projectDescription>")
        result = run_kuzo("--distro-install", "all", "-t", TARGET, project, "-G", "Eclipse CDT4 - Unix Makefiles")
        assert result.returncode == 0, result.stdout + result.stderr
        written.append(recipe_file.stat().st_mtime_ns)
    # A build that changes nothing leaves the recipe as it was, so CMake has nothing to configure again.
    assert written[0] == written[1]
    recipe = recipe_file.read_text()
    escaped = str(project.resolve()).replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$")
    lines = [line for line in recipe.splitlines() if line.startswith("add_custom_target(remote-")]
    assert lines == [
        f'add_custom_target(remote-linux-cxx17 "kuzo" "build" "{escaped}" "-t linux-cxx17" "-G" '
        '"\\"\\"Eclipse CDT4 - Unix Makefiles\\"\\"" ) ',
        f'add_custom_target(remote-wasm-cxx17 "kuzo" "build" "{escaped}" "-t wasm-cxx17" "-G" '
        '"\\"\\"Eclipse CDT4 - Unix Makefiles\\"\\"" ) ',
        f'add_custom_target(remote-macos-cxx17 "kuzo" "build" "{escaped}" "-t clang-cxx17" "-G" '
        '"\\"\\"Eclipse CDT4 - Unix Makefiles\\"\\"" ) ',
        f'add_custom_target(remote-windows-cxx17 "kuzo" "build" "{escaped}" "-t windows-cxx17" "-G" '
        '"\\"\\"Eclipse CDT4 - MinGW Makefiles\\"\\"" ) ',
    ]
    assert recipe.endswith("\n" + "\n".join(lines) + "\n")
    assert len(cmake.calls()) == 4
