"""No secret of a remote build shows in what other local users can read: while `kuzo .run true` and a remote
build run against the sandbox (a real sshd on 127.0.0.1 as the node), a scanner running as `nobody` reads every
/proc/*/cmdline and /proc/*/environ it may read, and none of them holds a token, the vault's data key, the
storage password or the vault pass phrase, in plain or in Base64 form."""
import base64
import binascii
import os
import re
import shutil
import subprocess

import pytest

from test_remote_build import Sandbox, sandbox  # noqa: F401  (the fixture)
import remote_sandbox

# Runs as nobody with no environment of the test: every 5 ms, each process's command line and environment that
# it may read; the distinct ones go to standard output, hex-encoded, once standard input closes.
SCANNER = r"""
import os, sys, threading, time
seen, me, done = set(), str(os.getpid()), threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
while not done.is_set():
    for pid in os.listdir("/proc"):
        if pid.isdigit() and pid != me:
            for name in ("cmdline", "environ"):
                try:
                    with open(f"/proc/{pid}/{name}", "rb") as f:
                        seen.add(f.read())
                except OSError:
                    pass
    time.sleep(0.005)
print("\n".join(data.hex() for data in seen if data))
"""


def start_scanner():
    return subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "python3", "-c",
                             SCANNER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd="/",
                            env={"PATH": "/usr/bin:/bin"})


def readable_forms(blob):
    """The blob, and the Base64 decoding of each of its words that decodes."""
    forms = [blob]
    for word in re.split(rb"[\0\s=:]+", blob):
        if len(word) >= 8 and re.fullmatch(rb"[A-Za-z0-9+/_-]+", word):
            try:
                forms.append(base64.b64decode(word.replace(b"-", b"+").replace(b"_", b"/") + b"=" * (-len(word) % 4)))
            except (binascii.Error, ValueError):
                pass
    return forms


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("setpriv") is None,
                    reason="running the scanner as nobody needs root and setpriv")
def test_no_secret_is_readable_by_other_users_during_remote_jobs(sandbox):  # noqa: F811
    scanner = start_scanner()
    try:
        ran = sandbox.kuzo(".run", "true", cwd=sandbox.project)
        built = sandbox.kuzo("build", sandbox.project, "-t", "linux-cxx17")
    finally:
        seen = [bytes.fromhex(line) for line in scanner.communicate(timeout=60)[0].decode().split()]
    assert ran.returncode == 0, ran.stdout + ran.stderr
    assert built.returncode == 0, built.stdout + built.stderr

    # The scanner did watch the jobs: the node programs and the storage client passed under its eyes.
    assert any(b"remote_procedure" in blob for blob in seen)
    assert any(b"seaf-cli" in blob for blob in seen)

    secrets = {
        "access token": sandbox.variables["KUZO_ACCESS_TOKEN"],
        "refresh token": sandbox.variables["KUZO_REFRESH_TOKEN"],
        "data key": (sandbox.toolhome / ".access_key").read_text(),
        "storage password": remote_sandbox.STORAGE["pass"],
        "pass phrase": remote_sandbox.PASSPHRASE,
    }
    for name, secret in secrets.items():
        leaks = [blob for blob in seen if any(secret.encode() in form for form in readable_forms(blob))]
        assert not leaks, f"the {name} is readable by other users in: {leaks[:3]}"
