"""libgit2 serves the ignore engine. kuzo starts it only for a build that asks the engine something that neither
plain rules (paths from the project's top, answered without it) nor the answers kept by the last build settle, and
then as libgit2 starts itself: with the system's certificates, which its
TLS verifies against, and with no function of the C library redefined around it."""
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


def traced_kuzo(isolated, *words):
    """Runs kuzo under strace; returns whether it opened the certificate bundle, which starting libgit2 reads."""
    strace = shutil.which("strace")
    if strace is None or not os.path.exists(BUNDLE):
        pytest.skip("needs strace and the system certificate bundle")
    log = isolated.root / "strace.log"
    traced = subprocess.run([strace, "-f", "-o", str(log), "-e", "trace=openat", str(KUZO), "--dont-upgrade", *words],
                            env=isolated.env, cwd=isolated.root, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=120)
    if traced.returncode != 0 and "ptrace" in traced.stderr:
        pytest.skip("tracing is not allowed here: " + traced.stderr.strip())
    assert traced.returncode == 0, traced.stdout + traced.stderr
    return any(f'"{BUNDLE}"' in line and "= -1" not in line for line in log.read_text().splitlines())


@pytest.fixture
def project(isolated, recorder):
    (isolated.root / "proj" / "src").mkdir(parents=True)
    (isolated.root / "proj" / "src" / "main.cpp").write_text("int main() { return 0; }\n")
    isolated.env["KUZO_DISTRO_JSON"] = str(fake_distribution(isolated.root / "kit", {TARGET: "Ninja"}))
    recorder("cmake")
    recorder("ctest")
    return isolated.root / "proj"


@pytest.mark.parametrize("words, rules, starts_libgit2", [
    (["--help"], "*.tmp\n", False),
    (["run", "true"], "*.tmp\n", False),
    (["--distro-install", "all", "-t", TARGET, "proj"], "*.tmp\n", True),
    (["--distro-install", "all", "-t", TARGET, "proj"], "/generated\n", False),
], ids=["help", "run", "build", "build with plain rules"])
def test_libgit2_starts_for_a_build_alone_and_then_with_the_system_certificates(isolated, project, words, rules,
                                                                                  starts_libgit2):
    (project / ".kuzoignore").write_text(rules)
    assert traced_kuzo(isolated, *words) == starts_libgit2


def test_a_build_asking_what_the_last_one_asked_does_not_start_libgit2(isolated, project):
    build = ["--distro-install", "all", "-t", TARGET, "proj"]
    recipe = project / "build" / TARGET / "recipe" / "CMakeLists.txt"
    (project / "src" / "util.cpp").write_text("int util() { return 1; }\n")
    assert not traced_kuzo(isolated, *build), "plain rules were not answered without the matcher"
    assert "src/util.cpp" in recipe.read_text()
    assert not traced_kuzo(isolated, *build), "a no-op build started libgit2"

    (project / ".kuzoignore").write_text("util.cpp\n")
    assert traced_kuzo(isolated, *build), "new rules were answered without the matcher"
    assert "src/util.cpp" not in recipe.read_text()
    assert not traced_kuzo(isolated, *build)

    (project / "src" / "extra.cpp").write_text("int extra() { return 2; }\n")
    assert traced_kuzo(isolated, *build), "a new file was answered without the matcher"
    assert "src/extra.cpp" in recipe.read_text() and "src/util.cpp" not in recipe.read_text()
    assert not traced_kuzo(isolated, *build)
