"""A rebuild configures CMake again only when something CMake reads from kuzo changed: a fake `cmake` records
which steps kuzo asks for."""
import re

import pytest

from fake_toolchain import fake_distribution

TARGET = "linux-cxx17"


@pytest.fixture
def project(isolated):
    p = isolated.root / "proj"
    (p / "src").mkdir(parents=True)
    (p / "src" / "main.cpp").write_text("int main() { return 0; }\n")
    (p / "src" / "util.cpp").write_text("int util() { return 1; }\n")
    return p


@pytest.fixture
def cmake(isolated, recorder):
    isolated.env["KUZO_DISTRO_JSON"] = str(fake_distribution(isolated.root / "kit", {TARGET: "Ninja"}))
    recorder("ctest")
    return recorder("cmake")


def bin_dir(project):
    return project / "build" / TARGET / "bin"


def build(run_kuzo, project, *words, env=None):
    result = run_kuzo("--distro-install", "all", "-t", TARGET, project, *words, env=env)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "[ok] built." in result.stdout
    return result


def steps(calls):
    return ["build" if call["argv"][1] == "--build" else "configure" for call in calls]


def built_once(run_kuzo, project, cmake, *words, env=None):
    """A first build, with what a real CMake would have left in the build directory."""
    assert "[ok] configured." in build(run_kuzo, project, *words, env=env).stdout
    assert steps(cmake.calls()) == ["configure", "build"]
    (bin_dir(project) / "CMakeCache.txt").write_text("# cache\n")
    (bin_dir(project) / "build.ninja").write_text("# rules\n")
    return len(cmake.calls())


