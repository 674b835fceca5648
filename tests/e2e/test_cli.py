"""The kuzo command line: help screen, validation errors, run, ci and the error report."""
import hashlib
import os
import subprocess
from pathlib import Path

import pytest

from conftest import KUZO, SOURCE_DIR

GOLDEN = SOURCE_DIR / "tests" / "e2e" / "golden"
ESC = "\x1b"
UNMATCHED = "\u25cf [err] The command : {} doesn't match any known kuzo command or existing directory to build."
INVITATION = "\u25cf [err] Something went wrong, for help on your issue, we would enjoy getting your report at "


def distro_id(isolated):
    return hashlib.sha1(isolated.distro_json.read_bytes()).hexdigest()[:7]


def golden_help(isolated):
    return (GOLDEN / "help.txt").read_text().replace("@DISTRO_ID@", distro_id(isolated))


def test_help_screen_matches_the_golden_copy(isolated, run_kuzo):
    result = run_kuzo("--help")
    assert result.returncode == 0, result.stdout
    assert result.stdout == golden_help(isolated)
    assert ESC not in result.stdout
    assert len(distro_id(isolated)) == 7


def test_help_without_words_or_upgrade_flag(isolated, run_kuzo):
    result = run_kuzo(dont_upgrade=False)
    assert (result.returncode, result.stdout) == (0, golden_help(isolated))


def test_help_on_a_terminal_is_coloured(isolated):
    if not KUZO.exists():
        pytest.skip("kuzo is not built yet")
    result = subprocess.run(["script", "-qec", f"{KUZO} --dont-upgrade --help", "/dev/null"],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, env=isolated.env, timeout=60)
    assert result.returncode == 0
    assert result.stdout.startswith(f"{ESC}[1m{ESC}[95mkuzo{ESC}[00m - {ESC}[97mv0.0.31{ESC}[00m - c++ companion.")
    assert f"{ESC}[33m * -t linux-cxx17{ESC}[00m" in result.stdout


@pytest.mark.parametrize("words, last_line", [
    (["nosuchword"], UNMATCHED.format("nosuchword")),
    (["--bogus", "."], UNMATCHED.format("--bogus")),
    (["--dont-check-cli-arg", "--bogus", "."], UNMATCHED.format("--bogus")),
    (["/DBAR", "."], UNMATCHED.format("/DBAR")),
    ([".", "-zzz"], "\u25cf [err] The option : '-zzz' does not exist in qvvk.\n"),
    (["-?"], "\u25cf [err] The option : '-?' does not exist in qvvk.\n"),
    ([".", "--"], "\u25cf [err] Expected argument following --\n"),
    ([".", "-jx"], "\u25cf [err] Unable to convert 'x' to destination type\n"),
])
def test_validation_errors_follow_the_help_screen(isolated, run_kuzo, words, last_line):
    result = run_kuzo(*words)
    assert result.returncode == 1
    assert result.stdout == golden_help(isolated) + last_line


@pytest.mark.parametrize("words, named", [
    ([".", "-j", "1", "-j", "2"], "-j, --jobs"),
    (["-C", "Debug", ".", "--config=Release"], "-C, --config"),
    (["-m", ".", "-m"], "-m, --monitor"),
])
def test_an_option_given_twice_is_one_line_naming_it(isolated, run_kuzo, words, named):
    result = run_kuzo(*words)
    assert result.returncode == 1
    assert result.stdout == f"\u25cf [err] The option {named} is given more than once.\n"


def test_directory_named_like_help_shows_help(isolated, run_kuzo):
    (isolated.root / "p" / "myhelp").mkdir(parents=True)
    result = run_kuzo("p/myhelp")
    assert (result.returncode, result.stdout) == (0, golden_help(isolated))


@pytest.mark.parametrize("words, status, out", [
    (["run", "false"], 1, ""),
    (["run", "kill -9 $$"], 9, ""),
    (["run", "echo a; echo b"], 0, "a\nb\n"),
    (["run", "echo", "$KUZO_HOME_DIR", "-zzz"], 0, None),
    (["run"], 1, ""),
    (["-t", "x", "run"], 1, ""),
])
def test_run_goes_through_the_shell(isolated, run_kuzo, words, status, out):
    result = run_kuzo(*words)
    assert result.returncode == status, result.stdout + result.stderr
    assert result.stdout == (out if out is not None else f"{isolated.toolhome} -zzz\n")


def test_ci_writes_the_workflow_and_rewrites_it(isolated, run_kuzo):
    project = isolated.root / "project"
    project.mkdir()
    workflow = project / ".github" / "workflows" / "ci.yml"
    for _ in range(2):
        result = run_kuzo("ci", cwd=project)
        assert (result.returncode, result.stdout) == (0, "Generated .github/workflows/ci.yml\n")
        assert workflow.read_bytes() == (GOLDEN / "ci.yml").read_bytes()
    lines = workflow.read_text().split("\n")
    assert len(lines) == 18 and lines[-1] == ""
    assert all(lines[n - 1].endswith(" ") for n in (1, 6, 13, 17))


