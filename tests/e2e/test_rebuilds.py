"""A build after a change gives the programs a build from nothing gives, also where CMake and Ninja, which compare
only times, would keep what was built before. Each program prints the versions of the sources it was built from."""
import json
import os
import shutil
import stat
import subprocess

import pytest

from conftest import BUILD_DIR, SOURCE_DIR

TARGET = "linux-cxx17"
# Long before any build: the time a restored backup or a copy keeping times gives a file.
OLD = 1_600_000_000


def write(path, text, mtime=None):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    if mtime is not None:
        os.utime(path, (mtime, mtime))
    return path


def printing(*parts):
    """A program printing its parts, each a string literal or an expression, separated by blanks."""
    return ("#include <iostream>\nint main() { std::cout" + ' << " " << '.join(parts).join([" << ", ""])
            + " << std::endl; }\n")


class Project:
    def __init__(self, isolated, run_kuzo, github):
        self.root = isolated.root
        self.app = isolated.root / "app"
        self.run_kuzo = run_kuzo
        self.path = isolated.env["PATH"]
        self.env = {"KUZO_DISTRO_MODE": "all", "KUZO_DISTRO_JSON": BUILD_DIR / "distribution" / "distro.json",
                    "KUZO_GITHUB_API_ROOT": github.url, "KUZO_GITHUB_ROOT": github.url}

    def write(self, relative, text, mtime=None):
        return write(self.app / relative, text, mtime)

    def deps(self, deps):
        self.write(".kuzo/deps", json.dumps(deps))

    def build(self, app=None, words=()):
        result = self.run_kuzo("-t", TARGET, app or self.app, *words, env=self.env, timeout=900)
        assert result.returncode == 0, result.stdout + result.stderr
        return result.stdout

    def programs_print(self, app=None):
        """What the project's programs print, in the order of their paths."""
        bin_dir = (app or self.app) / "build" / TARGET / "bin"
        programs = sorted(p for p in bin_dir.rglob("*") if p.is_file() and "CMakeFiles" not in p.parts
                          and p.stat().st_mode & stat.S_IXUSR and p.suffix not in (".so", ".a", ".sh"))
        assert programs, f"no program in {bin_dir}"
        return "".join(subprocess.run([str(p)], capture_output=True, text=True, timeout=30, check=True).stdout
                       for p in programs)

    def from_nothing(self):
        """What the programs of a copy of the project print, built without the build folder."""
        copy = self.root / "copy"
        shutil.copytree(self.app, copy, symlinks=True, ignore=shutil.ignore_patterns("build"))
        self.build(copy)
        return self.programs_print(copy)


def github_dependency_back_at_a_commit_built_before(p):
    p.write("src/main.cpp", '#include "widgets/widgets.hpp"\n' + printing("widgets::greeting()"))
    for ref in ("1.0", "main", "1.0"):
        p.deps({"acme/widgets": {"@": ref}})
        p.build()
    return "widgets 1.0\n"


def dependency_header_changed_keeping_its_time(p):
    p.write("src/main.cpp", '#include "ver/ver.h"\n' + printing('"header"', "VER", '"library"', "ver()"))
    header = p.write("libs/ver/include/ver/ver.h", '#pragma once\n#define VER "1"\nconst char* ver();\n', OLD)
    p.write("libs/ver/src/ver.cpp", '#include "ver/ver.h"\nconst char* ver() { return VER; }\n', OLD)
    p.deps({"file://libs/ver": {}})
    p.build()
    write(header, '#pragma once\n#define VER "2"\nconst char* ver();\n', OLD)
    p.build()
    return "header 2 library 2\n"


def source_and_header_link_replaced_by_older_files(p):
    p.write("src/main.cpp", '#include "version.h"\n' + printing('"main 1 header"', "VERSION"))
    p.write("versions/1.h", '#define VERSION "1"\n', OLD)
    p.write("versions/2.h", '#define VERSION "2"\n', OLD)
    (p.app / "src" / "version.h").symlink_to("../versions/1.h")
    p.build()
    # An older file moved over the source, and the header's link pointed at another file of an older time.
    os.replace(write(p.root / "older.cpp", '#include "version.h"\n' + printing('"main 2 header"', "VERSION"), OLD),
               p.app / "src" / "main.cpp")
    (p.app / "src" / "repointed.h").symlink_to("../versions/2.h")
    os.replace(p.app / "src" / "repointed.h", p.app / "src" / "version.h")
    p.build()
    return "main 2 header 2\n"


