"""What kuzo removes in a build folder it owns (a dependency no longer required, a stale object) is reached through
descriptors from that folder, by plain names: a record committed with a cloned repository that names a file by
"..", an absolute path, a NUL or a link on the way is refused whole, and a folder on the way exchanged for a link
while kuzo removes leads nothing out of it. Files outside stay byte for byte and inode for inode."""
import json
import os
import shutil
import struct
import subprocess
import sys

import pytest

from conftest import KUZO, copy_hello
from fake_toolchain import fake_distribution
from test_hostile_input import clean

TARGET = "linux-cxx17"
BUILD = ("--distro-install", "all", "-t", TARGET)
SYSROOT = f"build/{TARGET}/sysroot"
VICTIM_TEXT = b"someone else's file, never to be removed by kuzo\n"
RECORD_REFUSED = "is not used: it names "


@pytest.fixture
def world(isolated, recorder):
    """A copy of examples/hello built with recorded cmake and ctest, and a folder of victims beside it."""
    isolated.env["KUZO_DISTRO_JSON"] = str(fake_distribution(isolated.root / "kit", {TARGET: "Ninja"}))
    recorder("ctest")
    recorder("cmake")
    isolated.project = copy_hello(isolated.root / "origin")
    isolated.clone = isolated.root / "clone"
    isolated.victims = isolated.root / "victim"
    (isolated.victims / "sub").mkdir(parents=True)
    return isolated


def build(world, project, *words):
    result = subprocess.run([str(KUZO), "--dont-upgrade", *BUILD, *words, str(project)], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, env=world.merged_env(), cwd=str(world.root), timeout=120)
    return result.returncode, clean(result.stdout + result.stderr)


def state(paths):
    return {str(p): (p.read_bytes(), p.stat().st_ino) if p.exists() else None for p in paths}


def record(files=(), marker=""):
    entry = {"link": False, "size": 0, "mtime": 0, "inode": 0, "sha1": ""}
    return {"format": 1, "dependencies": {"@evil/gone": {"marker": marker, "files": {f: entry for f in files}}}}


# Each row: what the clone's committed record names, and the links it commits, as (where in the clone, leading to).
# The victims are the clone's own files and files in the folder beside it. Only the project file is a plain name
# below the sysroot: there it names nothing, so nothing is removed; every other record is refused whole.
ROWS = {
    "dot-dot behind a link": (lambda w: record(["a/../keep"]), [("a", "../victim/sub")], True),
    "a project file": (lambda w: record(["keep3.txt"]), [], False),
    "a NUL": (lambda w: record(["keepme\u0000x"]), [], True),
    "absolute through a link": (
        lambda w: record([f"{w.clone}/{SYSROOT}/a/../keep"]), [(f"{SYSROOT}/a", "../../../../victim/sub")], True),
    "the marker": (lambda w: record(marker="a/../keep"), [("a", "../victim/sub")], True),
}


@pytest.mark.parametrize("row", list(ROWS))
def test_a_committed_record_of_installed_files_removes_nothing_outside_the_sysroot(world, row):
    if shutil.which("git") is None:
        pytest.skip("needs git to commit links and clone them")
    make_record, links, refused = ROWS[row]
    origin = world.project
    for name in ("keep3.txt", "keepme"):
        (origin / name).write_bytes(VICTIM_TEXT)
    (world.victims / "keep").write_bytes(VICTIM_TEXT)
    (origin / SYSROOT).mkdir(parents=True)
    (origin / SYSROOT / ".kuzo-installed").write_text(json.dumps(make_record(world)))
    for where, to in links:
        (origin / where).symlink_to(to)
    git = ["git", "-c", "user.name=kuzo tests", "-c", "user.email=tests@kuzo.invalid", "-c", "init.defaultBranch=main"]
    for words in (["init", "-q"], ["add", "-f", "."], ["commit", "-q", "-m", "a project with a record of its own"]):
        subprocess.run(git + words, cwd=origin, check=True, capture_output=True, stdin=subprocess.DEVNULL)
    subprocess.run(git + ["clone", "-q", str(origin), str(world.clone)], check=True, capture_output=True,
                   stdin=subprocess.DEVNULL)
    for where, _ in links:
        assert (world.clone / where).resolve() == world.victims / "sub"
    victims = [world.victims / "keep", world.clone / "keep3.txt", world.clone / "keepme"]

    before = state(victims)
    status, out = build(world, world.clone, "-v")
    assert status == 0, out[-3000:]
    assert state(victims) == before, out[-3000:]
    refusals = [line for line in out.splitlines() if RECORD_REFUSED in line]
    assert len(refusals) == (1 if refused else 0), out[-3000:]


