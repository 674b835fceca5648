"""scripts/install-build-deps: apt-get only for the listed packages the machine lacks, through sudo unless root,
and nothing at all when none is missing."""
import shutil
import subprocess

import pytest

from conftest import SOURCE_DIR

ABSENT = "kuzo-test-no-such-package"
INSTALLED = ["dpkg", "bash"]  # on every Debian system


@pytest.fixture
def checkout(isolated):
    """The script in a checkout of its own, whose package list the test writes."""
    root = isolated.root / "checkout"
    (root / "scripts").mkdir(parents=True)
    (root / ".ci").mkdir()
    shutil.copy2(SOURCE_DIR / "scripts" / "install-build-deps", root / "scripts")
    return root


@pytest.mark.parametrize("uid, packages, expected", [
    ("0", INSTALLED, []),
    ("1000", INSTALLED, []),
    ("0", INSTALLED + [ABSENT], [
        ["apt-get", "update", "-q"],
        ["apt-get", "install", "-y", "-q", "--no-install-recommends", ABSENT]]),
    ("1000", [ABSENT] + INSTALLED, [
        ["sudo", "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "update", "-q"],
        ["sudo", "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "-q",
         "--no-install-recommends", ABSENT]]),
])
def test_only_missing_packages_are_installed(isolated, recorder, checkout, uid, packages, expected):
    if shutil.which("dpkg-query") is None:
        pytest.skip("not a Debian system")
    (checkout / ".ci" / "packages").write_text("# build\n\n" + "\n".join(packages) + "\n  # tests\n")
    recorder("id", stdout=uid + "\n")
    recorders = [recorder("apt-get", env=["DEBIAN_FRONTEND"]), recorder("sudo")]
    result = subprocess.run([str(checkout / "scripts" / "install-build-deps")], cwd=isolated.root, env=isolated.env,
                            capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60)
    assert result.returncode == 0, result.stdout + result.stderr
    calls = [call for r in recorders for call in r.calls()]
    assert [call["argv"] for call in calls] == expected
    assert all(call["env"] == {"DEBIAN_FRONTEND": "noninteractive"} for call in calls if call["name"] == "apt-get")
    assert result.stdout == ("" if not expected else f"Installing {ABSENT}\n")
