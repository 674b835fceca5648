"""Small projects shaped like real ones (tests/fixtures/layouts/), built by convention with the real CMake and the
build's own distribution: each builds and its programs print what they compute, or the build ends with one line
that tells what failed."""
import json
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import BUILD_DIR, SOURCE_DIR

TARGET = "linux-cxx17"
LAYOUTS = SOURCE_DIR / "tests" / "fixtures" / "layouts"
INVITATION = "Something went wrong"
DIAGNOSTIC = "Dynamic exception type"


@pytest.fixture(scope="module")
def real_tools():
    """A tool home shared by this file's tests, filled once from the build's own distribution."""
    home = Path(tempfile.mkdtemp(prefix="kuzo-e2e-layouts-"))
    yield {"KUZO_HOME_DIR": home, "KUZO_DISTRO_JSON": BUILD_DIR / "distribution" / "distro.json"}
    shutil.rmtree(home, ignore_errors=True)


@pytest.fixture
def build_layout(isolated, run_kuzo, real_tools):
    """build_layout(name, *words) copies the layout under its own name and builds it; returns (project, result)."""

    def build(name, *words):
        project = isolated.root / name
        shutil.copytree(LAYOUTS / name, project)
        result = run_kuzo("--distro-install", "all", "-t", TARGET, project, *words, env=real_tools, timeout=300)
        result.stdout = re.sub(r"\r|\x1b\[K", "", result.stdout)
        return project, result

    return build


def run_program(project, relative):
    program = project / "build" / TARGET / "bin" / relative
    completed = subprocess.run([str(program)], capture_output=True, text=True, timeout=30)
    assert completed.returncode == 0, f"{relative}: {completed.returncode} {completed.stderr}"
    return completed.stdout


def compile_commands(project):
    return json.loads((project / "build" / TARGET / "bin" / "compile_commands.json").read_text())


def no_root_include_directory(project):
    """No package hands its consumers the root directory as a system include directory."""
    return not [c for c in compile_commands(project) if re.search(r"-isystem /(\s|$)", c["command"])]


@pytest.mark.parametrize("name, words, printed, line", [
    # A helper in tools/ goes to tools/gen, not to the program at the root.
    ("tools_beside_root", [], {"tools/gen": "common says 42\n", "main": "hello\n"}, None),
    # A helper that no program holds is named; the rest builds.
    ("stray_sources", [], {"app/main": "count 3\n"},
     'Sources outside the source directories, compiled in no program: "misc/scratch.cpp"; put them in a source '
     "directory or next to a program"),
    # A folder with a blank; programs named like CMake's own targets; tests named "test" and with a blank.
    ("My Proj", ["--test", "all"], {"src/src-help": "help\n", "src/src-all": "all\n", "src/src-clean": "clean\n",
                                    "src/src-install": "install\n", "src/package": "package\n"}, None),
    # An include root and a given source directory with blanks.
    ("third_party_headers", [], {"app/main": "calc 42 twice 4\n"}, None),
    ("given_sources", ["-s", "my src"], {"app/main": "square 49\n"}, None),
    # test/ is an include root (test/sub includes "helper.h"), and its helper still goes with test/main.
    ("helper_beside_program", [], {"test/main": "helper 42 lib 7\n", "test/sub/sub_main": "base 40\n"}, None),
    # A calling-convention macro before main makes a test; a sample program held in a string does not.
    ("portable_c", ["--test", "all"], {"tests/cdecl_test": "cdecl 3\n", "tests/sample_test": "sample 16\n"}, None),
    # A marker in the project directory itself: the project's own CMakeLists.txt.
    ("own_cmakelists", [], {"own": "own recipe\n"},
     "Found use-cmake.kuzo in the project directory, building with its CMakeLists.txt (remove use-cmake.kuzo to "
     "build by conventions )"),
])
def test_layout_builds_and_its_programs_run(build_layout, name, words, printed, line):
    project, result = build_layout(name, *words)
    assert result.returncode == 0, result.stdout + result.stderr
    assert {program: run_program(project, program) for program in printed} == printed
    if line is not None:
        assert line in result.stdout.splitlines(), result.stdout
    if "--test" in words:
        log = (project / "build" / TARGET / "bin" / "Testing" / "Temporary" / "LastTest.log").read_text()
        assert log.count("Test Passed.") == 2, log
    assert no_root_include_directory(project)


