"""Toolchain distribution and tool installers, driven through the kuzo binary."""
import hashlib
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import BUILD_DIR, KUZO, STANDINS

sys.path.insert(0, str(STANDINS))
import distro_kit  # noqa: E402

OWN_DISTRIBUTION = BUILD_DIR / "distribution"


def sha1_of(path):
    return hashlib.sha1(Path(path).read_bytes()).hexdigest()


def tool_sha1(distro_json, name):
    """The SHA-1 of the entry kuzo selects for name (linux or all, x86_64 or universal)."""
    for item in json.loads(Path(distro_json).read_text())["distro"]:
        if item["name"] == name:
            for os_key, archs in sorted(item["platforms"].items()):
                for arch, tool in sorted(archs.items()):
                    if os_key in ("linux", "all") and arch in ("x86_64", "universal"):
                        return tool["sha1"]
    raise KeyError(name)


def tool_sha7(distro_json, name):
    return tool_sha1(distro_json, name)[:7]


def env_lines(stdout):
    return dict(line.split("=", 1) for line in stdout.splitlines() if "=" in line)


@pytest.fixture
def kit(isolated):
    """A fixture distribution with file:// addresses, used in place through KUZO_DISTRO_JSON."""
    distro = distro_kit.build(isolated.root / "kit")
    isolated.env["KUZO_DISTRO_JSON"] = str(distro)
    return distro


def test_installers_go_sets_its_root_and_path(isolated, run_kuzo, kit):
    result = run_kuzo("run", "env", env={"KUZO_DISTRO_MODE": "go"})
    assert result.returncode == 0, result.stdout + result.stderr
    go = isolated.toolhome / "go" / tool_sha7(kit, "go")
    variables = env_lines(result.stdout)
    assert variables["GOROOT"] == str(go)
    assert variables["PATH"].startswith(f"{go}/bin:")
    assert (isolated.toolhome / ".distro.mode").read_bytes() == b"go"


def test_installers_emsdk_is_set_up_once_and_exports_emscripten_for_wasm(isolated, run_kuzo, kit):
    sdk = isolated.toolhome / "emsdk" / tool_sha7(kit, "emsdk")
    first = run_kuzo("-t", "wasm-cxx17", "run", "env", env={"KUZO_DISTRO_MODE": "emsdk"})
    assert first.returncode == 0, first.stdout + first.stderr
    log = (sdk / "stub.log").read_text().splitlines()
    assert log == ["update-tags", "install 2.0.15", "activate 2.0.15"]
    assert (sdk / "upstream" / "emscripten" / "patched.txt").read_text() == "patched\n"
    assert (sdk / ".kuzo.setup").read_text() == tool_sha1(kit, "emsdk")
    variables = env_lines(first.stdout)
    assert variables["EMSCRIPTEN"] == str(sdk / "upstream" / "emscripten")
    assert variables["EMSDK"] == str(sdk)

    second = run_kuzo("-t", "linux-cxx17", "run", "env", env={"KUZO_DISTRO_MODE": "emsdk"})
    assert second.returncode == 0, second.stdout + second.stderr
    assert (sdk / "stub.log").read_text().splitlines() == log
    variables = env_lines(second.stdout)
    assert "EMSCRIPTEN" not in variables
    assert variables["EM_CONFIG"] == str(sdk / ".emscripten")


def test_installers_failing_emsdk_set_up_is_redone_next_time(isolated, run_kuzo, kit):
    sdk = isolated.toolhome / "emsdk" / tool_sha7(kit, "emsdk")
    failed = run_kuzo("run", "true", env={"KUZO_DISTRO_MODE": "emsdk", "KUZO_EMSDK_STUB_STATUS": "3"})
    assert failed.returncode == 1
    assert "./emsdk update-tags" in failed.stdout
    assert not (sdk / ".kuzo.setup").exists()
    assert not (isolated.toolhome / ".distro.mode").exists()
    again = run_kuzo("run", "true", env={"KUZO_DISTRO_MODE": "emsdk"})
    assert again.returncode == 0, again.stdout + again.stderr
    assert (sdk / "stub.log").read_text().splitlines()[-1] == "activate 2.0.15"


