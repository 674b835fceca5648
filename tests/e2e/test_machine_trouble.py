"""What a cloned project or the machine may hold that no build expects: special files among the sources, a
read-only or full disk, no network, names no recipe can carry, a project moved with its build folder. kuzo
neither hangs nor exhausts its memory, and ordinary trouble ends in one line naming the cause, status 1."""
import base64
import json
import os
import re
import resource
import shlex
import shutil
import socket
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import BUILD_DIR, KUZO
from fake_toolchain import fake_distribution
from test_hostile_input import clean, snapshot

TARGET = "linux-cxx17"
BUILD = ("--distro-install", "all", "-t", TARGET)
MAIN = '#include <cstdio>\nint main() { std::puts("moved and built"); return 0; }\n'
NOT_REGULAR = "left out, not a regular file: "


def recipes(project):
    """Every generated CMakeLists.txt of the project, as one text."""
    return "".join(p.read_text() for p in sorted((project / "build" / TARGET / "recipe").rglob("CMakeLists.txt")))


@pytest.fixture
def project(isolated, recorder):
    """A project with one program, built with recorded cmake and ctest over a distribution without cmake."""
    isolated.env["KUZO_DISTRO_JSON"] = str(fake_distribution(isolated.root / "kit", {TARGET: "Ninja"}))
    recorder("ctest")
    isolated.cmake = recorder("cmake")
    p = isolated.root / "app"
    (p / "src").mkdir(parents=True)
    (p / "src" / "main.cpp").write_text(MAIN)
    return p


def limited_run(isolated, *words, address_space=2 * 1024 ** 3, timeout=60):
    """kuzo under `ulimit -v`: a file read without bound exhausts the limit instead of the machine."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
    return subprocess.run([str(KUZO), "--dont-upgrade", *map(str, words)], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, env=isolated.merged_env(), cwd=str(isolated.root),
                          timeout=timeout, preexec_fn=limit)


def test_special_files_are_left_out_without_hanging_or_exhausting_memory(isolated, project):
    src = project / "src"
    os.mkfifo(src / "pipe.cpp")
    os.mkfifo(project / ".kuzoignore")
    (project / ".kuzo").mkdir()
    os.mkfifo(project / ".kuzo" / "deps")
    listening = socket.socket(socket.AF_UNIX)
    listening.bind(str(src / "sock.cpp"))
    (src / "zero.hpp").symlink_to("/dev/zero")
    (src / "gone.cpp").symlink_to(src / "nowhere.cpp")
    try:
        result = limited_run(isolated, *BUILD, "-v", project)
    finally:
        listening.close()
    out = clean(result.stdout + result.stderr)
    assert result.returncode == 0, out[-3000:]
    assert "Something went wrong" not in out
    named = [line.split(NOT_REGULAR, 1)[1] for line in out.splitlines() if NOT_REGULAR in line]
    expected = [str(project / ".kuzoignore"), str(project / ".kuzo" / "deps")] + \
        [str(src / name) for name in ("pipe.cpp", "sock.cpp", "zero.hpp", "gone.cpp")]
    assert sorted(named) == sorted(expected)  # each once
    recipe = recipes(project)
    assert "main.cpp" in recipe
    assert not any(name in recipe for name in ("pipe.cpp", "sock.cpp", "zero.hpp", "gone.cpp"))


def test_names_no_recipe_can_carry_are_left_out_and_named(isolated, project, run_kuzo):
    src = project / "src"
    for name in ("new\nline.cpp", "back\\slash.cpp", "e$ENV{HOME}.cpp"):
        (src / name).write_text("int unused() { return 1; }\n")
    for name in ("semi;colon.cpp", "bl ank.cpp", 'quo"te.cpp', "dol$lar.cpp"):
        (src / name).write_text("int kept() { return 1; }\n")
    result = run_kuzo(*BUILD, project)
    out = clean(result.stdout)
    assert result.returncode == 0, out[-3000:]
    left_out = [line for line in out.splitlines() if "Left out " in line]
    assert sorted(re.search(r'Left out "([^"]*)"', line).group(1) for line in left_out) == \
        ["src/back\\slash.cpp", "src/e$ENV{HOME}.cpp", "src/new\\nline.cpp"]
    recipe = recipes(project)
    assert "line.cpp" not in recipe and "slash" not in recipe and "ENV" not in recipe
    assert "semi\\;colon.cpp" in recipe and "dol\\$lar.cpp" in recipe


def test_the_file_system_root_is_refused_before_anything_is_written(isolated, project, run_kuzo):
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("a read-only root needs root and unshare")
    shipped = run_kuzo(*BUILD, "run", "true")
    assert shipped.returncode == 0, shipped.stdout + shipped.stderr
    # Run with "/" read-only in a private mount namespace: a regression fails here instead of writing into "/".
    script = 'mount --bind -o ro / / && exec "$@"'
    result = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", str(KUZO),
                             "--dont-upgrade", *BUILD, "/"], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            env=isolated.merged_env(), cwd=str(isolated.root), timeout=60)
    out = clean(result.stdout + result.stderr)
    assert result.returncode == 1, out[-3000:]
    assert [line for line in out.splitlines() if "[err]" in line] == \
        ["\u25cf [err] The file-system root / cannot be a project: name the project's own folder."]
    assert isolated.cmake.calls() == []


def in_namespace(*mount_commands):
    """Runs kuzo in a private mount namespace after the commands ({project} filled in)."""
    return lambda world: {"mounts": mount_commands}


def deps(value):
    def write(world):
        (world.project / ".kuzo").mkdir(exist_ok=True)
        (world.project / ".kuzo" / "deps").write_text(json.dumps(value))
        return {}
    return write


def signed_in(world):
    """Tokens of a paired machine; the services' address (the isolated one) is a closed port."""
    from jwt_mint import mint
    (world.toolhome / ".access_token").write_text(mint("access"))
    (world.toolhome / ".refresh_token").write_text(mint("refresh"))
    return {}


