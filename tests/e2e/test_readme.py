"""The README's first set-up command, run verbatim on a fresh tool home with the distribution built beside kuzo."""
import shutil
import subprocess

import pytest

from conftest import BUILD_DIR, SOURCE_DIR


def readme_command(marker):
    lines = (SOURCE_DIR / "README.md").read_text().splitlines()
    return lines[lines.index(marker) + 1].strip().strip("`")


def test_readme_build_command_builds_and_tests_hello_offline(isolated):
    command = readme_command("<!-- build-command -->")
    if BUILD_DIR.resolve() != (SOURCE_DIR / "build").resolve():
        pytest.skip("the command builds in ./build, which is not this build tree")
    hello = SOURCE_DIR / "examples" / "hello"
    shutil.rmtree(hello / "build", ignore_errors=True)
    # The distribution found beside ./build/kuzo, in this build tree, is the point of the command.
    env = isolated.merged_env({"KUZO_DISTRO_JSON": None})
    result = subprocess.run(["bash", "-c", command], cwd=SOURCE_DIR, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=900)
    try:
        assert result.returncode == 0, result.stdout[-4000:] + result.stderr[-4000:]
        assert "[ok] configured." in result.stdout and "[ok] built." in result.stdout
        log = (hello / "build" / "linux-cxx17" / "bin" / "Testing" / "Temporary" / "LastTest.log").read_text()
        assert "hello_test" in log and "Test Passed." in log
        assert (isolated.toolhome / ".distro.mode").read_text() == "all"
    finally:
        shutil.rmtree(hello / "build", ignore_errors=True)
        (hello / "seafile-ignore.txt").unlink(missing_ok=True)
