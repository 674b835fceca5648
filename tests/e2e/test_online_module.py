"""The REST client and the libraries only online commands need live in a module inside the program, loaded when an
online command first needs it: from an anonymous memory file, or where that is refused, from an owner-only copy in
the tool home."""
import hashlib
import os
import re
import shutil
import subprocess

import pytest

from conftest import BUILD_DIR, KUZO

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


def test_without_proc_the_module_comes_from_a_copy_of_its_own_removed_once_loaded(isolated):
    modules = isolated.toolhome / ".modules"
    result = without_proc(isolated, "connect")
    # The service's error is told by the module's own code: it was loaded.
    assert (result.returncode, result.stdout) == (1, UNREACHABLE + "\n"), result.stdout + result.stderr
    assert list(modules.iterdir()) == []
    assert oct(modules.stat().st_mode & 0o777) == "0o700"
    assert without_proc(isolated, ".run", "ls").stdout == UNREACHABLE + "\n"
    assert list(modules.iterdir()) == []


def test_a_module_that_cannot_be_loaded_ends_the_command_in_one_line(isolated):
    (isolated.toolhome / ".modules").write_text("a file where the copy's folder goes")
    result = without_proc(isolated, "connect")
    assert result.returncode == 1
    assert re.fullmatch(r"\u25cf \[err\] The online services could not be loaded from memory \(/proc/self/fd/\d+: "
                        r"[^\n]*\) nor from a copy in [^\n]*/\.modules \([^\n]*Not a directory[^\n]*\)\n",
                        result.stdout), result.stdout


def module_name():
    """The name an earlier version gave its kept copy: the module's SHA-1 and ".so"."""
    module = BUILD_DIR / "app" / "online_module.so"
    if not module.exists():
        pytest.skip(f"{module} is not built yet")
    return hashlib.sha1(module.read_bytes()).hexdigest() + ".so"


def foreign_modules(world):
    os.chown(world.toolhome / ".modules", 65534, 65534)
    return "is owned by user 65534, not by user 0"


def open_modules(world):
    (world.toolhome / ".modules").chmod(0o777)
    return r"may be written by others than its owner \(mode 0777\)"


def linked_copy(world):
    (world.toolhome / ".modules" / module_name()).symlink_to(world.victim)
    return "is a symbolic link kuzo did not make"


# Where another user could have put or swapped the copy: refused, and named; nothing is written or loaded.
@pytest.mark.parametrize("spoil", [foreign_modules, open_modules, linked_copy])
def test_a_folder_others_could_write_is_refused_in_one_line(isolated, spoil):
    if os.geteuid() != 0:
        pytest.skip("needs root to act for another user and to take /proc away")
    modules = isolated.toolhome / ".modules"
    modules.mkdir(mode=0o700)
    isolated.victim = isolated.root / "victim.so"
    isolated.victim.write_bytes(b"another user's file")
    inode = isolated.victim.stat().st_ino
    reason = spoil(isolated)
    result = without_proc(isolated, "connect")
    assert result.returncode == 1, result.stdout + result.stderr
    assert re.fullmatch(r"\u25cf \[err\] The online services could not be loaded from memory \([^\n]*\) nor from a "
                        rf"copy in {re.escape(str(modules))} \({re.escape(str(modules))}[^\n]* {reason}\)\n",
                        result.stdout), result.stdout
    assert (isolated.victim.read_bytes(), isolated.victim.stat().st_ino) == (b"another user's file", inode)
    assert [p for p in modules.iterdir() if not p.is_symlink()] == []
