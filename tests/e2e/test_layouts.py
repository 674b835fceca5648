"""Small projects shaped like real ones (tests/fixtures/layouts/), built by convention with the real CMake and the
build's own distribution: each builds and its programs print what they compute, or the build ends with one line
that tells what failed."""
import json
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from conftest import BUILD_DIR, KUZO, SOURCE_DIR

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
    # A source another includes for its shared definitions alone, hiding the rest behind a macro it defines, is
    # compiled on its own as well.
    ("partial_include", "test/core_test", "core 12 hc 23\n", "app/main", "compressed 7 -> 16\n"),
    # A test folder's helper with no program beside it goes to the tests below it, not to the program at the top.
    ("helpers_beside_tests", "tests/unit/sum_test", "sum to 4 10 ok\n", "main", "sum to 10 is 55\n"),
    # Test cases whose harness header defines main make a test of their own, apart from the tool at the top.
    ("harness_main", "tests/cases", "vowels in banana 3\nharness: 0 failed\n", "tool", "convention has 4 vowels\n"),
    # A unity file that includes its parts by a path from the folder above its own finds them there.
    ("unity_include_path", "test/calc_test", "twice_square 5 50\n", "main", "twice the square of 3 is 18\n"),
    # C++ sources named .C, .c++ and .cp.
    ("cxx_extensions", "test/words_test", "OK! 2 ba\n", "app/main", "HELLO! 3 ozuk\n"),
    # A self-test main under a macro nothing sets leaves its source in the library.
    ("conditional_main", "test/checksum_test", "checksum abc 354\n", "app/main", "checksum of kuzo is 967\n"),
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


def build_on_terminal(isolated, real_tools, project, *words, timeout=300):
    """Runs kuzo with a terminal as its standard input, output and error, as a user does. Returns (status, output);
    a run that outlives the timeout, such as one whose test waits for the terminal, is stopped and fails."""
    if not KUZO.exists():
        pytest.skip(f"{KUZO} is not built yet")
    master, terminal = pty.openpty()
    argv = [str(KUZO), "--dont-upgrade", "--distro-install", "all", "-t", TARGET, str(project), *words]
    process = subprocess.Popen(argv, stdin=terminal, stdout=terminal, stderr=terminal, cwd=isolated.root,
                               env=isolated.merged_env(real_tools), start_new_session=True)
    os.close(terminal)
    output = b""
    deadline = time.monotonic() + timeout
    try:
        while True:
            if time.monotonic() > deadline:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                pytest.fail(f"still running after {timeout} s; the output so far:\n{output.decode(errors='replace')}")
            if select.select([master], [], [], 1)[0]:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal's other side closed: kuzo and its children have ended
                    chunk = b""
                if not chunk:
                    break
                output += chunk
            elif process.poll() is not None:
                break
        return process.wait(), output.decode(errors="replace")
    finally:
        os.close(master)


def without_colour(text):
    return re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", text)


# On a terminal, tests read /dev/null rather than the user's terminal: one that reads its input to the end finishes,
# and the status says how the tests went. CTest's lines come after the spinner's, each on a line of its own, and
# only errors are marked as such.
@pytest.mark.parametrize("name, status, logged", [
    ("reads_input", 0, "end of input after 0 characters"),
    ("failing_test", 1, "Test Failed"),
])
def test_tests_run_from_a_terminal_end_and_ctest_lines_stand_apart(isolated, real_tools, name, status, logged):
    project = isolated.root / name
    shutil.copytree(LAYOUTS / name, project)
    returned, output = build_on_terminal(isolated, real_tools, project, "--test", "all")
    assert returned == status, output
    log = (project / "build" / TARGET / "bin" / "Testing" / "Temporary" / "LastTest.log").read_text()
    assert logged in log, log
    # What a terminal shows of each line: the text after its last carriage return.
    shown = [without_colour(line).rstrip("\r").rsplit("\r", 1)[-1] for line in output.split("\n")]
    if status == 0:
        return
    for ctest_line in ("Errors while running CTest", "The following tests FAILED:"):
        assert ctest_line in shown, output
    informational = [line for line in shown if "UpdateCTestConfiguration" in line or "Test project " in line]
    assert informational and not [line for line in informational if "[err]" in line], output