def dockerfile_instructions():
    """The Dockerfile's instructions as (keyword, text) pairs, continuation lines joined, comments dropped."""
    instructions, current = [], ""
    for line in (SOURCE_DIR / "Dockerfile").read_text().splitlines():
        if not current and (not line.strip() or line.lstrip().startswith("#")):
            continue
        current += line.rstrip("\\").strip() + " "
        if not line.endswith("\\"):
            keyword, _, text = current.strip().partition(" ")
            instructions.append((keyword, text))
            current = ""
    return instructions


def test_ci_image_is_the_one_the_dockerfile_builds(isolated):
    image = next(line.split("container: ")[1] for line in (GOLDEN / "ci.yml").read_text().splitlines()
                 if "container: " in line)
    dockerfile = (SOURCE_DIR / "Dockerfile").read_text()
    assert f"docker build -t {image} ." in dockerfile
    instructions = dockerfile_instructions()
    assert instructions[0] in (("FROM", "debian:12"), ("FROM", "debian:bookworm"))
    copied = dict(text.split() for keyword, text in instructions if keyword == "COPY")
    runs = [text for keyword, text in instructions if keyword == "RUN"]
    for text in runs:
        subprocess.run(["bash", "-n", "-c", text], check=True, timeout=30)
    # The packages line of the install step, run on the real list, names every package CI installs.
    install = next(text for text in runs if "apt-get install" in text)
    listing = copied.get(".ci/packages") and install.split("&&")[1].split("| xargs")[0].strip()
    assert listing, install
    listed = subprocess.run(["bash", "-c", listing.replace(copied[".ci/packages"], ".ci/packages")], cwd=SOURCE_DIR,
                            capture_output=True, text=True, check=True, timeout=30).stdout.split()
    expected = [line.strip() for line in (SOURCE_DIR / ".ci" / "packages").read_text().splitlines()
                if line.strip() and not line.startswith("#")]
    assert listed == expected
    assert any("/usr/local/bin/kuzo" in text and "cmake --build" in text for text in runs)


def test_missing_temporary_directory_fails_no_command(isolated, run_kuzo):
    missing = isolated.root / "gone"
    result = run_kuzo("--help", env={"TMPDIR": missing})
    assert (result.returncode, result.stdout) == (0, golden_help(isolated))
    assert not missing.exists()


def test_ci_that_cannot_write_is_reported(isolated, run_kuzo):
    project = isolated.root / "project"
    (project / ".github").mkdir(parents=True)
    (project / ".github" / "workflows").write_text("a file where the directory goes")
    result = run_kuzo("ci", cwd=project)
    assert result.returncode == 1
    # The project's own file is in the way: one line naming the folder and the reason.
    assert result.stdout == "\u25cf [err] filesystem error: cannot create directories: Not a directory [.github/workflows]\n"


def test_missing_distribution_is_reported_with_status_1(isolated, run_kuzo):
    missing = isolated.tmp / "none.json"
    result = run_kuzo("--help", env={"KUZO_DISTRO_JSON": missing})
    assert result.returncode == 1
    # The user's own setting is at fault: one line naming the file and the reason, no crash report.
    assert result.stdout.strip().split("\n") == [f"\u25cf [err] Reading File {missing} error No such file or directory"]


def test_mode_file_that_is_a_directory_is_an_error(isolated, run_kuzo):
    (isolated.toolhome / ".distro.mode").mkdir()
    result = run_kuzo("--help")
    assert result.returncode == 1
    assert f"[err] Reading File {isolated.toolhome / '.distro.mode'} error Is a directory" in result.stdout
    assert INVITATION not in result.stdout


UNREACHABLE = "\u25cf [err] Cannot reach the service at http://127.0.0.1:9: Failed to connect to any resolved endpoint"


@pytest.mark.parametrize("words, line", [
    (["build", "."], UNREACHABLE),
    ([".run", "ls"], UNREACHABLE),
    ([".envzip"], "\u25cf [err] The environments tool was not found."),
])
def test_remote_commands_without_service_tools_or_procedures_report_why(isolated, run_kuzo, words, line):
    result = run_kuzo(*words)
    assert result.returncode == 1
    assert result.stdout.startswith("\u25cf [err] ") and "kuzo - v0.0.31" not in result.stdout
    assert f"{line}\n" in result.stdout


def test_procedure_text_of_the_wrong_shape_is_one_line(isolated, run_kuzo):
    result = run_kuzo("remote_procedure", "e30=")
    assert (result.returncode, result.stdout) == (1, "\u25cf [err] Expected {} to be a json array.\n")