def procedure_text(text):
    return base64.b64encode(text.encode()).decode()


def build_entry(make):
    """The project's build folder replaced by what `make(path)` leaves there."""
    def write(world):
        (world.project / "build").rmdir()
        make(world.project / "build")
        return {}
    return write


def tool_home_is_a_file(world):
    (world.root / "toolfile").write_text("not a folder\n")
    return {"KUZO_HOME_DIR": world.root / "toolfile"}


def project_file(relative, text):
    def write(world):
        (world.project / relative).write_text(text)
        return {}
    return write


def sparse_source(world):
    subprocess.run(["truncate", "-s", "50G", str(world.project / "src" / "huge.cpp")], check=True)
    return {}


def sparse_project_file(relative):
    def write(world):
        (world.project / relative).parent.mkdir(exist_ok=True)
        subprocess.run(["truncate", "-s", "50G", str(world.project / relative)], check=True)
        return {}
    return write


TOO_LARGE = r" holds 53687091200 bytes, more than 1 GiB: too large to be read as a source\."


PROJECT_BUILD = BUILD + ("{project}",)

# id, set-up (may return "mounts": commands run before kuzo in a private mount namespace), words, the one error
# line (a pattern).
TROUBLE = [
    ("read-only-project", in_namespace("mount --bind -o ro {project} {project}"), PROJECT_BUILD,
     r".*Read-only file system.*"),
    ("full-disk", in_namespace("mount -t tmpfs -o size=64k kuzo-full {project}/build",
                               "dd if=/dev/zero of={project}/build/fill bs=4k 2>/dev/null || true"),
     PROJECT_BUILD, r".*No space left on device.*"),
    ("github-unreachable", deps({"acme/widgets": {"ref": "v1.0"}}), PROJECT_BUILD,
     r"err : error:2 CONNECTION_FAILUREstatus: 0 accessing : http://127\.0\.0\.1:9/repos/acme/widgets.*"),
    ("repository-name-too-long", deps({"acme/" + "w" * 101: {}}), PROJECT_BUILD,
     r"Invalid GitHub name \"w{101}\" in the dependency acme/w{101} : longer than 100 characters"),
    ("owner-name-too-long", deps({"o" * 40 + "/r": {}}), PROJECT_BUILD,
     r"Invalid GitHub name \"o{40}\" in the dependency o{40}/r : longer than 39 characters"),
    ("30000-character-key", deps({"o/" + "r" * 30000: {}}), PROJECT_BUILD,
     r"Invalid GitHub name \"r{30000}\" in the dependency o/r{30000} : longer than 100 characters"),
    ("services-unreachable", signed_in, (".run", "true"),
     r"Cannot reach the service at http://127\.0\.0\.1:9: Failed to connect to any resolved endpoint"),
    ("procedure-not-base64", lambda w: {}, ("remote_procedure", "!!!"), r"Invalid Base64 character in input"),
    ("procedure-not-json", lambda w: {}, ("remote_procedure", procedure_text("not json")),
     r"\[json\.exception\.parse_error\.101\] parse error .*"),
    ("procedure-not-a-list-of-objects", lambda w: {}, ("remote_procedure", procedure_text("[1]")),
     r"The JSON Object 1 isn't an object that we can map to an internal type"),
    ("build-is-a-file", build_entry(lambda p: p.write_text("")), PROJECT_BUILD,
     r"The root source directory contains a file named 'build', kuzo needs build/ to be a directory\."),
    ("build-is-a-broken-link", build_entry(lambda p: p.symlink_to("nowhere")), PROJECT_BUILD,
     r"The root source directory contains a file named 'build', kuzo needs build/ to be a directory\."),
    ("tool-home-is-a-file", tool_home_is_a_file, PROJECT_BUILD,
     r"The tool home \".*/toolfile\" is not a folder: set KUZO_HOME_DIR to a folder kuzo may write in\."),
    # 32 bytes whose delimiters close a tag inside its opening delimiter.
    ("template-closes-inside-its-opening", project_file("CMakeLists.txt.tpl", "{{=<%name%><% %>=}}<%name%><%%>\n"),
     PROJECT_BUILD, r"Error in the template \".*CMakeLists\.txt\.tpl\": Invalid tag at byte 19: its closing "
                    r"delimiter %> starts inside its opening delimiter <%name%><%"),
    ("source-of-50-gib", sparse_source, PROJECT_BUILD,
     r"The source file \"{project}/src/huge\.cpp\" holds 53687091200 bytes, more than 1 GiB: too large to be read "
     r"as a source\."),
    ("ignore-file-of-50-gib", sparse_project_file(".kuzoignore"), PROJECT_BUILD,
     r"The source file \".*/\.kuzoignore\"" + TOO_LARGE),
    ("dependency-file-of-50-gib", sparse_project_file(".kuzo/deps"), PROJECT_BUILD,
     r"The source file \".*\.kuzo/deps\"" + TOO_LARGE),
    ("template-of-50-gib", sparse_project_file("CMakeLists.txt.tpl"), PROJECT_BUILD,
     r"The source file \".*CMakeLists\.txt\.tpl\"" + TOO_LARGE),
    ("procedure-list-empty", lambda w: {}, ("remote_procedure", "-"),
     r"No remote procedure list was given on the standard input"),
    ("procedure-list-endless", lambda w: {"stdin": "/dev/zero"}, ("remote_procedure", "-"),
     r"The remote procedure list on the standard input is longer than 1048576 bytes: it was not read\."),
]


