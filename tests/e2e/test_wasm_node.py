"""The distribution's `node` for WebAssembly programs: drops the options current node refuses, turns fetch off
and hands over to the next node on PATH with the program's status."""
import shutil
import subprocess

from conftest import SOURCE_DIR

WRAPPER = SOURCE_DIR / "distro" / "package" / "wasm-node" / "bin" / "node"


def copy_wrapper(directory):
    directory.mkdir(parents=True)
    shutil.copy2(WRAPPER, directory / "node")
    return directory / "node"


def run(isolated, program, *args, path):
    env = isolated.merged_env({"PATH": ":".join(str(p) for p in path)})
    return subprocess.run([str(program), *args], capture_output=True, text=True, timeout=30, env=env)


def test_wasm_node_filters_options_and_passes_the_status(isolated, recorder):
    real = recorder("node", status=3)
    wrapper = copy_wrapper(isolated.root / "wrap" / "bin")
    cases = [
        (["--experimental-wasm-threads", "--experimental-wasm-bulk-memory", "t.js"], ["t.js"]),
        (["--stack-size=900", "t.js", "--experimental-wasm-threads"], ["--stack-size=900", "t.js",
                                                                       "--experimental-wasm-threads"]),
        (["a b.js", "", "*"], ["a b.js", "", "*"]),
        ([], []),
    ]
    for words, kept in cases:
        isolated.record_file.unlink(missing_ok=True)
        result = run(isolated, wrapper, *words, path=[wrapper.parent, isolated.bin, "/usr/bin", "/bin"])
        assert result.returncode == 3, result.stderr
        assert [c["argv"] for c in real.calls()] == [["node", "--no-experimental-fetch", *kept]]


def test_wasm_node_never_calls_back_into_an_earlier_copy(isolated, recorder):
    real = recorder("node")
    first = copy_wrapper(isolated.root / "first")
    second = copy_wrapper(isolated.root / "second")
    path = [first.parent, second.parent, isolated.bin, "/usr/bin", "/bin"]
    result = run(isolated, second, "x.js", path=path)
    assert result.returncode == 0, result.stderr
    assert [c["argv"] for c in real.calls()] == [["node", "--no-experimental-fetch", "x.js"]]

    nothing = isolated.root / "empty"
    nothing.mkdir()
    alone = run(isolated, second, "x.js", path=[second.parent, nothing])
    assert alone.returncode == 127
    assert "no node found on PATH" in alone.stderr
