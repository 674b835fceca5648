"""libgit2 serves the ignore engine. kuzo starts it only for commands that need that engine, and then as libgit2
starts itself: with the system's certificates, which its TLS verifies against, and with no function of the C
library redefined around it."""
import os
import shutil
import subprocess

import pytest

from conftest import KUZO
from fake_toolchain import fake_distribution

TARGET = "linux-cxx17"
BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
C_LIBRARY_FILE_FUNCTIONS = {"stat", "lstat", "fstat", "fstatat", "open", "openat", "read", "access",
                            "stat64", "lstat64", "fstat64", "fstatat64", "open64", "openat64"}


def test_kuzo_defines_no_file_function_of_the_c_library():
    nm = shutil.which("nm")
    if nm is None or not KUZO.exists():
        pytest.skip("needs nm and a built kuzo")
    listed = subprocess.run([nm, "-D", "--defined-only", str(KUZO)], capture_output=True, text=True, check=True)
    defined = {line.split()[-1].split("@")[0] for line in listed.stdout.splitlines() if line.strip()}
    assert defined, "nm listed nothing"
    assert defined & C_LIBRARY_FILE_FUNCTIONS == set()


@pytest.mark.parametrize("words, starts_libgit2", [
    (["--help"], False),
    (["run", "true"], False),
    (["--distro-install", "all", "-t", TARGET, "proj"], True),
], ids=["help", "run", "build"])
def test_libgit2_starts_for_a_build_alone_and_then_with_the_system_certificates(isolated, recorder, words,
                                                                                  starts_libgit2):
    strace = shutil.which("strace")
    if strace is None or not os.path.exists(BUNDLE):
        pytest.skip("needs strace and the system certificate bundle")
    (isolated.root / "proj" / "src").mkdir(parents=True)
    (isolated.root / "proj" / "src" / "main.cpp").write_text("int main() { return 0; }\n")
    isolated.env["KUZO_DISTRO_JSON"] = str(fake_distribution(isolated.root / "kit", {TARGET: "Ninja"}))
    recorder("cmake")
    recorder("ctest")
    log = isolated.root / "strace.log"
    traced = subprocess.run([strace, "-f", "-o", str(log), "-e", "trace=openat", str(KUZO), "--dont-upgrade", *words],
                            env=isolated.env, cwd=isolated.root, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=120)
    if traced.returncode != 0 and "ptrace" in traced.stderr:
        pytest.skip("tracing is not allowed here: " + traced.stderr.strip())
    assert traced.returncode == 0, traced.stdout + traced.stderr
    opened = [line for line in log.read_text().splitlines() if f'"{BUNDLE}"' in line and "= -1" not in line]
    assert bool(opened) == starts_libgit2, opened