def other_flags_and_another_compiler_first_on_path(p):
    p.write("src/main.cpp", '#include "flagged/flagged.hpp"\n#ifndef FLAG\n#define FLAG "none"\n#endif\n'
            '#ifndef WRAPPED\n#define WRAPPED "plain"\n#endif\n'
            + printing('"program"', "FLAG", "WRAPPED", '"dependency"', "flagged::built_with()"))
    p.deps({"acme/flagged": {"@": "1"}})
    p.build()
    wrappers = p.root / "wrappers"
    for name in ("gcc", "g++"):
        write(wrappers / name, f'#!/bin/sh\nexec {shutil.which(name)} -DWRAPPED=\\"wrapped\\" "$@"\n').chmod(0o755)
    p.env["PATH"] = f"{wrappers}:{p.path}"
    p.env["CXXFLAGS"] = '-DFLAG=\\"two\\"'
    p.build()
    return "program two wrapped dependency two wrapped\n"


def has_include_program(header):
    return (f'#if __has_include("{header}")\n#include "{header}"\n#else\n#define VER "gone"\n#endif\n'
            + printing('"version"', "VER"))


def outside_dependency(p, name, header):
    write(p.root / name / "include" / name / header, '#pragma once\n#define VER "1"\n')
    write(p.root / name / "src" / f"{name}.cpp", f"int {name}() {{ return 1; }}\n")
    return f"file://{p.root / name}"


def dependency_no_longer_required(p):
    p.write("src/main.cpp", has_include_program("ver/ver.h"))
    kept = outside_dependency(p, "kept", "kept.h")
    p.deps({outside_dependency(p, "ver", "ver.h"): {}, kept: {}})
    p.build()
    # The sysroot's include folder is still searched, for the dependency that stays.
    p.deps({kept: {}})
    p.build()
    return "version gone\n"


def header_a_dependency_no_longer_installs(p):
    p.write("src/main.cpp", has_include_program("ver/extra.h"))
    p.deps({outside_dependency(p, "ver", "extra.h"): {}})
    p.build()
    (p.root / "ver" / "include" / "ver" / "extra.h").unlink()
    p.build()
    return "version gone\n"


def two_dependencies_installing_one_header(p):
    p.write("src/main.cpp", '#include "ver/ver.h"\n' + printing('"version"', "VER"))
    for name in ("a", "b"):
        # Of one time: the install of one leaves the other's copy as up to date.
        write(p.root / name / "include" / "ver" / "ver.h", f'#pragma once\n#define VER "{name}"\n', OLD)
        write(p.root / name / "src" / f"{name}.cpp", f"int {name}() {{ return 1; }}\n")
    # Installed in this order: b's copy is the one in the sysroot.
    p.deps({f"file://{p.root / 'a'}": {}, f"file://{p.root / 'b'}": {}})
    p.build()


def header_of_two_dependencies_one_no_longer_required(p):
    two_dependencies_installing_one_header(p)
    p.deps({f"file://{p.root / 'a'}": {}})
    p.build()
    return "version a\n"


def header_of_two_dependencies_one_no_longer_installs(p):
    two_dependencies_installing_one_header(p)
    (p.root / "b" / "include" / "ver" / "ver.h").unlink()
    p.build()
    return "version a\n"


def header_a_source_tests_for_installed_again(p):
    header_a_dependency_no_longer_installs(p)
    write(p.root / "ver" / "include" / "ver" / "extra.h", '#pragma once\n#define VER "1"\n')
    p.build()
    return "version 1\n"


def new_header_an_include_now_finds_first(p):
    p.write("src/main.cpp", '#include "config.h"\n' + printing('"config"', "CONFIG"))
    p.write("include/config.h", '#define CONFIG "include"\n')
    p.build()
    p.write("src/config.h", '#define CONFIG "src"\n')
    p.build()
    return "config src\n"


def source_saved_while_it_was_compiled(p):
    main = p.write("src/main.cpp", printing('"main 1"'))
    p.build()
    # What such a save leaves: the object, written after the compiler read the old text, is newer than the file.
    object_file = next((p.app / "build" / TARGET / "bin").rglob("main.cpp.o"))
    saved = object_file.stat().st_mtime_ns - 500_000_000
    write(main, printing('"main 2"'))
    os.utime(main, ns=(saved, saved))
    p.build()
    return "main 2\n"


