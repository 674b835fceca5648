"""HTML pages with C++ built for real with the build's own distribution and the machine's Emscripten: the C++
text and the shell page, the module run by node, a rebuild that compiles nothing, wasm tests under node, and a
page without a body. One project is built once for the whole file, because every Emscripten configure is slow."""
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import BUILD_DIR, KUZO
import isolation

pytestmark = pytest.mark.skipif(shutil.which("em++") is None, reason="Emscripten (Debian's emscripten) is not installed")

CPP_OPEN = '<script type="text/c++">'
CPP_SCRIPT = '\n#include <cstdio>\nint main() { std::puts("hello from the page"); return 0; }\n'
JS_SCRIPT = '<script type="text/javascript">console.log("js");</script>'
PAGE = ('<!doctype html>\n<html>\n<head><title>pâge</title></head>\n<body>\n<p>héllo — wörld</p>\n'
        f'{JS_SCRIPT}\n{CPP_OPEN}{CPP_SCRIPT}</script>\n<p>after</p>\n</body>\n</html>\n')
LOADER_END = '<script async type="text/javascript" src="libindex_impl.js"></script>'


class World:
    """An isolated environment shared by this file's tests, with the build's distribution in mode all."""

    def __init__(self, root):
        self.root = root
        self.env = isolation.isolated_environ(root)
        self.env.update(KUZO_DISTRO_JSON=str(BUILD_DIR / "distribution" / "distro.json"), KUZO_DISTRO_MODE="all")
        # An SDK's variables would point Debian's em++ at a cache it refuses to use.
        for name in ("EM_CACHE", "EM_CONFIG", "EMSDK", "EMSCRIPTEN"):
            self.env.pop(name, None)

    def kuzo(self, *words):
        if not KUZO.exists():
            pytest.skip(f"{KUZO} is not built yet")
        return subprocess.run([str(KUZO), "--dont-upgrade", *map(str, words)], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, env=self.env, cwd=self.root, timeout=1800)


@pytest.fixture(scope="module")
def world():
    root = Path(tempfile.mkdtemp(prefix="kuzo-e2e-page-"))
    yield World(root)
    shutil.rmtree(root, ignore_errors=True)


@pytest.fixture(scope="module")
def page(world):
    """The project: web/index.html and the tests test/ok.cpp and test/bad.cpp; built once."""
    project = world.root / "page"
    (project / "web").mkdir(parents=True)
    (project / "web" / "index.html").write_bytes(PAGE.encode())
    (project / "test").mkdir()
    (project / "test" / "ok.cpp").write_text("int main() { return 0; }\n")
    (project / "test" / "bad.cpp").write_text("int main() { return 1; }\n")
    first = world.kuzo(project)
    assert first.returncode == 0, first.stdout + first.stderr
    return project


def test_page_build_writes_the_cpp_text_and_the_shell_page(page):
    source = PAGE.encode()
    recipe = page / "build" / "wasm-cxx17" / "recipe" / "web"
    cpp = (recipe / "index.html.cpp").read_bytes()
    assert len(cpp) == len(source)
    begin = source.index(CPP_OPEN.encode()) + len(CPP_OPEN)
    end = source.index(b"</script>", begin)
    assert cpp[begin:end] == CPP_SCRIPT.encode()
    assert cpp[:begin] + cpp[end:] == b" " * (len(source) - (end - begin))

    shell = (recipe / "shell-index.html").read_text()
    assert "text/c++" not in shell and "#include" not in shell
    assert shell.startswith(PAGE[:PAGE.index(CPP_OPEN)])
    assert JS_SCRIPT in shell
    loader = shell[shell.index("<p>after</p>\n") + len("<p>after</p>\n"):]
    assert loader.startswith("<script type='text/javascript'>\n  var Module = {")
    assert loader.endswith(f"{LOADER_END}</body>\n</html>\n")


def test_page_module_runs_under_node_beside_its_shell_page(page):
    bin_dir = page / "build" / "wasm-cxx17" / "bin" / "web"
    run = subprocess.run(["node", "--no-experimental-fetch", str(bin_dir / "libindex_impl.js")],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "hello from the page\n"
    assert (bin_dir / "libindex_impl.wasm").stat().st_size > 0
    assert (bin_dir / "index.html").read_bytes() == \
        (page / "build" / "wasm-cxx17" / "recipe" / "web" / "shell-index.html").read_bytes()


def test_page_rebuild_writes_and_links_nothing(world, page):
    target = page / "build" / "wasm-cxx17"
    watched = [target / "recipe" / "web" / "index.html.cpp", target / "recipe" / "web" / "shell-index.html",
               target / "bin" / "web" / "libindex_impl.js"]
    before = [p.stat().st_mtime_ns for p in watched]
    # -v shows the build step's own output and changes nothing in what is generated.
    again = world.kuzo("-v", page)
    assert again.returncode == 0, again.stdout + again.stderr
    assert [p.stat().st_mtime_ns for p in watched] == before
    assert "ninja: no work to do." in again.stdout


def test_page_project_wasm_tests_run_under_node(world, page):
    failing = world.kuzo("-t", "wasm-cxx17", "--test", "all", page)
    assert failing.returncode == 1
    assert "bad (Failed)" in failing.stdout
    assert "Passed" in next(line for line in failing.stdout.splitlines() if "Test #" in line and " ok " in line)
    # Through the distribution's node, which drops the options the machine's node refuses.
    assert "/wasm-node/" in next(line for line in failing.stdout.splitlines() if "Test command:" in line)

    os.remove(page / "test" / "bad.cpp")
    passing = world.kuzo("-v", "-t", "wasm-cxx17", "--test", "all", page)
    assert passing.returncode == 0, passing.stdout + passing.stderr
    assert "100% tests passed, 0 tests failed out of 1" in passing.stdout


def test_page_without_body_fails_naming_the_page(world):
    project = world.root / "frames"
    (project / "web").mkdir(parents=True)
    page = project / "web" / "index.html"
    page.write_text('<html><head><script type="text/c++">int main() { return 0; }</script></head>\n'
                    '<frameset cols="50%,50%"><frame src="a.html"><frame src="b.html"></frameset></html>\n')
    result = world.kuzo(project)
    assert result.returncode == 1
    assert f"{page} has no body element, the loader cannot be inserted !" in result.stdout
    assert "Something went wrong" not in result.stdout + result.stderr  # the page's fault, not kuzo's
    assert not (project / "build" / "wasm-cxx17" / "bin" / "CMakeCache.txt").exists()


def test_page_loader_reports_an_error_of_the_page_with_its_message(page):
    """The loader's error handler, run by node with a minimal window, prints the message it is given."""
    node = shutil.which("node")
    if node is None:
        pytest.skip("node is not installed")
    shell = (page / "build" / "wasm-cxx17" / "recipe" / "web" / "shell-index.html").read_text()
    start = shell.index("<script type='text/javascript'>") + len("<script type='text/javascript'>")
    loader = shell[start:shell.index("</script>", start)]
    script = ("var window = {}; var document = { getElementById: function() { return null; } };\n" + loader +
              "\nwindow.onerror('boom', 'index.html', 1, 1, new Error('boom'));\n")
    result = subprocess.run([node, "-e", script], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stderr == "[post-exception status] boom\n"