def test_installers_missing_make_asks_sudo_with_four_words(isolated, run_kuzo, kit, recorder):
    # PATH is one fake directory: the recorder as sudo, plus bash and env for `run`.
    sudo = recorder("sudo")
    for program in ("bash", "env"):
        (isolated.bin / program).symlink_to(shutil.which(program))
    result = run_kuzo("run", "env", env={"KUZO_DISTRO_MODE": "make", "PATH": str(isolated.bin)})
    assert result.returncode == 0, result.stdout + result.stderr
    assert [call["argv"] for call in sudo.calls()] == [["sudo", "apt", "install", "build-essential", "-y"]]
    assert "We need some build tools, please enter your password" in result.stdout


def test_installers_hunter_gate_without_its_file_name_fails_and_keeps_cmake_modules(isolated, run_kuzo):
    distro = distro_kit.build(isolated.root / "kit", drop=["hunter_gate.relative_dest_file"])
    isolated.env["KUZO_DISTRO_JSON"] = str(distro)
    result = run_kuzo("run", "true", env={"KUZO_DISTRO_MODE": "gate"})
    assert result.returncode == 1
    assert "hunter_gate" in result.stdout and "relative_dest_file" in result.stdout
    modules = isolated.toolhome / "cmake" / tool_sha7(distro, "cmake") / "share" / "cmake-3.25" / "Modules"
    assert (modules / "Existing.cmake").is_file()


def test_installers_address_override_needs_its_sha1_and_is_fetched_once(isolated, run_kuzo, standin):
    distro = distro_kit.build(isolated.root / "kit")
    server = standin("httpsrv.py", "--root", distro.parent)
    address = f"{server.url}/distro.json"
    missing = run_kuzo("--help", env={"KUZO_DISTRO_JSON": address})
    assert missing.returncode == 1
    assert (f"Couldn't download distribution file at {address}: KUZO_DISTRO_JSON_SHA1 should be defined"
            in missing.stdout)
    assert server.requests() == []

    with_sha = {"KUZO_DISTRO_JSON": address, "KUZO_DISTRO_JSON_SHA1": sha1_of(distro)}
    for _ in range(2):
        result = run_kuzo("--help", env=with_sha)
        assert result.returncode == 0, result.stdout + result.stderr
        assert sha1_of(distro)[:7] in result.stdout
    assert (isolated.toolhome / "distro.json").read_bytes() == distro.read_bytes()
    assert len(server.requests()) == 1


@pytest.fixture(scope="module")
def shipped_home(tmp_path_factory):
    """One tool home with kuzo's own distribution shipped in mode all, shared by the module's tests."""
    if not KUZO.exists():
        pytest.skip(f"{KUZO} is not built yet")
    home = tmp_path_factory.mktemp("shipped") / "toolhome"
    return home


def own_distribution_env(isolated, home):
    env = isolated.merged_env({"KUZO_HOME_DIR": home, "KUZO_DISTRO_JSON": None})
    return env


def run_own(env, *words, offline=False, timeout=300):
    argv = [str(KUZO), "--dont-upgrade", *words]
    if offline:
        argv = ["unshare", "-n", *argv]
    return subprocess.run(argv, env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=timeout)


def test_own_distribution_is_shipped_offline_with_its_id_in_the_help(isolated, shipped_home):
    own = OWN_DISTRIBUTION / "distro.json"
    homes = [(shipped_home, False)]
    if os.geteuid() == 0 and shutil.which("unshare"):
        homes.append((isolated.root / "offline-home", True))
    for home, offline in homes:
        result = run_own(own_distribution_env(isolated, home), "--help", offline=offline)
        assert result.returncode == 0, result.stdout + result.stderr
        assert sha1_of(own)[:7] in result.stdout
        assert (home / "distro.json").read_bytes() == own.read_bytes()
        assert (home / "distro.json.kuzo.done").read_text() == sha1_of(own)
        assert list(home.glob("environments/*/linux-cxx17.cmake"))


def test_own_distribution_mode_all_puts_its_cmake_first(isolated, shipped_home):
    env = own_distribution_env(isolated, shipped_home)
    env["KUZO_DISTRO_MODE"] = "all"
    cmake = shipped_home / "cmake" / tool_sha7(OWN_DISTRIBUTION / "distro.json", "cmake") / "bin" / "cmake"
    for _ in range(2):  # the second run finds everything shipped
        result = run_own(env, "run", "which cmake")
        assert result.returncode == 0, result.stdout + result.stderr
        assert result.stdout.splitlines()[-1] == str(cmake)
    assert list(shipped_home.glob("cmake/*/share/cmake-3.25/Modules/HunterGate.cmake"))
    assert list(shipped_home.glob("hunter/*/cmake/Hunter.cmake"))
    assert (shipped_home / ".distro.mode").read_bytes() == b"all"
