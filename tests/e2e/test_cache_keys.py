"""A rebuild after a change to what the scan relies on besides the project's files (the ignore engine's own
settings, the program itself) prints and writes what a build from nothing does, though every file of the project
is as the caches kept it."""
import os
import shutil
import subprocess

import pytest

from conftest import KUZO
from fake_toolchain import fake_distribution

TARGET = "linux-cxx17"
# Old enough for the caches to trust a file at once.
OLD_NS = 1_600_000_000 * 10**9
# A text of the recipe's template inside the program: a copy saying it otherwise, at the same size, is another build
# of kuzo whose recipes differ.
TEMPLATE_TEXT = b"Warning as errors to ensure"
OTHER_TEXT = TEMPLATE_TEXT.upper()


class World:
    def __init__(self, isolated):
        self.isolated = isolated
        self.project = isolated.root / "proj"
        self.repository = self.project / "build" / ".kuzostore"
        self.program = KUZO

    def build(self):
        """What the build printed of its recipe, then the recipe's files."""
        result = subprocess.run(
            [str(self.program), "--dont-upgrade", "--distro-install", "all", "-t", TARGET, str(self.project)],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, env=self.isolated.merged_env(),
            cwd=str(self.isolated.root), timeout=120)
        assert result.returncode == 0, result.stdout + result.stderr
        out = result.stdout
        text = out[out.index("convention build summary"):out.index("[ok] CMake build recipes inferred")]
        recipe = self.project / "build" / TARGET / "recipe"
        for path in sorted(recipe.rglob("*")):
            if path.is_file():
                text += f"\n== {path.relative_to(recipe)}\n{path.read_text()}"
        return text

    def build_from_nothing(self):
        """The same without what the last build kept for the next; the scratch repository stays, for its settings."""
        shutil.rmtree(self.project / "build" / TARGET)
        return self.build()


@pytest.fixture
def world(isolated, recorder):
    isolated.env["KUZO_DISTRO_JSON"] = str(fake_distribution(isolated.root / "kit", {TARGET: "Ninja"}))
    recorder("cmake")
    recorder("ctest")
    w = World(isolated)
    (w.project / "src").mkdir(parents=True)
    files = {"src/main.cpp": "int main() { return 0; }\n", "src/util.cpp": "int util() { return 1; }\n",
             "src/skip.cpp": "int skip() { return 2; }\n",
             # Without a slash: only libgit2 answers it, and its answers are kept.
             ".kuzoignore": "Skip.cpp\n"}
    for relative, text in files.items():
        (w.project / relative).write_text(text)
        os.utime(w.project / relative, ns=(OLD_NS, OLD_NS))
    return w


def ignoring_case(w):
    config = w.repository / "config"
    config.write_text(config.read_text() + "[core]\n\tignorecase = true\n")


def excluding_a_source(w):
    (w.repository / "info").mkdir(exist_ok=True)
    with open(w.repository / "info" / "exclude", "a") as exclude:
        exclude.write("util.cpp\n")


def rewrite_in_place(program, old, new):
    """Rewrites the program where it is, keeping its inode, size and modification time."""
    data = program.read_bytes()
    assert data.count(old) == 1 and new not in data
    with open(program, "r+b") as f:
        f.seek(data.index(old))
        f.write(new)
    os.utime(program, ns=(OLD_NS, OLD_NS))


def another_program_of_the_same_size(w):
    w.program = w.isolated.root / "kuzo"
    shutil.copy(KUZO, w.program)
    rewrite_in_place(w.program, TEMPLATE_TEXT, OTHER_TEXT)


def the_program_rewritten_in_place(w):
    before = os.stat(w.program)
    rewrite_in_place(w.program, OTHER_TEXT, TEMPLATE_TEXT)
    after = os.stat(w.program)
    assert (after.st_ino, after.st_size, after.st_mtime_ns) == (before.st_ino, before.st_size, before.st_mtime_ns)


# (what is done before the first build, what changes before the rebuild)
@pytest.mark.parametrize("prepare, change", [
    (None, ignoring_case),
    (None, excluding_a_source),
    (another_program_of_the_same_size, the_program_rewritten_in_place),
], ids=["scratch-repository-ignorecase", "scratch-repository-exclude", "program-same-size-and-mtime"])
def test_a_rebuild_after_the_change_is_a_build_from_nothing(world, prepare, change):
    if prepare:
        prepare(world)
    first = world.build()
    assert (world.project / "build" / TARGET / ".recipe-memo").exists()
    change(world)
    rebuilt = world.build()
    assert rebuilt == world.build_from_nothing()
    assert rebuilt != first
