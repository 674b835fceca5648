"""A build that failed, was stopped with Ctrl-C or was killed, at any point, leaves nothing the next build does not
mend: once the input is right again, the program prints what a build from nothing prints."""
import shutil
import signal

import pytest

from conftest import SOURCE_DIR  # noqa: F401  (sets up the import path of the stand-ins)
from stopped_builds import COMMITS, TARGET, Scene, github_fixture, strace_killing

SANITIZER_TYPO = {"CXXFLAGS": "-fsanitize=adress"}
OTHER_FLAGS = {"CXXFLAGS": "-O1"}


@pytest.fixture
def scene(isolated, run_kuzo, standin):
    github = standin("github.py", "--fixture", github_fixture(isolated.root / "github"))
    s = Scene(isolated, run_kuzo, github.url)
    status, out = s.build()
    assert status == 0, out
    assert s.program_prints() == "gdep 1.0 flavor none\n"
    yield s
    s.close()


def failing(s, env=None, *words):
    status, out = s.build(*words, env=env)
    assert status == 1, out
    return out


def stopped_at(step, number, change):
    """The dependency is rebuilt for `change`, and the build gets the signal while that step waits at the gate."""
    def stop(s):
        env = change(s)
        s.arm(step)
        process = s.start(env=env)
        s.wait_at_gate(process)
        status = s.stop(process, number)
        assert status == (130 if number == signal.SIGINT else -signal.SIGKILL), s.stopped_output()
    return stop


def killed_in_clean_up(change):
    """The dependency is rebuilt for `change`; kuzo is killed as it removes the library the build before installed,
    after the files named before it (its header, its CMake package files) are gone."""
    def stop(s):
        if not shutil.which("strace"):
            pytest.skip("strace is not installed")
        env = change(s)
        [library] = (s.app / "build" / TARGET / "sysroot" / "lib").glob("lib*.a")
        process = s.start(env=env, before=strace_killing("unlink,unlinkat,rmdir", [library, library.parent]))
        assert process.wait(timeout=600) == -signal.SIGKILL, s.stopped_output()
        s.end(process)
        assert library.exists(), s.stopped_output()
        assert not (s.app / "build" / TARGET / "sysroot" / "include" / "gdep" / "gdep.hpp").exists()
    return stop


def new_version(s):
    s.deps("2.0")


def new_flags(s):
    return OTHER_FLAGS


def version_that_does_not_compile(s):
    s.deps("bad")
    assert "[err] building." in failing(s)


def flags_that_break_the_configure(s):
    assert "is not able to compile a simple test program" in failing(s, SANITIZER_TYPO)


def link_flag_that_breaks_the_configure(s):
    assert "is not able to compile a simple test program" in failing(s, {"LDFLAGS": "-Wl,--no-such-flag"})


def cmake_word_removed(s):
    status, out = s.build("--", "-DKZ_FLAVOR=6")
    assert status == 0, out
    assert s.program_prints() == "gdep 1.0 flavor 6\n"


def another_generator(s):
    status, out = s.build("-G", "Unix Makefiles", "-v")
    assert status == 0, out
    assert 'configuring afresh: -G Ninja is now -G Unix Makefiles' in out
    assert s.program_prints() == "gdep 1.0 flavor none\n"


def killed_while_renaming_its_own_file(s):
    """Killed at the first rename of a build, as it moves one of its files into place: its temporary file stays."""
    if not shutil.which("strace"):
        pytest.skip("strace is not installed")
    process = s.start("--", "-DKZ_FLAVOR=7", before=strace_killing("rename,renameat,renameat2"))
    assert process.wait(timeout=600) == -signal.SIGKILL, s.stopped_output()
    s.end(process)
    assert len(s.leftovers()) == 1, (s.leftovers(), s.stopped_output())


def source_grown_past_the_bound(s):
    """A source once read, now a sparse file of 50 GiB: the build says so in one line, without reading it."""
    with open(s.app / "src" / "extra.cpp", "r+b") as extra:
        extra.truncate(50 << 30)
    out = failing(s)
    assert "holds 53687091200 bytes, more than 1 GiB: too large to be read as a source." in out, out
    assert "bad_alloc" not in out


@pytest.mark.parametrize("change", [
    version_that_does_not_compile,
    stopped_at("compile", signal.SIGINT, new_version),
    stopped_at("compile", signal.SIGKILL, new_version),
    killed_in_clean_up(new_version),
    stopped_at("configure", signal.SIGKILL, new_version),
    flags_that_break_the_configure,
    link_flag_that_breaks_the_configure,
    stopped_at("compile", signal.SIGINT, new_flags),
    stopped_at("compile", signal.SIGKILL, new_flags),
    killed_in_clean_up(new_flags),
    stopped_at("configure", signal.SIGKILL, new_flags),
    cmake_word_removed,
    another_generator,
    killed_while_renaming_its_own_file,
    source_grown_past_the_bound,
], ids=["version-fails-to-compile", "version-ctrl-c-in-compile", "version-killed-in-compile",
        "version-killed-in-clean-up", "version-killed-in-configure", "flags-break-configure",
        "link-flag-breaks-configure", "flags-ctrl-c-in-compile", "flags-killed-in-compile", "flags-killed-in-clean-up",
        "flags-killed-in-configure", "cmake-word-removed", "another-generator", "killed-renaming-own-file",
        "source-grown-past-bound"])
def test_the_build_after_a_cut_one_gives_what_a_build_from_nothing_gives(scene, change):
    change(scene)
    # The input put right again.
    scene.disarm()
    scene.deps("1.0")
    (scene.app / "src" / "extra.cpp").write_text("int extra() { return 1; }\n")
    status, out = scene.build("-v")
    assert status == 0, out
    assert scene.program_prints() == scene.from_nothing() == "gdep 1.0 flavor none\n"
    assert scene.leftovers() == []
    marker = scene.app / "build" / TARGET / "sysroot" / "acme.gdep.kuzo.done"
    assert marker.read_text().splitlines()[0] == COMMITS["1.0"]
