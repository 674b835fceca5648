#!/usr/bin/python3
"""Remote builds on this machine, interleaved runs, medians (a busy machine slows both sides alike):
1. Node start-up: `kuzo --dont-upgrade remote_procedure <Base64 of []>` against `kuzo --dont-upgrade --help`.
   Target: ratio at most 1.2.
2. A no-op `kuzo build <dir>` in the remote sandbox (services stand-in, a real sshd on 127.0.0.1 as the node,
   the fake Seafile client) against L + 3R: L the same no-op build run locally with the node's environment,
   R one `ssh ... kuzo --dont-upgrade remote_procedure <Base64 of []>` round trip to the node.
   Target: ratio at most 1.5.
Usage: remote_build.py [path/to/kuzo] [runs]"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[1]
KUZO = (Path(sys.argv[1]) if len(sys.argv) > 1 else SOURCE_DIR / "build" / "kuzo").resolve()
os.environ.setdefault("KUZO_BUILD_DIR", str(KUZO.parent))
sys.path.insert(0, str(SOURCE_DIR / "tests" / "standins"))
import isolation  # noqa: E402
import remote_sandbox  # noqa: E402

TARGET = "linux-cxx17"
EMPTY_LIST = "W10="  # Base64 of "[]"


def seconds(argv, env, cwd=None):
    start = time.perf_counter()
    subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def medians(commands, runs):
    """The median time of each (argv, env, cwd), run in turn runs times after one warm-up each."""
    times = [[] for _ in commands]
    for command in commands:
        seconds(*command)
    for _ in range(runs):
        for index, command in enumerate(commands):
            times[index].append(seconds(*command))
    return [statistics.median(t) for t in times]


def verdict(ratio, target):
    return f"ratio : {ratio:.2f} (target <= {target:.2f}) {'ok' if ratio <= target else 'OVER TARGET'}"


def node_start_up(runs):
    root = tempfile.mkdtemp(prefix="kuzo-bench-")
    try:
        env = isolation.isolated_environ(root)
        procedure, help_ = medians([([str(KUZO), "--dont-upgrade", "remote_procedure", EMPTY_LIST], env),
                                    ([str(KUZO), "--dont-upgrade", "--help"], env)], runs)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    ratio = procedure / help_
    print(f"node start-up (remote_procedure of []) : {procedure * 1000:.1f} ms median of {runs} runs")
    print(f"kuzo --help : {help_ * 1000:.1f} ms median of {runs} runs")
    print(verdict(ratio, 1.2))
    return ratio <= 1.2


def ssh_round_trip(variables, root):
    """The ssh words of a node command, as a job sends them, with the last job's key and known hosts."""
    ssh_dir = Path(variables["KUZO_HOME_DIR"]) / ".ssh"
    port = (root / "node" / "sshd" / "sshd_config").read_text().split("\nPort ")[1].split()[0]
    known_hosts = max(ssh_dir.glob("known_hosts-*"), key=lambda p: p.stat().st_mtime)
    return ["ssh", "-i", str(ssh_dir / "id_rsa_linux"), "-p", port, "-F", str(ssh_dir / "config"),
            "-oCheckHostIP=no", "-oStrictHostKeyChecking=no", f"-oUserKnownHostsFile={known_hosts}", "127.0.0.1",
            "kuzo", "--dont-upgrade", "remote_procedure", EMPTY_LIST]


def remote_noop_build(runs):
    if not Path(remote_sandbox.sshd_node.SSHD).exists():
        print("remote no-op build : skipped, no /usr/sbin/sshd")
        return True
    root = Path(tempfile.mkdtemp(prefix="kuzo-bench-remote-")).resolve()
    try:
        variables, unset = remote_sandbox.start(root)
        client = {k: v for k, v in os.environ.items() if k not in unset}
        client.update(variables)
        node = client | json.loads((root / "node" / "env.json").read_text())
        project = root / "p"
        shutil.copytree(SOURCE_DIR / "examples" / "hello", project)

        remote = [str(KUZO), "--dont-upgrade", "build", str(project), "-t", TARGET]
        local = [str(KUZO), "--dont-upgrade", "-t", TARGET, "."]
        seconds(remote, client, root)  # the first, full builds
        seconds(local, node, project)
        round_trip = ssh_round_trip(variables, root)
        remote_time, local_time, trip_time = medians(
            [(remote, client, root), (local, node, project), (round_trip, client, root)], runs)
    finally:
        remote_sandbox.stop(root)
        shutil.rmtree(root, ignore_errors=True)
    reference = local_time + 3 * trip_time
    ratio = remote_time / reference
    print(f"no-op remote build : {remote_time * 1000:.0f} ms median of {runs} runs")
    print(f"L local no-op build : {local_time * 1000:.0f} ms, R ssh round trip : {trip_time * 1000:.0f} ms, "
          f"L + 3R : {reference * 1000:.0f} ms")
    print(verdict(ratio, 1.5))
    return ratio <= 1.5


def main():
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    start_up_ok = node_start_up(runs * 3)
    build_ok = remote_noop_build(runs)
    return 0 if start_up_ok and build_ok else 1


if __name__ == "__main__":
    sys.exit(main())
