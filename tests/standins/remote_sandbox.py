#!/usr/bin/python3
"""A whole remote-build world on this machine, for trying `kuzo build` as a user would and for the tests.

    eval "$(python3 tests/standins/remote_sandbox.py start DIR)"   # prints export and unset lines
    python3 tests/standins/remote_sandbox.py stop DIR

start lays out a client and a build node under DIR, each with its own home, tool home and temporary directory,
and starts the accounts and build services stand-in (valid tokens, a vault holding a storage credential, the
node's address and port as the build answer) and a real sshd on 127.0.0.1 as the node, whose authorized keys
receive the key of each build request. Both sides find the built kuzo and the fake Seafile client first on
PATH and share the fake storage server; release information is cached in both tool homes. stop ends the
stand-in, the node and the fake synchronisation daemons of DIR.
"""
import json
import os
import shlex
import signal
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE_DIR = Path(os.environ.get("KUZO_SOURCE_DIR", HERE.parents[1]))
BUILD_DIR = Path(os.environ.get("KUZO_BUILD_DIR", SOURCE_DIR / "build"))
sys.path.insert(0, str(HERE))
import isolation  # noqa: E402
import jwt_mint  # noqa: E402
import sshd_node  # noqa: E402

PASSPHRASE = "sandbox pass phrase"
RELEASE_HASH = "0123456789abcdef0123456789abcdef01234567"
STORAGE = {"endpoint": "http://127.0.0.1:9/storage", "pass": "storage-pass", "type": 1, "user": "storage-user"}


def seed_release_info(toolhome):
    """The cached release information of the program's own tag, so stamping an environment needs no network."""
    cache = Path(toolhome) / "v0.0.31" / "release_info.json"
    cache.parent.mkdir(parents=True, exist_ok=True)
    cache.write_text(json.dumps([
        {"platform": p, "release_info": {"hash_from_release": RELEASE_HASH if p == "linux" else "",
                                         "version_from_release": "v0.0.31"}}
        for p in ("windows", "macos", "linux")]))


def mint_vault(credentials):
    # On standard input: a command line is readable by every local user, and the secrets test watches them all.
    minted = json.loads(subprocess.run(
        [str(BUILD_DIR / "tests" / "standins" / "vault_mint"), "mint"],
        input=PASSPHRASE + "\n" + json.dumps(credentials), check=True, capture_output=True, text=True).stdout)
    return {"vaultId": "v1", "vaultName": "mine", "vaultType": "private", "vaultData": minted["vaultData"],
            "accessKeyId": "k1", "accessGrants": "", "accessKeyData": minted["accessKeyData"], "vaultETag": "e1"}


def start_services(state, env):
    state.mkdir(parents=True, exist_ok=True)
    process = subprocess.Popen([sys.executable, str(HERE / "services.py"), "--state", str(state), "--lifetime",
                                "3600", "--log", str(state / "services.log")],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True, env=env, start_new_session=True)
    line = process.stdout.readline().strip()
    (state / "services.pid").write_text(str(process.pid))
    if not line.startswith("PORT "):
        raise RuntimeError(f"the services stand-in printed {line!r}")
    return "http://127.0.0.1:" + line.removeprefix("PORT ")


def start(root):
    root = Path(root).resolve()
    distro = str(BUILD_DIR / "distribution" / "distro.json")
    client_vars, unset = isolation.prepare(root / "client")
    node_vars, _ = isolation.prepare(root / "node")
    seaf_dir = root / "seafile-server"
    seaf_dir.mkdir(parents=True, exist_ok=True)
    programs = f"{BUILD_DIR}{os.pathsep}{HERE / 'seafile'}"
    for toolhome in (client_vars["KUZO_HOME_DIR"], node_vars["KUZO_HOME_DIR"]):
        seed_release_info(toolhome)

    node = root / "node" / "sshd"
    node_env = {"PATH": f"{programs}:/usr/local/bin:/usr/bin:/bin", "HOME": node_vars["HOME"],
                "KUZO_HOME_DIR": node_vars["KUZO_HOME_DIR"], "TMPDIR": node_vars["TMPDIR"],
                "KUZO_DISTRO_JSON": distro}
    extra = {"KUZO_SEAF_FAKE_DIR": str(seaf_dir), "KUZO_GITHUB_API_ROOT": node_vars["KUZO_GITHUB_API_ROOT"],
             "KUZO_GITHUB_ROOT": node_vars["KUZO_GITHUB_ROOT"]}
    node_env.update(extra)
    # The same session environment for the fake ssh (tests/standins/fake-ssh), which runs node commands here.
    (root / "node" / "env.json").write_text(json.dumps(node_env))
    port = sshd_node.start(node, node_env["PATH"], node_env["HOME"], node_env["KUZO_HOME_DIR"], node_env["TMPDIR"],
                           distro, extra)
    state = root / "services"
    env = isolation.isolated_environ(root / "client")
    url = start_services(state, env)
    (state / "scenario.json").write_text(json.dumps({
        "vaults": [mint_vault([STORAGE])],
        "build": {"address": "127.0.0.1", "port": port, "authorized_keys": str(node / "authorized_keys")},
    }))

    variables = dict(client_vars)
    variables.update({
        "KUZO_ENDPOINT": url,
        "KUZO_DISTRO_JSON": distro,
        "KUZO_ACCESS_TOKEN": jwt_mint.mint("access", exp_in=86400),
        "KUZO_REFRESH_TOKEN": jwt_mint.mint("refresh", exp_in=15552000),
        "KUZO_VAULT_PASSPHRASE": PASSPHRASE,
        "KUZO_SEAF_FAKE_DIR": str(seaf_dir),
        "PATH": f"{programs}{os.pathsep}{client_vars['PATH']}",
    })
    return variables, unset + ["SSH_AUTH_SOCK"]


def own_processes(root):
    """Ids of the processes whose command line names a path below root (fake daemons, node programs)."""
    spared, pid = set(), os.getpid()
    while pid > 0 and pid not in spared:  # this process and those above it, whose command may name root
        spared.add(pid)
        try:
            pid = int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            break
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) in spared:
            continue
        try:
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if str(root) + "/" in command:
            found.append(int(entry.name))
    return found


def stop(root):
    root = Path(root).resolve()
    pid_file = root / "services" / "services.pid"
    if pid_file.exists():
        try:
            os.kill(int(pid_file.read_text()), signal.SIGTERM)
        except ProcessLookupError:
            pass
        pid_file.unlink()
    sshd_node.stop(root / "node" / "sshd")
    for pid in own_processes(root):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    time.sleep(0.1)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    if sys.argv[1] == "stop":
        stop(sys.argv[2])
        return
    variables, unset = start(sys.argv[2])
    for name in unset:
        print(f"unset {name}")
    for name, value in variables.items():
        print(f"export {name}={shlex.quote(value)}")


if __name__ == "__main__":
    main()