# Exchanges the folder `sub` of the build folder with a link to the victims' folder, again and again, until ended.
EXCHANGER = """
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
RENAME_EXCHANGE = 2
folder = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)
print("ready", flush=True)
while True:
    libc.renameat2(folder, b"sub", folder, b"lnk", RENAME_EXCHANGE)
"""
RACE_BUILDS = 40


def ninja_deps_log(output, inputs):
    """A dependency log as the build tool writes it (version 4): each path once, then what `output` was built from."""
    def record(payload, deps=False):
        return struct.pack("<I", len(payload) | (0x80000000 if deps else 0)) + payload

    log, ids = b"# ninjadeps\n" + struct.pack("<I", 4), {}
    for path in [output, *inputs]:
        name = path.encode()
        name += b"\0" * (-len(name) % 4)
        log += record(name + struct.pack("<I", ~len(ids) & 0xFFFFFFFF))
        ids[path] = len(ids)
    return log + record(struct.pack("<IQ", ids[output], 1) + b"".join(struct.pack("<I", ids[i]) for i in inputs), True)


def real_folder(build_dir):
    """Where the folder the helper exchanges lies now."""
    return next(build_dir / name for name in ("sub", "lnk") if not (build_dir / name).is_symlink())


def test_a_folder_exchanged_for_a_link_while_stale_objects_are_removed_leads_nothing_out(world):
    """Every source counts as changed since the last build and older than it, so its object is removed; the
    dependency log (a stand-in for ninja) names it below the folder `sub` that a helper keeps exchanging with a
    link to the victims' folder."""
    project = world.project
    status, out = build(world, project)
    assert status == 0, out[-3000:]
    target_dir = project / "build" / TARGET
    build_dir = target_dir / "bin"
    source = next(p for p in sorted(project.rglob("*.cpp")) if "build" not in p.relative_to(project).parts)
    victim = world.victims / "main.o"
    victim.write_bytes(VICTIM_TEXT)
    before = state([victim])
    (build_dir / "sub").mkdir()
    (build_dir / "lnk").symlink_to(world.victims)
    removed_ours = 0
    for _ in range(RACE_BUILDS):
        # What the build looks at: a last build later than every source, and sources looked at since long ago.
        (build_dir / "build.ninja").write_text("# generated\n")
        (build_dir / ".ninja_log").write_text("# ninja log v5\n")
        (build_dir / ".ninja_deps").write_bytes(ninja_deps_log("sub/main.o", [str(source.resolve())]))
        os.utime(build_dir / ".ninja_log", (4102444800, 4102444800))  # in 2100
        (target_dir / ".sources-looked-at").write_text("kuzo sources looked at 1\n0\n")
        real_folder(build_dir).joinpath("main.o").write_bytes(b"an object\n")
        helper = subprocess.Popen([sys.executable, "-c", EXCHANGER, str(build_dir)], stdout=subprocess.PIPE)
        try:
            assert helper.stdout.readline() == b"ready\n"
            status, out = build(world, project)
        finally:
            helper.kill()
            helper.wait()
            helper.stdout.close()
        assert status == 0, out[-3000:]
        removed_ours += not real_folder(build_dir).joinpath("main.o").exists()
        if state([victim]) != before:
            break
    assert state([victim]) == before, f"removed through the link after {removed_ours} objects of its own"
    assert removed_ours > 0, "the stale object was never removed: nothing raced"
