"""kuzo killed at each one of its own renames, removals and file syncs while it rebuilds a dependency at another
version, or removes one no longer required: the next build, at that version or back at the one built before, gives
what a build from nothing gives.
Renames and removals are where its records (markers, the sysroot's record of installed files, stamps, caches) change
state; each record is written to a temporary file, synced, and moved into place by a rename. The programs kuzo starts
are not stopped here: a kill of kuzo while they run is the e2e table's."""
import itertools
import json
import shutil
import signal

import pytest

from conftest import SOURCE_DIR  # noqa: F401  (sets up the import path of the stand-ins)
from stopped_builds import TARGET, Scene, github_fixture, strace_killing

SYSCALLS = "rename,renameat,renameat2,unlink,unlinkat,rmdir,fsync,fdatasync"


def state(app):
    """What the program prints, what the sysroot holds, what its record claims and what the marker says."""
    s_root = app / "build" / TARGET / "sysroot"
    files = sorted(str(p.relative_to(s_root)) for p in s_root.rglob("*") if not p.is_dir())
    record = json.loads((s_root / ".kuzo-installed").read_text())
    claimed = {identity: sorted(str(p).replace(str(s_root), "") for p in d["files"])
               for identity, d in record["dependencies"].items()}
    marker = (s_root / "acme.gdep.kuzo.done").read_text()
    leftovers = sorted(str(p) for p in (app / "build").rglob(".kuzo-tmp.*"))
    return files, claimed, marker, leftovers


@pytest.mark.parametrize("cut_ref, next_ref", [("2.0", "1.0"), ("2.0", "2.0"), (None, "1.0")],
                         ids=["new-version-then-back", "new-version-again", "no-longer-required-then-again"])
def test_a_kill_at_any_rename_or_removal_of_a_rebuild_is_mended_by_the_next_build(isolated, run_kuzo, standin,
                                                                                  cut_ref, next_ref):
    if not shutil.which("strace"):
        pytest.skip("strace is not installed")
    github = standin("github.py", "--fixture", github_fixture(isolated.root / "github"))
    s = Scene(isolated, run_kuzo, github.url)
    try:
        # What a build from nothing at the version of the next build gives.
        s.deps(next_ref)
        expected = s.from_nothing()
        assert expected == f"gdep {next_ref} flavor none\n"
        expected_state = state(s.root / "copy")
        # Built at the new version once, then at the old one: every point starts from there.
        for ref in ("2.0", "1.0"):
            s.deps(ref)
            status, out = s.build()
            assert status == 0, out
        template = s.root / "template"
        shutil.copytree(s.app, template, symlinks=True)

        # strace counts each system call apart: one at a time, every call of each is a point.
        points = {}
        for syscall in SYSCALLS.split(","):
            for when in itertools.count(1):
                shutil.rmtree(s.app)
                shutil.copytree(template, s.app, symlinks=True)
                s.deps(cut_ref)
                process = s.start(before=strace_killing(syscall, when=str(when)))
                status = process.wait(timeout=600)
                s.end(process)
                if status != -signal.SIGKILL:
                    # Past the last one: without its dependency, the program does not compile.
                    assert status == (0 if cut_ref else 1), s.stopped_output()
                    break
                points[syscall] = when
                point = f"killed at {syscall} number {when}"
                s.deps(next_ref)
                status, out = s.build()
                assert status == 0, f"{point}:\n{out}"
                assert s.program_prints() == expected, point
                assert state(s.app) == expected_state, point
        print(f"killed at each of {sum(points.values())} calls ({points}), then built at {next_ref}")
        # A dependency rebuild removes the marker and the files of the version before, and writes its records.
        assert points.get("rename", 0) >= 3 and points.get("unlink", 0) + points.get("unlinkat", 0) >= 5
    finally:
        s.close()