def source_folder_replaced_by_a_link(p):
    p.write("src/main.cpp", printing('"main 1"'))
    p.build()
    # The sources moved to a folder beside the project, which the project links to.
    shutil.rmtree(p.app / "src")
    write(p.root / "shared" / "main.cpp", printing('"main 2"'))
    (p.app / "src").symlink_to("../shared")
    p.build()
    return "main 2\n"


def program_file_link_replaced_by_a_copy_then_edited(p):
    write(p.root / "shared" / "main.cpp", printing('"main 1"'), OLD)
    (p.app / "src").mkdir(parents=True)
    (p.app / "src" / "main.cpp").symlink_to("../../shared/main.cpp")
    p.build()
    # The same text as a regular file of its own: the link's old target is no longer the program's source.
    (p.app / "src" / "main.cpp").unlink()
    shutil.copy2(p.root / "shared" / "main.cpp", p.app / "src" / "main.cpp")
    p.build()
    write(p.app / "src" / "main.cpp", printing('"main 2"'))
    p.build()
    return "main 2\n"


def folder_renamed_into_place(p):
    p.write("src/main.cpp", '#include "cfg/config.h"\n' + printing('"config"', "CONFIG"))
    p.write("include/cfg/config.h", '#define CONFIG "include"\n')
    # Made before the build: a rename keeps the times of what it moves.
    write(p.root / "stage" / "cfg" / "config.h", '#define CONFIG "src"\n', OLD)
    p.build()
    os.rename(p.root / "stage" / "cfg", p.app / "src" / "cfg")
    p.build()
    return "config src\n"


def files_the_scan_does_not_read_restored_with_an_older_time(p):
    # An ".inl", a header in a hidden folder and one the project's ignore file leaves out.
    p.write(".kuzoignore", "ignored/\n")
    names = {"inl": "src/detail/version.inl", "hidden": "src/.hidden/version.h", "ignored": "src/ignored/version.h"}
    p.write("src/main.cpp", "".join(f'#include "{path.removeprefix("src/")}"\n' for path in names.values())
            + printing(*(f'"{kind}" << " " << {kind.upper()}' for kind in names)))
    for kind, path in names.items():
        p.write(path, f'#define {kind.upper()} "1"\n', OLD)
    p.build()
    for kind, path in names.items():
        p.write(path, f'#define {kind.upper()} "2"\n', OLD)
    p.build()
    return "inl 2 hidden 2 ignored 2\n"


def source_folder_swapped_for_an_older_copy_right_after_a_build(p):
    write(p.root / "backup" / "main.cpp", printing('"main 1"'), OLD)
    # Built within two seconds of its last save: the scan cache knows the file by its name only.
    p.write("src/main.cpp", printing('"main 2"'))
    p.build()
    os.rename(p.app / "src", p.root / "newer")
    os.rename(p.root / "backup", p.app / "src")
    p.build()
    return "main 1\n"


def compiler_launcher_set_in_the_environment(p):
    p.write("src/main.cpp", '#ifndef LAUNCHED\n#define LAUNCHED "no"\n#endif\n' + printing('"launched"', "LAUNCHED"))
    p.build()
    launcher = write(p.root / "launcher", '#!/bin/sh\nexec "$@" -DLAUNCHED=\\"yes\\"\n')
    launcher.chmod(0o755)
    p.env["CMAKE_CXX_COMPILER_LAUNCHER"] = str(launcher)
    p.build()
    return "launched yes\n"


def compiler_behind_a_launcher_script_updated_in_place(p):
    p.write("src/main.cpp", printing('"compiler"', "COMPILER"))
    real = write(p.root / "real" / "g++", f'#!/bin/sh\nexec {shutil.which("g++")} -DCOMPILER=\\"1\\" "$@"\n')
    real.chmod(0o755)
    launcher = write(p.root / "launchers" / "g++", f'#!/bin/sh\nexec {real} "$@"\n')
    launcher.chmod(0o755)
    p.env["PATH"] = f"{launcher.parent}:{p.path}"
    p.build()
    with open(real, "w") as same_file:
        same_file.write(f'#!/bin/sh\nexec {shutil.which("g++")} -DCOMPILER=\\"2\\" "$@"\n')
    p.build()
    return "compiler 2\n"


