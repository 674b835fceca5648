"""kuzo installed with `cmake --install`: the stripped program and its own distribution under a prefix, found from
where the program lies, with a fresh tool home and no KUZO_DISTRO_JSON. A program copied alone gets by with the
distribution its tool home already holds."""
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import BUILD_DIR, KUZO, copy_hello

TARGET = "linux-cxx17"
DISTRIBUTION = Path("share") / "kuzo" / "distribution"


@pytest.fixture(scope="module")
def prefix():
    """One install of this build tree into a temporary prefix, shared by the module's tests."""
    if not KUZO.exists():
        pytest.skip(f"{KUZO} is not built yet")
    if "DISTRO_JSON_URL:STRING=\n" not in (BUILD_DIR / "CMakeCache.txt").read_text():
        pytest.skip("built with a pinned distribution, which is not installed")
    root = Path(tempfile.mkdtemp(prefix="kuzo-e2e-install-"))
    try:
        result = subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(root / "p"), "--strip"],
                                capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=300)
        assert result.returncode == 0, result.stdout + result.stderr
        yield root / "p"
    finally:
        shutil.rmtree(root, ignore_errors=True)


def run_installed(isolated, program, *words, offline=False, timeout=120):
    argv = [str(program), "--dont-upgrade", *map(str, words)]
    if offline:
        argv = ["unshare", "-n", *argv]
    return subprocess.run(argv, env=isolated.merged_env({"KUZO_DISTRO_JSON": None}), cwd=isolated.root,
                          capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=timeout)


def can_cut_network():
    return os.geteuid() == 0 and shutil.which("unshare") is not None


def test_install_puts_the_stripped_program_and_its_distribution_under_the_prefix(prefix):
    own = BUILD_DIR / "distribution"
    names = ["distro.json"] + [tool["url"] for item in json.loads((own / "distro.json").read_text())["distro"]
                                for archs in item["platforms"].values() for tool in archs.values()]
    installed = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())
    assert installed == sorted(["bin/kuzo"] + [str(DISTRIBUTION / name) for name in names])
    for name in names:
        assert (prefix / DISTRIBUTION / name).read_bytes() == (own / name).read_bytes(), name
    program = prefix / "bin" / "kuzo"
    assert os.access(program, os.X_OK)
    assert program.stat().st_size < 40 * 1024 * 1024
    assert b".debug_info" not in subprocess.run(["readelf", "-S", str(program)], capture_output=True).stdout


def test_the_stripped_program_still_carries_the_online_module(isolated, prefix):
    # Stripping leaves the module inside the program and what it takes from it exported.
    result = subprocess.run([str(prefix / "bin" / "kuzo"), "--dont-upgrade", "connect"], cwd=isolated.root,
                            env=isolated.merged_env({"KUZO_ENDPOINT": "http://127.0.0.1:9", "LD_DEBUG": "files"}),
                            capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
    assert result.returncode == 1
    assert result.stdout == ("\u25cf [err] Cannot reach the service at http://127.0.0.1:9: "
                             "Failed to connect to any resolved endpoint\n")
    assert "file=libcpprest.so.2.10 [0];  needed by /proc/self/fd/" in result.stderr, result.stderr[-3000:]


def test_installed_kuzo_builds_and_tests_a_project_from_a_fresh_tool_home(isolated, prefix):
    hello = isolated.root / "hello"
    copy_hello(hello)
    result = run_installed(isolated, prefix / "bin" / "kuzo", "-v", "--distro-install", "all", "-t", TARGET, hello,
                           "--test", "all", offline=can_cut_network(), timeout=600)
    assert result.returncode == 0, result.stdout[-6000:] + result.stderr[-2000:]
    assert "100% tests passed" in result.stdout
    # Every tool came from the installed distribution, none from the build tree.
    addresses = [line.split("- URL: ", 1)[1] for line in result.stdout.splitlines() if "- URL: " in line]
    assert f"file://{prefix / DISTRIBUTION / 'cmake.zip'}" in addresses
    assert all(a.startswith(f"file://{prefix / DISTRIBUTION}/") for a in addresses), addresses


def test_a_moved_prefix_still_finds_its_distribution(isolated, prefix):
    moved = isolated.root / "moved"
    shutil.copytree(prefix, moved, symlinks=True)
    result = run_installed(isolated, moved / "bin" / "kuzo", "--help")
    assert result.returncode == 0, result.stdout + result.stderr
    distro = (moved / DISTRIBUTION / "distro.json").read_bytes()
    assert f"distro id : {hashlib.sha1(distro).hexdigest()[:7]}" in result.stdout
    assert (isolated.toolhome / "distro.json").read_bytes() == distro
    assert list(isolated.toolhome.glob("environments/*/linux-cxx17.cmake"))


def copied_alone(isolated):
    if not KUZO.exists():
        pytest.skip(f"{KUZO} is not built yet")
    alone = isolated.root / "alone" / "bin"
    alone.mkdir(parents=True)
    shutil.copy2(KUZO, alone / "kuzo")
    return alone / "kuzo"


def where_it_looked(isolated):
    alone = isolated.root / "alone"
    return [f"\u25cf [err] No toolchain distribution found: kuzo looked for "
            f"\"{alone / DISTRIBUTION / 'distro.json'}\" and \"{alone / 'bin' / 'distribution' / 'distro.json'}\". "
            "Install kuzo with `cmake --install`, which puts its distribution beside it, or set KUZO_DISTRO_JSON to a "
            "distribution file."]


def test_a_program_copied_alone_says_in_one_line_where_it_looked(isolated):
    result = run_installed(isolated, copied_alone(isolated), "--help")
    assert result.returncode == 1
    assert result.stdout.splitlines() == where_it_looked(isolated)
    assert result.stderr == ""
    assert not (isolated.toolhome / "distro.json").exists()


def test_a_program_copied_alone_works_offline_from_the_distribution_its_tool_home_holds(isolated):
    program = copied_alone(isolated)
    filled = run_installed(isolated, KUZO, "--distro-install", "all", "--help")
    assert filled.returncode == 0, filled.stdout + filled.stderr
    distro = (BUILD_DIR / "distribution" / "distro.json").read_bytes()

    result = run_installed(isolated, program, "--help", offline=can_cut_network())
    assert result.returncode == 0, result.stdout + result.stderr
    assert f"distro id : {hashlib.sha1(distro).hexdigest()[:7]}" in result.stdout

    hello = isolated.root / "hello"
    copy_hello(hello)
    result = run_installed(isolated, program, "-v", "--distro-install", "all", "-t", TARGET, hello, "--test", "all",
                           offline=can_cut_network(), timeout=600)
    assert result.returncode == 0, result.stdout[-6000:] + result.stderr[-2000:]
    assert "100% tests passed" in result.stdout


def test_a_program_copied_alone_with_a_tool_still_to_fetch_says_where_it_looked(isolated):
    program = copied_alone(isolated)
    filled = run_installed(isolated, KUZO, "--help")  # the default tools alone
    assert filled.returncode == 0, filled.stdout + filled.stderr
    result = run_installed(isolated, program, "--distro-install", "all", "--help")
    assert result.returncode == 1
    assert result.stdout.splitlines() == where_it_looked(isolated)
    assert result.stderr == ""