def cut_stamp(project):
    stamp = bin_dir(project) / ".kuzo-configured"
    text = stamp.read_text()
    stamp.write_text(text[: len(text) // 2])


# (what changes between the two builds, words of the second build, steps of the second build)
@pytest.mark.parametrize("change, words, expected", [
    (None, (), ["build"]),
    (lambda p: (p / "src" / "util.cpp").write_text("int util() { return 2; }\n"), (), ["build"]),
    (lambda p: (p / "src" / "more.cpp").write_text("int more() { return 3; }\n"), (), ["configure", "build"]),
    (None, ("-DFEATURE=1",), ["configure", "build"]),
    (None, ("-C", "Release"), ["configure", "build"]),
    (None, ("--", "-DUSER=1"), ["configure", "build"]),
    # A new option file changes the proxy toolchain that includes it.
    (lambda p: (p / ".kuzo").mkdir() or (p / ".kuzo" / "opts").write_text("set(X 1)\n"), (), ["configure", "build"]),
    (lambda p: (bin_dir(p) / "CMakeCache.txt").unlink(), (), ["configure", "build"]),
    (lambda p: (bin_dir(p) / "build.ninja").unlink(), (), ["configure", "build"]),
    (cut_stamp, (), ["configure", "build"]),
    (lambda p: (bin_dir(p) / ".kuzo-configured").unlink(), (), ["configure", "build"]),
], ids=["nothing", "source-edited", "source-added", "define-added", "config-changed", "cmake-word-added",
        "opts-created", "cache-deleted", "ninja-file-deleted", "stamp-cut-short", "stamp-deleted"])
def test_rebuild_configures_only_when_needed(run_kuzo, project, cmake, change, words, expected):
    first = built_once(run_kuzo, project, cmake)
    if change:
        change(project)
    result = build(run_kuzo, project, *words)
    assert steps(cmake.calls()[first:]) == expected
    # A configure that did not run is not said to have run.
    assert ("[ok] configured." in result.stdout) == ("configure" in expected), result.stdout


def test_an_edited_option_file_is_left_to_cmake_build(run_kuzo, project, cmake):
    """The proxy toolchain includes the file, so `cmake --build` configures again by itself when it changes."""
    (project / ".kuzo").mkdir()
    (project / ".kuzo" / "opts").write_text("set(X 1)\n")
    first = built_once(run_kuzo, project, cmake)
    (project / ".kuzo" / "opts").write_text("set(X 2)\n")
    build(run_kuzo, project)
    assert steps(cmake.calls()[first:]) == ["build"]


def test_a_failed_configure_is_run_again(isolated, run_kuzo, recorder, project, cmake):
    first = built_once(run_kuzo, project, cmake)
    recorder("cmake", status=1)
    (project / "src" / "more.cpp").write_text("int more() { return 3; }\n")
    failed = run_kuzo("--distro-install", "all", "-t", TARGET, project)
    assert failed.returncode == 1 and "configure failed in" in failed.stdout
    recorder("cmake")
    build(run_kuzo, project)
    assert steps(cmake.calls()[first:]) == ["configure", "configure", "build"]


def test_verbose_says_why_the_configure_was_skipped_or_run(run_kuzo, project, cmake):
    first = built_once(run_kuzo, project, cmake)
    skipped = run_kuzo("--distro-install", "all", "-t", TARGET, project, "-v")
    assert skipped.returncode == 0, skipped.stdout + skipped.stderr
    assert "configure skipped:" in skipped.stdout
    (bin_dir(project) / "CMakeCache.txt").unlink()
    ran = run_kuzo("--distro-install", "all", "-t", TARGET, project, "-v")
    assert "configuring: no CMakeCache.txt in the build directory" in ran.stdout
    assert steps(cmake.calls()[first:]) == ["build", "configure", "build"]



# CMake takes these from the environment only at a first configure and keeps them in its cache: a change needs a
# cache made from nothing, which a real CMake would then write again.
@pytest.mark.parametrize("variable, value", [
    ("CC", "/usr/bin/cc"), ("CXX", "/usr/bin/c++"), ("CFLAGS", "-O1"), ("CXXFLAGS", "-O1"), ("LDFLAGS", "-Wl,-O1"),
    ("CMAKE_C_COMPILER_LAUNCHER", "ccache"), ("CMAKE_CXX_COMPILER_LAUNCHER", "ccache"), ("compiler", None)])
def test_what_cmake_reads_from_the_environment_configures_afresh_once(isolated, run_kuzo, project, cmake, variable,
                                                                      value):
    first = built_once(run_kuzo, project, cmake)
    env = {variable: value} if value else {}
    if not value:
        # Another compiler first on PATH, of the name CMake looks for.
        compiler = isolated.bin / "c++"
        compiler.write_text("#!/bin/sh\nexec /usr/bin/c++ \"$@\"\n")
        compiler.chmod(0o755)
    changed = run_kuzo("--distro-install", "all", "-t", TARGET, project, "-v", env=env)
    assert changed.returncode == 0, changed.stdout + changed.stderr
    reason = re.search(r"configuring afresh: (.*) changed since the last configure", changed.stdout)
    assert reason and variable in reason[1].split(", "), changed.stdout
    assert not (bin_dir(project) / "CMakeCache.txt").exists()
    (bin_dir(project) / "CMakeCache.txt").write_text("# cache\n")
    build(run_kuzo, project, env=env)
    assert steps(cmake.calls()[first:]) == ["configure", "build", "build"]


# A variable set on the command line of the last configure and not on this one stays in CMake's cache, and CMake
# refuses another generator in a directory configured with one: the cache goes, once. A variable set again to
# another value needs no new cache.
@pytest.mark.parametrize("first, second, reason", [
    (("--", "-DUSER=1"), (), "USER is no longer set on the configure command"),
    (("--", "-D", "USER:BOOL=ON"), (), "USER is no longer set on the configure command"),
    (("--", "-DUSER=1"), ("--", "-DUSER=2"), None),
    ((), ("-G", "Unix Makefiles"), "-G Ninja is now -G Unix Makefiles"),
], ids=["variable-dropped", "typed-variable-dropped", "variable-changed", "generator-changed"])
def test_what_the_last_configure_set_and_this_one_does_not_configures_afresh_once(run_kuzo, project, cmake, first,
                                                                                  second, reason):
    built_once(run_kuzo, project, cmake, *first)
    changed = run_kuzo("--distro-install", "all", "-t", TARGET, "-v", project, *second)
    assert changed.returncode == 0, changed.stdout + changed.stderr
    afresh = re.findall(r"configuring afresh: (.*)", changed.stdout)
    assert afresh == ([reason] if reason else []), changed.stdout
    assert (bin_dir(project) / "CMakeCache.txt").exists() == (reason is None)
    (bin_dir(project) / "CMakeCache.txt").write_text("# cache\n")
    again = run_kuzo("--distro-install", "all", "-t", TARGET, "-v", project, *second)
    assert again.returncode == 0 and "configuring afresh" not in again.stdout, again.stdout
