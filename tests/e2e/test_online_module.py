"""The REST client and the libraries only online commands need live in a module inside the program, loaded when an
online command first needs it: from an anonymous memory file, or where that is refused, from an owner-only copy in
the tool home."""
import os
import re
import shutil
import subprocess

import pytest

from conftest import KUZO

ONLINE_ONLY = ("libcpprest", "libssl", "libcrypto.so", "libbrotli", "/proc/self/fd/")
UNREACHABLE = "\u25cf [err] Cannot reach the service at http://127.0.0.1:9: Failed to connect to any resolved endpoint"


def loaded_by_kuzo(stderr):
    """What the dynamic loader loaded into kuzo's own process (its lines come first), by LD_DEBUG=files."""
    lines = [line for line in stderr.splitlines() if "file=" in line]
    pid = lines[0].split(":")[0].strip() if lines else None
    return [line for line in lines if line.split(":")[0].strip() == pid and "[0];" in line]


@pytest.mark.parametrize("words", [["--help"], ["run", "true"], ["ci"]])
def test_local_commands_load_nothing_of_the_online_commands(isolated, run_kuzo, words):
    project = isolated.root / "project"
    project.mkdir()
    result = run_kuzo(*words, cwd=project, env={"LD_DEBUG": "files"})
    assert result.returncode == 0, result.stdout + result.stderr[-2000:]
    loaded = loaded_by_kuzo(result.stderr)
    assert any("libstdc++" in line for line in loaded), result.stderr[:2000]
    for name in ONLINE_ONLY:
        assert not [line for line in loaded if name in line], name


def without_proc(isolated, *words):
    """kuzo in a mount namespace of its own where /proc is not mounted: no memory file can be opened by path."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        pytest.skip("needs root and unshare to take /proc away")
    if not KUZO.exists():
        pytest.skip(f"{KUZO} is not built yet")
    if "libasan" in subprocess.run(["readelf", "-d", str(KUZO)], capture_output=True, text=True).stdout:
        pytest.skip("the sanitizers' run-time needs /proc itself")
    argv = ["unshare", "-m", "--propagation", "private", "sh", "-c", 'umount -l /proc && exec "$@"', "sh",
            str(KUZO), "--dont-upgrade", *words]
    return subprocess.run(argv, env=isolated.merged_env({"KUZO_ENDPOINT": "http://127.0.0.1:9"}), cwd=isolated.root,
                          capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)


def test_without_proc_the_module_comes_from_an_owner_only_copy_in_the_tool_home(isolated):
    modules = isolated.toolhome / ".modules"
    result = without_proc(isolated, "connect")
    # The service's error is told by the module's own code: it was loaded.
    assert (result.returncode, result.stdout) == (1, UNREACHABLE + "\n"), result.stdout + result.stderr
    copies = list(modules.iterdir())
    assert len(copies) == 1 and re.fullmatch(r"[0-9a-f]{40}\.so", copies[0].name), copies
    assert oct(modules.stat().st_mode & 0o777) == "0o700"
    assert oct(copies[0].stat().st_mode & 0o777) == "0o600"

    inode = copies[0].stat().st_ino
    assert without_proc(isolated, ".run", "ls").stdout == UNREACHABLE + "\n"
    assert list(modules.iterdir()) == copies and copies[0].stat().st_ino == inode


def test_a_module_that_cannot_be_loaded_ends_the_command_in_one_line(isolated):
    (isolated.toolhome / ".modules").write_text("a file where the copy's folder goes")
    result = without_proc(isolated, "connect")
    assert result.returncode == 1
    assert re.fullmatch(r"\u25cf \[err\] The online services could not be loaded from memory \(/proc/self/fd/\d+: "
                        r"[^\n]*\) nor from [^\n]*/\.modules/[0-9a-f]{40}\.so \([^\n]*Not a directory[^\n]*\)\n",
                        result.stdout), result.stdout