@pytest.mark.parametrize("change", [
    github_dependency_back_at_a_commit_built_before,
    dependency_header_changed_keeping_its_time,
    source_and_header_link_replaced_by_older_files,
    other_flags_and_another_compiler_first_on_path,
    dependency_no_longer_required,
    header_a_dependency_no_longer_installs,
    header_a_source_tests_for_installed_again,
    header_of_two_dependencies_one_no_longer_required,
    header_of_two_dependencies_one_no_longer_installs,
    new_header_an_include_now_finds_first,
    source_saved_while_it_was_compiled,
    source_folder_replaced_by_a_link,
    program_file_link_replaced_by_a_copy_then_edited,
    folder_renamed_into_place,
    files_the_scan_does_not_read_restored_with_an_older_time,
    source_folder_swapped_for_an_older_copy_right_after_a_build,
    compiler_launcher_set_in_the_environment,
    compiler_behind_a_launcher_script_updated_in_place,
], ids=lambda change: change.__name__)
def test_a_rebuild_prints_what_a_build_from_nothing_prints(isolated, run_kuzo, standin, change):
    github = standin("github.py", "--fixture", SOURCE_DIR / "tests" / "fixtures" / "github")
    project = Project(isolated, run_kuzo, github)
    expected = change(project)
    assert project.programs_print() == expected
    assert project.from_nothing() == expected


def compiled(output):
    """The sources a verbose build's output says were compiled."""
    return [line for line in output.splitlines() if "Building C" in line and " object " in line]


def source_files(p):
    return [f for f in p.app.rglob("*") if f.is_file() and "build" not in f.relative_to(p.app).parts]


# Changes after which a build from nothing would read what the last build read.
@pytest.mark.parametrize("change", [
    lambda p: subprocess.run(["chmod", "-R", "u+rw", str(p.app)], check=True),
    lambda p: subprocess.run(["touch", "-a", *map(str, source_files(p))], check=True),
    lambda p: subprocess.run(["cp", "-al", str(p.app / "src"), str(p.root / "backup")], check=True),
    # Found by no search of the compiler: only its path ends like the include.
    lambda p: p.write("vendor/x/proj/util.h", "#define UTIL 2\n"),
], ids=["chmod-R-same-mode", "touch-a", "hard-links", "header-ending-like-an-include"])
def test_a_change_a_build_from_nothing_would_not_read_compiles_nothing(isolated, run_kuzo, standin, change):
    github = standin("github.py", "--fixture", SOURCE_DIR / "tests" / "fixtures" / "github")
    p = Project(isolated, run_kuzo, github)
    p.write("src/proj/util.h", "#define UTIL 1\n", OLD)
    p.write("src/main.cpp", '#include "proj/util.h"\nint part0();\n' + printing('"util"', "UTIL + part0()"), OLD)
    for i in range(3):
        p.write(f"src/part{i}.cpp", f'#include "proj/util.h"\nint part{i}() {{ return UTIL * {i}; }}\n', OLD)
    assert len(compiled(p.build(words=["-v"]))) >= 4
    change(p)
    assert compiled(p.build(words=["-v"])) == []
    assert p.programs_print() == "util 1\n"


def test_a_build_with_nothing_changed_configures_no_local_dependency(isolated, run_kuzo, standin):
    github = standin("github.py", "--fixture", SOURCE_DIR / "tests" / "fixtures" / "github")
    p = Project(isolated, run_kuzo, github)
    p.write("src/main.cpp", '#include "one/one.h"\n#include "two/two.h"\n' + printing("ONE", "TWO"))
    for name in ("one", "two"):
        p.write(f"libs/{name}/include/{name}/{name}.h", f'#pragma once\n#define {name.upper()} "{name}"\nint {name}();\n')
        p.write(f"libs/{name}/src/{name}.cpp", f'#include "{name}/{name}.h"\nint {name}() {{ return 1; }}\n')
    p.deps({"file://libs/one": {}, "file://libs/two": {}})
    assert p.build().count("[ok] configured.") == 3
    again = p.build()
    assert "[ok] configured." not in again, again
    assert p.programs_print() == "one two\n"
    # What one of them is built from changed: that one is configured again.
    p.write("libs/two/src/more.cpp", "int more() { return 2; }\n")
    assert p.build().count("[ok] configured.") >= 1
