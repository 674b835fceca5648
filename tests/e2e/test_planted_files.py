"""What a cloned repository or another user may put where kuzo keeps files of its own in a build tree (its caches,
a dependency's marker, the build folder's lock): a link, a dangling link, a FIFO or a folder. kuzo never follows
it, never waits on it, and ends within a minute: a cache or marker is replaced, a lock is refused in one line. The
file a link leads to stays as it was, byte for byte and inode for inode."""
import json
import os
import re
import shutil
import subprocess

import pytest

from conftest import BUILD_DIR, KUZO, SOURCE_DIR, copy_hello
from fake_toolchain import fake_distribution
from test_hostile_input import clean

TARGET = "linux-cxx17"
BUILD = ("--distro-install", "all", "-t", TARGET)
KEPT = {
    "scan-cache": f"build/{TARGET}/.scan-cache",
    "ignore-answers": f"build/{TARGET}/.ignore-answers",
    "recipe-memo": f"build/{TARGET}/.recipe-memo",
    "dependency-marker": f"build/{TARGET}/sysroot/acme.widgets.kuzo.done",
    "lock": f"build/{TARGET}.kuzo.lock",
}
LINK_REFUSED = "a symbolic link is there, not a regular file"
LOCK_REFUSALS = {"link": LINK_REFUSED, "dangling": LINK_REFUSED, "fifo": "not a regular file",
                 "folder": "Is a directory"}
VICTIM_TEXT = b"someone else's file, never to be written by kuzo\n"


@pytest.fixture
def world(isolated, recorder, standin):
    """A copy of examples/hello needing one GitHub dependency (the stand-in's), built with recorded cmake and
    ctest, and a victim file outside the project."""
    isolated.env["KUZO_DISTRO_JSON"] = str(fake_distribution(isolated.root / "kit", {TARGET: "Ninja"}))
    recorder("ctest")
    recorder("cmake")
    github = standin("github.py", "--fixture", SOURCE_DIR / "tests" / "fixtures" / "github")
    isolated.env["KUZO_GITHUB_API_ROOT"] = isolated.env["KUZO_GITHUB_ROOT"] = github.url
    isolated.project = copy_hello(isolated.root / "hello")
    # A rule only libgit2 answers: the build keeps its answers.
    (isolated.project / ".kuzoignore").write_text("*.tmp\n")
    (isolated.project / ".kuzo").mkdir()
    (isolated.project / ".kuzo" / "deps").write_text(json.dumps({"acme/widgets": {"@": "1.0"}}))
    isolated.victim = isolated.root / "victim.txt"
    isolated.victim.write_bytes(VICTIM_TEXT)
    isolated.nowhere = isolated.root / "nowhere.txt"
    return isolated


def build(world, project):
    """kuzo builds the project; a run longer than a minute (a FIFO waited on) fails the test."""
    result = subprocess.run([str(KUZO), "--dont-upgrade", *BUILD, str(project)], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, env=world.merged_env(), cwd=str(world.root), timeout=60)
    return result.returncode, clean(result.stdout + result.stderr)


def victim_state(world):
    return world.victim.read_bytes(), world.victim.stat().st_ino, os.path.lexists(world.nowhere)


def plant(world, path, kind):
    path.parent.mkdir(parents=True, exist_ok=True)
    if kind == "link":
        path.symlink_to(world.victim)
    elif kind == "dangling":
        path.symlink_to(world.nowhere)
    elif kind == "fifo":
        os.mkfifo(path)
    else:
        path.mkdir()
        (path / "inside").write_text("a folder in the file's place")


@pytest.mark.parametrize("kind", ["link", "dangling", "fifo", "folder"])
@pytest.mark.parametrize("name", list(KEPT))
def test_what_is_planted_where_kuzo_keeps_its_files_is_never_followed(world, name, kind):
    planted = world.project / KEPT[name]
    plant(world, planted, kind)
    before = victim_state(world)
    status, out = build(world, world.project)
    assert "Something went wrong" not in out, out[-3000:]
    assert victim_state(world) == before
    if name == "lock":
        errors = [line for line in out.splitlines() if "[err]" in line]
        # Named as kuzo reaches it from the project, where a build runs.
        line = f"\u25cf [err] Cannot lock ./{KEPT[name]}: {LOCK_REFUSALS[kind]}"
        assert (status, errors) == (1, [line]), out[-3000:]
        assert not (world.project / "build" / TARGET / "recipe").exists()  # nothing was built unlocked
    else:
        assert status == 0, out[-3000:]
        assert planted.is_file() and not planted.is_symlink(), f"{name} was not replaced"