@pytest.mark.parametrize("setup, words, line", [c[1:] for c in TROUBLE], ids=[c[0] for c in TROUBLE])
def test_trouble_of_the_machine_ends_in_one_line_naming_the_cause(isolated, project, setup, words, line):
    isolated.project = project
    (project / "build").mkdir()
    options = setup(isolated)
    mounts = options.pop("mounts", ())
    stdin = options.pop("stdin", os.devnull)
    if mounts and (os.geteuid() != 0 or shutil.which("unshare") is None):
        pytest.skip("mount namespaces need root and unshare")
    before = snapshot(isolated, project)
    argv = [str(KUZO), "--dont-upgrade", *[w.replace("{project}", str(project)) for w in words]]
    if mounts:
        script = " && ".join(m.replace("{project}", str(project)) for m in mounts) + ' && exec "$@"'
        argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", *argv]
    with open(stdin, "rb") as given:
        result = subprocess.run(argv, stdin=given, capture_output=True, text=True,
                                env=isolated.merged_env(options), cwd=str(isolated.root), timeout=60)
    out = clean(result.stdout + result.stderr)
    assert result.returncode == 1, out[-3000:]
    errors = [text for text in out.splitlines() if "[err]" in text]
    assert len(errors) == 1, out[-3000:]
    assert re.search(r"\[err\] " + line.replace("{project}", re.escape(str(project))) + "$", errors[0]), errors
    assert "Something went wrong" not in out and "Dynamic exception type" not in out, out[-3000:]
    assert snapshot(isolated, project) == before
    assert isolated.cmake.calls() == []


