"""The isolated environment every test runs in, shared by the pytest fixture and `isolated-env`."""
import json
import os
import time
from pathlib import Path

# Variables a test must never inherit: they would redirect the tool home, the distribution,
# the service tokens or the network away from the test's own stand-ins.
UNSET = [
    "KUZO_DISTRO_MODE", "KUZO_DISTRO_JSON_SHA1", "KUZO_ACCESS_TOKEN", "KUZO_REFRESH_TOKEN",
    "KUZO_VAULT_PASSPHRASE", "FORCE_REMOTE_KUZO", "KUZO_UPGRADE_REMOTE", "VERBOSE",
    "HTTPS_PROXY", "http_proxy", "https_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy",
]

EMPTY_DISTRO = {"modes": {"default": []}, "distro": []}

# Nothing listens on port 9 of the loopback: a stray call fails at once, without leaving the machine.
CLOSED_PORT_URL = "http://127.0.0.1:9"


def upgrade_dir(tmp):
    """The user's private directory of the upgrade check under the temporary directory `tmp`."""
    return Path(tmp) / f"kuzo-labs-{os.geteuid()}"


def seed_upgrade_check(tmp, seconds):
    """Records an upgrade check made at `seconds` since the epoch; returns the check file."""
    directory = upgrade_dir(tmp)
    directory.mkdir(mode=0o700, exist_ok=True)
    directory.chmod(0o700)
    check = directory / "kuzo-labs.cli.checked"
    check.write_text(str(int(seconds)))
    return check


def unset_names(environ):
    """Names to remove: the fixed list plus every QVVK_* variable present."""
    return UNSET + sorted(name for name in environ if name.startswith("QVVK_"))


def prepare(root, environ=None):
    """Lays out the directories under `root` and returns (variables to set, names to unset)."""
    root = Path(root)
    environ = os.environ if environ is None else environ
    home, toolhome, tmp, bindir = root / "home", root / "toolhome", root / "tmp", root / "bin"
    for directory in (home, toolhome, tmp, bindir):
        directory.mkdir(parents=True, exist_ok=True)
    distro = root / "distro.json"
    distro.write_text(json.dumps(EMPTY_DISTRO))
    # A fresh upgrade-check stamp keeps runs without --dont-upgrade offline.
    seed_upgrade_check(tmp, time.time())
    variables = {
        "HOME": str(home),
        "KUZO_HOME_DIR": str(toolhome),
        "TMPDIR": str(tmp),
        "KUZO_DISTRO_JSON": str(distro),
        "KUZO_GITHUB_API_ROOT": CLOSED_PORT_URL,
        "KUZO_GITHUB_ROOT": CLOSED_PORT_URL,
        "KUZO_ENDPOINT": CLOSED_PORT_URL,
        # Fakes installed by tests go first on PATH.
        "PATH": str(bindir) + os.pathsep + environ.get("PATH", os.defpath),
    }
    return variables, unset_names(environ)


def isolated_environ(root, environ=None):
    """A complete environment dictionary for child processes."""
    environ = dict(os.environ if environ is None else environ)
    variables, unset = prepare(root, environ)
    for name in unset:
        environ.pop(name, None)
    environ.update(variables)
    return environ