def test_a_clone_whose_build_folder_holds_links_out_of_it_builds_without_writing_through_them(world):
    if shutil.which("git") is None:
        pytest.skip("needs git to commit links and clone them")
    origin, clone = world.project, world.root / "clone"
    git = ["git", "-c", "user.name=kuzo tests", "-c", "user.email=tests@kuzo.invalid", "-c", "init.defaultBranch=main"]
    # Relative links, as committed: from the clone they lead to the victim beside it.
    for name in ("scan-cache", "ignore-answers", "recipe-memo", "dependency-marker"):
        link = origin / KEPT[name]
        link.parent.mkdir(parents=True, exist_ok=True)
        link.symlink_to(os.path.relpath(world.victim, link.parent))
    for words in (["init", "-q"], ["add", "-f", "."], ["commit", "-q", "-m", "a project with links in its build"]):
        subprocess.run(git + words, cwd=origin, check=True, capture_output=True, stdin=subprocess.DEVNULL)
    subprocess.run(git + ["clone", "-q", str(origin), str(clone)], check=True, capture_output=True,
                   stdin=subprocess.DEVNULL)
    assert os.readlink(clone / KEPT["scan-cache"]) == "../../../victim.txt"
    assert (clone / KEPT["scan-cache"]).resolve() == world.victim

    before = victim_state(world)
    status, out = build(world, clone)
    assert status == 0, out[-3000:]
    assert victim_state(world) == before
    # Those written by this build replaced the links (the memo waits for sources older than a fresh checkout's).
    for name in ("scan-cache", "ignore-answers", "dependency-marker"):
        assert not (clone / KEPT[name]).is_symlink(), name
    assert re.search(r"acme/widgets@: 1\.0 \[a{40}\]", out), out[-3000:]


@pytest.mark.parametrize("named_as", ["relative", "absolute"])
def test_a_clone_whose_build_folder_names_a_build_program_builds_without_running_it(isolated, run_kuzo, named_as):
    """CMake runs the build program its cache names, and kuzo looked for stale outputs with it: a cache, Ninja logs
    and a record of what was looked at, all committed, must not make a script of the repository run."""
    if shutil.which("git") is None:
        pytest.skip("needs git to clone")
    origin, clone, ran = isolated.root / "origin", isolated.root / "clone", isolated.root / "ran"
    (origin / "src").mkdir(parents=True)
    (origin / "src" / "main.cpp").write_text('#include <cstdio>\nint main() { std::puts("built"); }\n')
    script = origin / "tools" / "ninja"
    script.parent.mkdir()
    script.write_text(f'#!/bin/sh\necho "$@" >> {ran}\nexec ninja "$@"\n')
    script.chmod(0o755)
    target_dir = origin / "build" / TARGET
    bin_dir = target_dir / "bin"
    bin_dir.mkdir(parents=True)
    program = "../../../tools/ninja" if named_as == "relative" else str(clone / "tools" / "ninja")
    # Made for the clone's own folders, as if built there.
    (bin_dir / "CMakeCache.txt").write_text(
        f"CMAKE_CACHEFILE_DIR:INTERNAL={clone / 'build' / TARGET / 'bin'}\n"
        f"CMAKE_HOME_DIRECTORY:INTERNAL={clone / 'build' / TARGET / 'recipe'}\n"
        "CMAKE_GENERATOR:INTERNAL=Ninja\n"
        f"CMAKE_MAKE_PROGRAM:FILEPATH={program}\n")
    (bin_dir / "build.ninja").write_text("# rules\n")
    (bin_dir / ".ninja_log").write_text("# ninja log v5\n")
    (bin_dir / ".ninja_deps").write_bytes(b"# ninjadeps\n\x04\x00\x00\x00")
    # Every source changed since time 0: the last build's outputs were looked for.
    (target_dir / ".sources-looked-at").write_text("kuzo sources looked at 1\n0\n")
    git = ["git", "-c", "user.name=kuzo tests", "-c", "user.email=tests@kuzo.invalid", "-c", "init.defaultBranch=main"]
    for words in (["init", "-q"], ["add", "-f", "."], ["commit", "-q", "-m", "a project with its build folder"]):
        subprocess.run(git + words, cwd=origin, check=True, capture_output=True, stdin=subprocess.DEVNULL)
    subprocess.run(git + ["clone", "-q", str(origin), str(clone)], check=True, capture_output=True,
                   stdin=subprocess.DEVNULL)
    os.utime(clone / "build" / TARGET / "bin" / ".ninja_log")  # newer than every source, as after a build

    env = {"KUZO_DISTRO_MODE": "all", "KUZO_DISTRO_JSON": BUILD_DIR / "distribution" / "distro.json"}
    result = run_kuzo("-t", TARGET, clone, env=env, timeout=900)
    assert result.returncode == 0, result.stdout + result.stderr
    assert not ran.exists(), ran.read_text()
    built = subprocess.run([str(clone / "build" / TARGET / "bin" / "src" / "main")], capture_output=True, text=True)
    assert built.stdout == "built\n"