def test_a_distribution_that_cannot_be_downloaded_names_its_address_without_the_crash_report(isolated, project):
    env = isolated.merged_env({"KUZO_DISTRO_JSON": "http://127.0.0.1:9/distro.json",
                               "KUZO_DISTRO_JSON_SHA1": "0" * 40})
    result = subprocess.run([str(KUZO), "--dont-upgrade", *BUILD, str(project)], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, env=env, cwd=str(isolated.root), timeout=60)
    out = clean(result.stdout + result.stderr)
    assert result.returncode == 1, out[-3000:]
    assert "Something went wrong" not in out and "Dynamic exception type" not in out, out[-3000:]
    # Its six attempts are shown at -v only; the last line says what failed and why, and no other line does.
    assert [line for line in out.splitlines() if "[err]" in line] == [out.rstrip().splitlines()[-1]], out[-3000:]
    address = "http://127.0.0.1:9/distro.json"
    assert out.rstrip().endswith(f"[err] Impossible to ship {address}: [{address}]: Download error ( i.e. error:2 "
                                 "CONNECTION_FAILURE ). status code: 0"), out


def test_a_full_tool_home_says_its_cause_once(isolated, project):
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("mount namespaces need root and unshare")
    home = shlex.quote(str(isolated.toolhome))
    script = (f"mount -t tmpfs -o size=64k kuzo-full {home} && "
              f"(dd if=/dev/zero of={home}/fill bs=4k 2>/dev/null || true) && exec \"$@\"")
    argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", str(KUZO), "--dont-upgrade",
            *BUILD, str(project)]
    result = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=isolated.merged_env(),
                            cwd=str(isolated.root), timeout=60)
    out = clean(result.stdout + result.stderr)
    assert result.returncode == 1, out[-3000:]
    assert "Something went wrong" not in out and "Dynamic exception type" not in out, out[-3000:]
    # The step that failed, then the line that ends the command, with the cause.
    errors = [line for line in out.splitlines() if "[err]" in line]
    assert len(errors) == 2 and errors[0].endswith("[err] shipping environments."), errors
    cause = r"\[err\] Impossible to ship environments/[0-9a-f]{40}: .*No space left on device$"
    assert re.search(cause, errors[1]), errors
    assert errors[1] == out.rstrip().splitlines()[-1]


# Real CMake from the build's own distribution, shipped once into a tool home shared by this file's tests.
@pytest.fixture(scope="module")
def real_tools():
    home = Path(tempfile.mkdtemp(prefix="kuzo-e2e-tools-"))
    yield {"KUZO_HOME_DIR": home, "KUZO_DISTRO_JSON": BUILD_DIR / "distribution" / "distro.json"}
    shutil.rmtree(home, ignore_errors=True)


def test_a_project_copied_with_its_build_folder_builds_in_its_new_place(isolated, run_kuzo, real_tools):
    first = isolated.root / "first"
    (first / "src").mkdir(parents=True)
    (first / "src" / "main.cpp").write_text(MAIN)
    built = run_kuzo(*BUILD, first, env=real_tools, timeout=300)
    assert built.returncode == 0, built.stdout + built.stderr
    copy = isolated.root / "copy"
    subprocess.run(["cp", "-a", str(first), str(copy)], check=True)

    again = run_kuzo(*BUILD, copy, env=real_tools, timeout=300)
    out = clean(again.stdout + again.stderr)
    assert again.returncode == 0, out[-3000:]
    bin_dir = copy / "build" / TARGET / "bin"
    assert f'The CMake cache of "{bin_dir}" was made for "{first / "build" / TARGET / "bin"}": set aside as ' \
           "CMakeCache.txt.moved, configuring afresh." in out
    program = bin_dir / "src" / "main"
    assert subprocess.run([str(program)], capture_output=True, text=True).stdout == "moved and built\n"
    # The next build finds the cache its own.
    third = run_kuzo(*BUILD, copy, env=real_tools, timeout=300)
    assert third.returncode == 0 and "set aside" not in third.stdout
