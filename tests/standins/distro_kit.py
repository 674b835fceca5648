#!/usr/bin/python3
"""Writes a small fixture toolchain distribution for installer tests.

  distro_kit.py OUT [--url-base URL] [--drop TOOL.KEY ...]

OUT/www holds one tiny archive (or file) per tool and OUT/distro.json lists them with computed SHA-1s;
addresses are URL-BASE/<file> (a running httpsrv.py with --root OUT/www) or file:// paths. Every tool has a
mode of its own name; "default" selects "environments". --drop removes one key of one tool (e.g.
hunter_gate.relative_dest_file). Go also has "windows" and "arm64" entries that must never be picked.

The emsdk archive carries a stub `emsdk` that appends its arguments to `stub.log` beside it, writes
`.emscripten` on "activate", and ends with the status in $KUZO_EMSDK_STUB_STATUS (0 when unset).
"""
import argparse
import hashlib
import json
import zipfile
from pathlib import Path

EMSDK_STUB = """#!/bin/bash
here="$(cd "$(dirname "$0")" && pwd)"
echo "$*" >> "$here/stub.log"
if [ "$1" = activate ]; then echo "# emscripten config" > "$here/.emscripten"; fi
exit "${KUZO_EMSDK_STUB_STATUS:-0}"
"""

SCRIPT = "#!/bin/sh\necho {name} \"$@\"\n"

# name -> (root folder, {relative path: (content, mode)}, extra tool keys); None content means a directory.
ARCHIVES = {
    "environments": ("environments", {
        "linux-cxx17.cmake": ("set(CMAKE_CXX_STANDARD 17)\n", 0o644),
        "wasm-cxx17.cmake": ("set(CMAKE_CXX_STANDARD 17)\n", 0o644),
        "build_engine_mapping.json": ('{"linux-cxx17":"Ninja","wasm-cxx17":"Ninja"}\n', 0o644),
        "linux.pkr.js": ('{"v": "{{kuzo_cli_version}}"}\n', 0o644),
    }, {}),
    "cmake": ("cmake-fixture", {
        "bin/cmake": (SCRIPT.format(name="cmake"), 0o755),
        "share/cmake-3.25/Modules/": (None, 0o755),
        "share/cmake-3.25/Modules/Existing.cmake": ("# shipped with cmake\n", 0o644),
    }, {"path": ["bin"], "module_path": "share/cmake-3.25/Modules"}),
    "hunter": ("hunter", {"cmake/Hunter.cmake": ("function(hunter_add_package)\nendfunction()\n", 0o644)}, {}),
    "go": ("go", {"bin/go": (SCRIPT.format(name="go"), 0o755)}, {"path": ["bin"]}),
    "jdk": ("jdk-fixture", {"bin/java": (SCRIPT.format(name="java"), 0o755)}, {"path": ["bin"]}),
    "openapi": ("openapi", {"openapi-generator": (SCRIPT.format(name="openapi"), 0o755)}, {"path": ["."]}),
    "emsdk": ("emsdk-main", {
        "emsdk": (EMSDK_STUB, 0o755),
        "upstream/emscripten/emcc": (SCRIPT.format(name="emcc"), 0o755),
        "node/bin/node": (SCRIPT.format(name="node"), 0o755),
    }, {"path": [".", "node/bin"]}),
}

# Tools installed through the package manager or not at all: nothing to download.
NO_DOWNLOAD = {"make": {"path": ["bin"]}, "python": {"path": ["bin"]}, "perl": {}}

# File order is shipping order: cmake before hunter_gate, whose module lands in cmake's tree.
ORDER = ["environments", "cmake", "hunter_gate", "hunter", "go", "jdk", "openapi", "emsdk", "make", "python",
         "perl"]


def sha1_of(path):
    return hashlib.sha1(Path(path).read_bytes()).hexdigest()


def write_zip(path, root, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for relative, (content, mode) in files.items():
            info = zipfile.ZipInfo(f"{root}/{relative}")
            info.create_system = 3
            kind = 0o040000 if content is None else 0o100000
            info.external_attr = (kind | mode) << 16
            z.writestr(info, b"" if content is None else content.encode())


def build(out, url_base=None, drop=()):
    out = Path(out).resolve()
    www = out / "www"
    www.mkdir(parents=True, exist_ok=True)

    def address(name):
        return f"{url_base}/{name}" if url_base else (www / name).as_uri()

    tools = {}
    for name, (root, files, extra) in ARCHIVES.items():
        write_zip(www / f"{name}.zip", root, files)
        tools[name] = {"url": address(f"{name}.zip"), "sha1": sha1_of(www / f"{name}.zip"), "root": root, **extra}

    (www / "HunterGate.cmake").write_text("macro(HunterGate)\nendmacro()\n")
    tools["hunter_gate"] = {"url": address("HunterGate.cmake"), "sha1": sha1_of(www / "HunterGate.cmake"),
                            "root": "", "relative_dest_file": "HunterGate.cmake"}

    (www / "patch.txt").write_text("patched\n")
    tools["emsdk"]["patches"] = [{"url": address("patch.txt"), "sha1": sha1_of(www / "patch.txt"),
                                  "relative_dest_file": "patched.txt"}]

    for name, extra in NO_DOWNLOAD.items():
        tools[name] = {"url": "", "sha1": hashlib.sha1(name.encode()).hexdigest(), "root": "", **extra}

    for spec in drop:
        name, _, key = spec.partition(".")
        tools[name].pop(key, None)

    items = []
    for name in ORDER:
        platforms = {"all": {"universal": tools[name]}} if name in ("environments", "hunter_gate", "hunter") \
            else {"linux": {"x86_64": tools[name]}}
        if name == "go":
            platforms["windows"] = {"x86_64": dict(tools[name], root="windows-only")}
            platforms["linux"]["arm64"] = dict(tools[name], root="arm-only")
        items.append({"name": name, "platforms": platforms})
    modes = {"default": ["environments"], **{name: [name] for name in ORDER}}
    modes["gate"] = ["cmake", "hunter_gate"]
    (out / "distro.json").write_text(json.dumps({"modes": modes, "distro": items}, indent=1))
    return out / "distro.json"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--url-base")
    parser.add_argument("--drop", action="append", default=[])
    args = parser.parse_args()
    print(build(args.out, args.url_base, args.drop))


if __name__ == "__main__":
    main()
