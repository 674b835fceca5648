"""The Debian packages that the README's Install section lists for running kuzo are exactly those of the libraries
it needs: the program's own, those it loads by name when first needed, and those of the online module inside it.
Read from the built program itself, so that a library added anywhere fails here until its package is listed."""
import re
import shutil
import subprocess

import pytest

from conftest import BUILD_DIR, KUZO, SOURCE_DIR

# The embedded module as the program carries it (made beside the program's sources in the build tree).
MODULE = BUILD_DIR / "app" / "online_module.so"
MARKER = "<!-- runtime-packages -->"
GROUPS = ("linked", "loaded by name", "online module")
LIBRARY_NAME = re.compile(rb"lib[A-Za-z0-9_+-]+(?:\.[A-Za-z0-9_+-]+)*\.so(?:\.[0-9]+)*")
SYSTEM_LIBRARY_DIRS = {"/lib", "/lib64", "/usr/lib", "/usr/lib64", "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu"}


def needed(elf):
    """The NEEDED entries of an ELF file, by readelf -d."""
    dynamic = subprocess.run(["readelf", "-d", str(elf)], capture_output=True, text=True, check=True).stdout
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic))


def packages_of(libraries):
    """The Debian package shipping each library in the system's library folders, by one dpkg-query -S."""
    found = subprocess.run(["dpkg-query", "-S", *[f"*/{library}" for library in libraries]], capture_output=True,
                           text=True)
    shipped = {library: set() for library in libraries}
    for line in found.stdout.splitlines():
        package, path = line.split(":")[0], line.rsplit(": ", 1)[-1]
        folder, library = path.rsplit("/", 1)
        if folder in SYSTEM_LIBRARY_DIRS and library in shipped:
            shipped[library].add(package)
    for library, packages in shipped.items():
        assert len(packages) == 1, f"{library}: shipped by {packages or 'no package'}"
    return {library: packages.pop() for library, packages in shipped.items()}


def listed_in_readme():
    """The packages of each line of the list after the marker in the README's Install section, in order."""
    lines = (SOURCE_DIR / "README.md").read_text().splitlines()
    install = lines.index("## Install")
    start = lines.index(MARKER, install) + 1
    items = []
    for line in lines[start:]:
        if not line.startswith("- "):
            break
        items.append(set(re.findall(r"`([^`]+)`", line)))
    return items


def test_the_install_section_lists_the_package_of_every_library_kuzo_needs_at_run_time():
    if shutil.which("dpkg-query") is None:
        pytest.skip("not a Debian system")
    assert KUZO.exists() and MODULE.exists(), "build kuzo first"
    program, module = KUZO.read_bytes(), MODULE.read_bytes()
    at = program.find(module)
    assert at >= 0, f"{MODULE} is not the module inside {KUZO}"
    # A library opened by name appears in the program's own bytes as its file name, beside those it is linked to.
    outside_module = program[:at] + program[at + len(module):]
    linked = needed(KUZO)
    loaded = {name.decode() for name in LIBRARY_NAME.findall(outside_module)} - linked
    assert loaded, "no library name found in the program: is the name pattern still right?"

    libraries = {"linked": linked, "loaded by name": loaded, "online module": needed(MODULE)}
    package = packages_of(set().union(*libraries.values()))
    expected, named = {}, set()
    for group in GROUPS:
        packages = {package[library] for library in libraries[group]} - named
        expected[group] = packages
        named |= packages
    assert listed_in_readme() == [expected[group] for group in GROUPS], f"expected {expected}"
