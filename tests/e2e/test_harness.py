"""Self-checks of the test harness: isolated environment, recorder, serving stand-ins, isolated-env."""
import json
import os
import socket
import subprocess
import time
from pathlib import Path

from conftest import STANDINS
import isolation

PROXIES = ["HTTPS_PROXY", "http_proxy", "https_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"]


def check_isolated_variables(env, root):
    root = Path(root)
    assert env["HOME"] == str(root / "home")
    assert env["KUZO_HOME_DIR"] == str(root / "toolhome")
    assert env["TMPDIR"] == str(root / "tmp")
    for name in ("HOME", "KUZO_HOME_DIR", "TMPDIR"):
        assert Path(env[name]).is_dir(), name
    assert json.loads(Path(env["KUZO_DISTRO_JSON"]).read_text()) == {"modes": {"default": []}, "distro": []}
    assert Path(env["KUZO_DISTRO_JSON"]).parent == root
    for name in ("KUZO_GITHUB_API_ROOT", "KUZO_GITHUB_ROOT", "KUZO_ENDPOINT"):
        assert env[name] == "http://127.0.0.1:9"
    private = isolation.upgrade_dir(root / "tmp")
    assert private.stat().st_mode & 0o777 == 0o700
    stamp = (private / "kuzo-labs.cli.checked").read_text()
    assert stamp.isdigit() and abs(int(stamp) - time.time()) < 60
    leaked = [n for n in env if n.startswith("QVVK_") or n in isolation.UNSET]
    assert leaked == []


def test_fixture_sets_the_isolated_variables(isolated):
    check_isolated_variables(isolated.env, isolated.root)
    assert isolated.env["PATH"].split(os.pathsep)[0] == str(isolated.bin)


def test_inherited_qvvk_tokens_and_proxies_are_removed(tmp_path):
    parent = {"PATH": "/usr/bin", "QVVK_HOME_DIR": "/x", "QVVK_DISTRO_JSON": "/y", "KUZO_ACCESS_TOKEN": "t",
              "KUZO_DISTRO_MODE": "all", "VERBOSE": "1", "HOME": "/home/real", **{p: "http://p:1" for p in PROXIES}}
    env = isolation.isolated_environ(tmp_path, parent)
    check_isolated_variables(env, tmp_path)
    assert env["PATH"].endswith(os.pathsep + "/usr/bin")


def test_recorder_installed_as_cmake_records_and_answers(isolated, recorder):
    cmake = recorder("cmake", stdout="configured\n", stderr="warn\n", status=3, env=["KUZO_HOME_DIR", "NOPE"])
    work = isolated.root / "work"
    work.mkdir()
    result = subprocess.run(["cmake", "-S", "src dir", "--build"], cwd=work, env=isolated.env,
                            capture_output=True, text=True, timeout=30)
    assert (result.returncode, result.stdout, result.stderr) == (3, "configured\n", "warn\n")
    assert cmake.calls() == [{
        "name": "cmake", "argv": ["cmake", "-S", "src dir", "--build"], "cwd": str(work),
        "env": {"KUZO_HOME_DIR": str(isolated.toolhome), "NOPE": None},
    }]


def test_recorder_keeps_calls_apart_and_can_record_stdin(isolated, recorder):
    ctest = recorder("ctest", stdin=True)
    sudo = recorder("sudo", status=0)
    for argv, data in ((["ctest", "-R", "a"], "one"), (["sudo", "apt"], None), (["ctest"], "two")):
        subprocess.run(argv, input=data, text=True, env=isolated.env, check=True, timeout=30,
                       stdin=subprocess.DEVNULL if data is None else None)
    assert [(c["argv"], c["stdin"]) for c in ctest.calls()] == [(["ctest", "-R", "a"], "one"), (["ctest"], "two")]
    assert [c["argv"] for c in sudo.calls()] == [["sudo", "apt"]]


def test_serving_standin_reports_port_logs_and_stops(standin):
    server = standin("echo-server")
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as s:
        s.sendall(b"hello\n")
        assert s.makefile("rb").readline() == b"hello\n"
    server.stop()
    assert server.process.returncode == 0
    assert server.requests() == [{"line": "hello"}]


def test_serving_standin_stops_after_its_lifetime(standin):
    server = standin("echo-server", "--lifetime", "0.5")
    assert server.process.wait(timeout=30) == 0


def test_isolated_env_prints_a_fresh_isolated_environment(isolated):
    parent = dict(isolated.env, QVVK_HOME_DIR="/x", QVVK_ANYTHING="1", HTTPS_PROXY="http://p:1")
    script = f'eval "$({STANDINS / "isolated-env"})"; env -0'
    result = subprocess.run(["bash", "-c", script], env=parent, capture_output=True, check=True, timeout=30)
    env = dict(item.split("=", 1) for item in result.stdout.decode().split("\0") if item)
    root = Path(env["KUZO_ISOLATED_ROOT"])
    assert root.parent == isolated.tmp and root.name.startswith("kuzo-isolated-")
    check_isolated_variables(env, root)