# Shapes met in real libraries, each with a program and a test that prints what only the right build computes: an
# old driver kept under #if 0, a generated table and the parts of a unity file included by another source, a
# vendored library beside the header included through a shorter path, and test cases that register themselves
# from files of their own in a project whose folder is its only source directory.
@pytest.mark.parametrize("name, test, test_printed, program, program_printed", [
    ("disabled_main", "test/digits_test", "digits 4 sum 8\n", "app/main", "2024: 4 digits, sum 8\n"),
    ("included_table", "test/squares_test", "square 7 49 square 10 -1\n", "app/main", "3 squared is 9\n"),
    ("unity_file", "test/calc_test", "calc 3 4 15\n", "app/main", "2 + 2 * 5 = 12\n"),
    ("vendored_library", "test/score_test", "score 1 2 3 60\n", "app/main", "score 30\n"),
    ("self_registering_tests", "tests/runner", "ran 2 cases, 0 failed\n", "main", "1,234,567\n"),
])
def test_real_library_shapes_build_and_their_tests_pass(build_layout, name, test, test_printed, program,
                                                        program_printed):
    project, result = build_layout(name, "--test", "all")
    assert result.returncode == 0, result.stdout + result.stderr
    assert "compiled in no program" not in result.stdout, result.stdout
    assert run_program(project, program) == program_printed
    assert run_program(project, test) == test_printed
    log = (project / "build" / TARGET / "bin" / "Testing" / "Temporary" / "LastTest.log").read_text()
    assert log.count("Test Passed.") == 1 and test_printed in log, log


# Two local dependencies with one folder name, each with its own build directory and package, found by the project.
def test_layout_dependencies_named_alike_install_apart_and_keep_their_names(build_layout, run_kuzo, real_tools):
    project, result = build_layout("same_folder_deps")
    assert result.returncode == 0, result.stdout + result.stderr
    assert run_program(project, "app/main") == "one 1 two 2\n"
    tree = project / "build" / TARGET
    assert sorted(p.name for p in (tree / "deps").iterdir()) == ["a", "third_a"]
    assert sorted(p.name for p in (tree / "sysroot" / "lib" / "cmake").iterdir()) == ["a_a", "third_a_third_a"]
    app = [c["command"] for c in compile_commands(project) if c["file"].endswith("app/main.cpp")]
    assert len(app) == 1 and f"-isystem {tree.resolve() / 'sysroot' / 'include'} " in app[0]
    assert no_root_include_directory(project)

    program = tree / "bin" / "app" / "main"
    linked = program.stat().st_mtime_ns
    again = run_kuzo("--distro-install", "all", "-t", TARGET, project, env=real_tools, timeout=300)
    assert again.returncode == 0, again.stdout + again.stderr
    assert sorted(p.name for p in (tree / "deps").iterdir()) == ["a", "third_a"]
    # The local dependencies are installed again, but nothing of theirs changed: the program is not linked again.
    assert program.stat().st_mtime_ns == linked


@pytest.mark.parametrize("name, words, failed_line", [
    ("broken_build", [], "[err] build failed in "),
    ("failing_test", ["--test", "all"], "--no-tests=error"),
])
def test_layout_whose_own_code_fails_ends_with_that_steps_line_and_no_report_invitation(build_layout, name, words,
                                                                                          failed_line):
    _, result = build_layout(name, *words)
    assert result.returncode == 1
    assert INVITATION not in result.stdout and DIAGNOSTIC not in result.stdout, result.stdout
    last = result.stdout.rstrip("\n").splitlines()[-1]
    assert "[err] " in last and failed_line in last, result.stdout
