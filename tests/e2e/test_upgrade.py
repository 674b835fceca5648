"""The daily release check and the self-upgrade, run on a copy of the program in a folder with a blank."""
import hashlib
import json
import os
import shutil
import subprocess
import time
import zipfile
from pathlib import Path

import pytest

from conftest import KUZO
import isolation

HELP_FIRST_LINE = "kuzo - v0.0.31 - c++ companion."
NEW_PROGRAM = "#!/bin/sh\necho new\n"
ANNOUNCED = "\U0001F195 kuzo version available on kuzo-labs/cli."
CLOSING = "We will close, the next time you will come back you will be in the newer version"
QUESTION = "Do you want to perform the upgrade ?."
REMINDER = ("You will be reminded in 24h for the update again. "
            "Or pass --force-upgrade if you want it earlier")
LATEST = "/repos/kuzo-labs/cli/releases/latest"
ASSET = "/download/v0.0.32/kuzo-linux.zip"


def make_archive(path, entries):
    """A zip of (name, text, mode) entries, made as release archives are."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text, mode in entries:
            info = zipfile.ZipInfo(name, (2021, 5, 26, 10, 58, 38))
            info.create_system = 3
            info.external_attr = (0o100000 | mode) << 16
            archive.writestr(info, text)
    return path.read_bytes()


def upper_case_line(sha1):
    return f"What is new.\r\nkuzo-linux.zip:{sha1.upper()}\r\n"


def serve_release(isolated, standin, name, archive_entries, notes=upper_case_line, tag="v0.0.32", cut=None):
    """Starts the release repository with one release `tag` whose Linux asset holds `archive_entries` (only its
    first `cut` bytes when given); the notes are notes(SHA-1 of the asset)."""
    fixture = isolated.root / f"release-{name}"
    fixture.mkdir()
    archive = fixture / "kuzo-linux.zip"
    data = make_archive(archive, archive_entries)[:cut]
    archive.write_bytes(data)
    sha1 = hashlib.sha1(data).hexdigest()
    notes = notes(sha1)
    release = {"tag_name": tag, "name": f"kuzo {tag}", "body": notes,
               "assets": [{"name": "kuzo-macos.zip"}, {"name": "kuzo-linux.zip", "file": "kuzo-linux.zip"}]}
    (fixture / "github.json").write_text(json.dumps({"repos": {"kuzo-labs/cli": {"releases": [release]}}}))
    return standin("github.py", "--fixture", fixture), sha1


def installed_copy(isolated, name):
    """build/kuzo copied to <root>/<name>/my bin/kuzo."""
    if not KUZO.exists():
        pytest.skip(f"{KUZO} is not built yet")
    copy = isolated.root / name / "my bin" / "kuzo"
    copy.parent.mkdir(parents=True)
    shutil.copy2(KUZO, copy)
    return copy


def run(isolated, program, *words, server=None, stdin=None):
    env = {"KUZO_GITHUB_API_ROOT": server.url} if server else {}
    return subprocess.run([str(program), *words], input=stdin, stdin=None if stdin else subprocess.DEVNULL,
                          capture_output=True, text=True, env=isolated.merged_env(env), cwd=str(isolated.root),
                          timeout=60)


def paths(server):
    return [r["path"] for r in server.requests()]


def wait_until_replaced(program, old_size, bound=20):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        if program.exists() and program.stat().st_size != old_size:
            return True
        time.sleep(0.1)
    return False


def test_upgrade_installs_a_verified_release_after_the_program_ends(isolated, standin):
    server, sha1 = serve_release(isolated, standin, "good", [("bin/kuzo", NEW_PROGRAM, 0o755)])
    program = installed_copy(isolated, "good")
    result = run(isolated, program, "--force-upgrade", "--auto-upgrade", "--help", server=server)

    assert result.returncode == 0, result.stdout
    lines = result.stdout.splitlines()
    for line in (ANNOUNCED, QUESTION, "expected sha1 : " + sha1, CLOSING):
        assert line in lines, result.stdout
    assert HELP_FIRST_LINE not in result.stdout
    assert lines[-1] == CLOSING
    assert paths(server) == [LATEST, ASSET]

    assert wait_until_replaced(program, KUZO.stat().st_size)
    assert subprocess.run([str(program)], capture_output=True, text=True, timeout=10).stdout == "new\n"
    assert sorted(p.name for p in program.parent.iterdir()) == ["kuzo"]


CANNOT_INSTALL = {
    "archive without the program": ([("bin/other", NEW_PROGRAM, 0o755)], upper_case_line, None),
    "lower-case sha": ([("bin/kuzo", NEW_PROGRAM, 0o755)], lambda sha1: f"kuzo-linux.zip:{sha1}\n", None),
    "wrong sha": ([("bin/kuzo", NEW_PROGRAM, 0o755)], lambda sha1: "kuzo-linux.zip:" + "A" * 40, None),
    "not a zip": ([("bin/kuzo", NEW_PROGRAM, 0o755)], upper_case_line, 100),
}


@pytest.mark.parametrize("case", sorted(CANNOT_INSTALL))
def test_upgrade_that_cannot_be_verified_or_installed_leaves_the_program_and_runs_the_command(
        isolated, standin, case):
    entries, notes, cut = CANNOT_INSTALL[case]
    server, _ = serve_release(isolated, standin, "bad", entries, notes=notes, cut=cut)
    program = installed_copy(isolated, "bad")
    result = run(isolated, program, "--force-upgrade", "--auto-upgrade", "--help", server=server)

    assert result.returncode == 0, result.stdout
    assert HELP_FIRST_LINE in result.stdout.splitlines()
    assert CLOSING not in result.stdout
    asked = paths(server).count(ASSET)
    if case == "lower-case sha":
        assert asked == 0
        assert "No SHA-1 for kuzo-linux.zip in the release notes: upgrade skipped." in result.stdout
    elif case == "wrong sha":
        assert asked == 6
        assert result.stdout.count("exepected hash : " + "a" * 40) == 6  # five retries and the failure
    elif case == "archive without the program":
        assert "The release v0.0.32 holds no program kuzo in bin: upgrade skipped." in result.stdout
    else:
        assert "[err] Downloading v0.0.32." in result.stdout
    time.sleep(3.5)  # past the moment a swap would have happened
    assert program.read_bytes() == KUZO.read_bytes()
    assert sorted(p.name for p in program.parent.iterdir()) == ["kuzo"]


def test_upgrade_question_without_an_answer_is_a_no(isolated, standin):
    server, _ = serve_release(isolated, standin, "ask", [("bin/kuzo", NEW_PROGRAM, 0o755)])
    program = installed_copy(isolated, "ask")
    result = run(isolated, program, "--force-upgrade", "--help", server=server)

    assert result.returncode == 0
    lines = result.stdout.splitlines()
    assert lines.index(QUESTION) < lines.index(REMINDER) < lines.index(HELP_FIRST_LINE)
    assert paths(server) == [LATEST]

    answered = run(isolated, program, "--force-upgrade", "--help", server=server, stdin="x\nn\n")
    assert answered.stdout.count("[y]es or [n]o ? Either type y or n + Return : \n") == 3
    assert REMINDER in answered.stdout and HELP_FIRST_LINE in answered.stdout


def stamp_and_run(isolated, run_kuzo, server, hours_ago, *words):
    check = isolation.seed_upgrade_check(isolated.tmp, time.time() - hours_ago * 3600)
    before = check.read_text()
    result = run_kuzo(*words, "--help", dont_upgrade=False, env={"KUZO_GITHUB_API_ROOT": server.url})
    assert HELP_FIRST_LINE in result.stdout.splitlines()
    return check, before


def test_upgrade_check_happens_at_most_once_a_day(isolated, standin, run_kuzo):
    server, _ = serve_release(isolated, standin, "daily", [], tag="v0.0.31")
    stamp_and_run(isolated, run_kuzo, server, 23)
    assert paths(server) == []

    check, _ = stamp_and_run(isolated, run_kuzo, server, 25)
    assert paths(server) == [LATEST]
    text = check.read_text()
    assert text.isdigit() and abs(int(text) - time.time()) < 60
    assert check.parent == isolated.tmp / f"kuzo-labs-{os.geteuid()}"
    assert check.parent.stat().st_mode & 0o777 == 0o700


def test_upgrade_check_is_off_with_dont_upgrade(isolated, standin, run_kuzo):
    server, _ = serve_release(isolated, standin, "off", [], tag="v0.0.31")
    check, before = stamp_and_run(isolated, run_kuzo, server, 25, "--dont-upgrade")
    assert paths(server) == []
    assert check.read_text() == before


@pytest.mark.skipif(os.geteuid() != 0, reason="giving a folder to another user needs root")
def test_upgrade_check_skips_a_private_folder_owned_by_someone_else(isolated, standin, run_kuzo):
    server, _ = serve_release(isolated, standin, "foreign", [], tag="v0.0.31")
    folder = isolation.upgrade_dir(isolated.tmp)
    shutil.rmtree(folder)
    folder.mkdir(mode=0o700)
    os.chown(folder, 65534, 65534)
    result = run_kuzo("--force-upgrade", "--help", dont_upgrade=False, env={"KUZO_GITHUB_API_ROOT": server.url})
    assert result.returncode == 0
    assert HELP_FIRST_LINE in result.stdout.splitlines()
    assert paths(server) == []
    assert list(folder.iterdir()) == []
