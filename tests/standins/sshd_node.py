#!/usr/bin/python3
"""A build node on this machine: a real OpenSSH server on 127.0.0.1 whose sessions get a node environment.

    sshd_node.py start DIR --path P --home H --tool-home T --tmp X --distro D [--env NAME=VALUE ...]
    sshd_node.py stop DIR

start prints the port. Keys allowed to log in are appended to DIR/authorized_keys (the services stand-in
does so for the key a build request carries). Every session gets PATH=P, HOME, KUZO_HOME_DIR, TMPDIR,
KUZO_DISTRO_JSON and the extra variables, whatever the account's own environment is. stop ends the server
(by its recorded process id) and waits for it.
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

SSHD = "/usr/sbin/sshd"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"sshd ended with status {process.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"sshd did not listen on port {port}")


def start(directory, path, home, tool_home, tmp, distro, extra):
    directory = Path(directory).resolve()
    directory.mkdir(parents=True, exist_ok=True)
    host_key = directory / "host_key"
    if not host_key.exists():
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(host_key)], check=True)
    host_key.chmod(0o600)
    keys = directory / "authorized_keys"
    keys.touch(mode=0o600)
    if os.geteuid() == 0:
        Path("/run/sshd").mkdir(parents=True, exist_ok=True)  # privilege separation directory
    port = free_port()
    variables = {"PATH": path, "HOME": home, "KUZO_HOME_DIR": tool_home, "TMPDIR": tmp, "KUZO_DISTRO_JSON": distro}
    variables.update(extra)
    config = directory / "sshd_config"
    config.write_text("\n".join([
        "ListenAddress 127.0.0.1",
        f"Port {port}",
        f"HostKey {host_key}",
        f"PidFile {directory / 'sshd.pid'}",
        f"AuthorizedKeysFile {keys}",
        "StrictModes no",
        "UsePAM no",
        "PasswordAuthentication no",
        "KbdInteractiveAuthentication no",
        "PermitRootLogin prohibit-password",
        "Subsystem sftp internal-sftp",
        "SetEnv " + " ".join(f"{name}={value}" for name, value in variables.items()),
    ]) + "\n")
    log = open(directory / "sshd.log", "ab")
    process = subprocess.Popen([SSHD, "-D", "-e", "-f", str(config)], stdin=subprocess.DEVNULL, stdout=log,
                               stderr=log, start_new_session=True)
    (directory / "server.pid").write_text(str(process.pid))
    try:
        wait_for_port(port, process)
    except RuntimeError:
        stop(directory)
        raise
    return port


def stop(directory):
    pid_file = Path(directory) / "server.pid"
    if not pid_file.exists():
        return
    pid = int(pid_file.read_text())
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            done, _status = os.waitpid(pid, os.WNOHANG) if _is_child(pid) else (0, 0)
            if done or not Path(f"/proc/{pid}").exists():
                break
            time.sleep(0.05)
    except ProcessLookupError:
        pass
    pid_file.unlink(missing_ok=True)


def _is_child(pid):
    try:
        return int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[1]) == os.getpid()
    except (OSError, ValueError, IndexError):
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("action", choices=["start", "stop"])
    parser.add_argument("dir")
    for name in ("--path", "--home", "--tool-home", "--tmp", "--distro"):
        parser.add_argument(name)
    parser.add_argument("--env", action="append", default=[])
    args = parser.parse_args()
    if args.action == "stop":
        stop(args.dir)
        return
    extra = dict(item.split("=", 1) for item in args.env)
    print(start(args.dir, args.path, args.home, args.tool_home, args.tmp, args.distro, extra), flush=True)


if __name__ == "__main__":
    sys.exit(main())
