"""Hostile files, values and answers fed to the real kuzo: each ends with one clear error line and status 1, and
nothing outside the tool home and the project's build tree is created, changed or removed."""
import base64
import hashlib
import json
import os
import re
import shutil
import zipfile

import pytest

from conftest import SOURCE_DIR
from fake_toolchain import fake_distribution

GUARD_SECONDS = 5  # a stack-exhausting or backtracking input never ends on its own: the run is stopped
ESCAPE_COMMIT = "12" * 20


def clean(text):
    return re.sub(r"\r|\x1b\[K|\x1b\[[0-9;]*m", "", text)


def snapshot(isolated, project):
    """Every file, folder and link under the test's root but the tool home, the temporary directory, the
    stand-ins' logs and the project (kuzo's to write in), with what it holds."""
    skipped = {isolated.toolhome, isolated.tmp, project}
    found = {}
    for directory, folders, files in os.walk(isolated.root):
        here = os.path.realpath(directory)
        folders[:] = [f for f in folders if os.path.join(here, f) not in map(str, skipped)]
        for name in folders + files:
            path = os.path.join(here, name)
            if directory == str(isolated.root) and ".log" in name:
                continue
            if os.path.islink(path):
                found[path] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                found[path] = ("folder",)
            else:
                with open(path, "rb") as f:
                    found[path] = ("file", hashlib.sha1(f.read()).hexdigest())
    return found


def zip_of(path, entries):
    with zipfile.ZipFile(path, "w") as z:
        for name, text in entries.items():
            z.writestr(name, text)
    return hashlib.sha1(path.read_bytes()).hexdigest()


def distribution(world, **changes):
    """A distribution of one tool "env" whose archive (a real one) holds the folder "env"; `changes` replace
    fields of its entry ("name" renames the tool)."""
    archive = world.root / "www" / "env.zip"
    archive.parent.mkdir(exist_ok=True)
    tool = {"url": archive.as_uri(), "sha1": zip_of(archive, {"env/README": "tool\n"}), "root": "env"}
    name = changes.pop("name", "env")
    tool.update(changes)
    path = world.root / "hostile-distro.json"
    path.write_text(json.dumps({"modes": {"default": [name]},
                                "distro": [{"name": name, "platforms": {"all": {"universal": tool}}}]}))
    return {"KUZO_DISTRO_JSON": path}


def distribution_text(text):
    def write(world):
        path = world.root / "hostile-distro.json"
        path.write_text(text)
        return {"KUZO_DISTRO_JSON": path}
    return write


def clashing_archive(world):
    """A tool archive whose second entry needs a folder where the first put a file."""
    archive = world.root / "www" / "clash.zip"
    archive.parent.mkdir(exist_ok=True)
    sha1 = zip_of(archive, {"env/a": "file", "env/a/b": "under a file"})
    return distribution(world, url=archive.as_uri(), sha1=sha1)


def deps_file(text):
    def write(world):
        (world.project / ".kuzo" / "deps").write_text(text)
        return {}
    return write


def nested_requires(levels):
    text = "{}"
    for _ in range(levels):
        text = '{"requires": {"o/r": ' + text + "}}"
    return text


def token_with_iat(iat):
    claims = {"iat": iat, "exp": 1, "aud": "", "iss": "", "sub": "", "nick": "", "email": "",
              "organizations": [], "grant": ""}
    payload = base64.urlsafe_b64encode(json.dumps(claims).encode()).decode().rstrip("=")
    token = f"h.{payload}.sig"
    return lambda world: {"KUZO_ACCESS_TOKEN": token, "KUZO_REFRESH_TOKEN": token}


def in_victim(world):
    return str(world.root / "victim")


BUILD = ("--distro-install", "all", "-t", "linux-cxx17", "{project}")

# id, set-up (returns the variables of the run), words, the error line (a pattern; {victim}, {project},
# {toolhome} and {commit} are filled in).
CASES = [
    ("distro-sha1-climbs-out", lambda w: distribution(w, url=(w.root / "www" / "missing.zip").as_uri(),
                                                       sha1="../../../victim"),
     ("run", "true"), r"Invalid distribution entry env: sha1 \.\./\.\./\.\./victim"),
    ("distro-root-absolute", lambda w: distribution(w, root=in_victim(w)),
     ("run", "true"), r"Invalid distribution entry env: root {victim}"),
    ("distro-root-climbs-out", lambda w: distribution(w, root="../../../../victim"),
     ("run", "true"), r"Invalid distribution entry env: root (\.\./){4}victim"),
    ("distro-target-absolute", lambda w: distribution(w, target=str(w.root / "elsewhere")),
     ("run", "true"), r"Invalid distribution entry env: target {root}/elsewhere"),
    ("distro-name-climbs-out", lambda w: distribution(w, name="../../victim"),
     ("run", "true"), r"Invalid distribution entry \.\./\.\./victim: name \.\./\.\./victim"),
    ("distro-not-a-distribution", distribution_text('{"distro": 5}'),
     ("run", "true"), r"Error in {root}/hostile-distro\.json: Missing key modes in JSON Object : \{\"distro\":5\}"),
    ("zip-refused", clashing_archive,
     ("run", "true"), r"The archive .*/env/[0-9a-f]{40}\.zip\" downloaded from file://.*/clash\.zip cannot be "
                      r"unpacked \(env/a/b: .* is in the way of a directory\): it was removed\."),
    ("deps-long-key", deps_file(json.dumps({"file://" + "a" * 30000: {}})),
     BUILD, r"The local dependency file://a{30000} names no folder: {project}/a{30000}"),
    ("deps-repeated-scheme", deps_file(json.dumps({"file://" * 4000 + "x": {}})),
     BUILD, r"The local dependency (file://){4000}x names no folder: {project}/(file://){3999}x"),
    ("deps-requires-8000-deep", deps_file(nested_requires(8000)),
     BUILD, r"Error in {project}/\.kuzo/deps: JSON nested deeper than 256 levels"),
    ("deps-requires-65-deep", deps_file(nested_requires(65)),
     BUILD, r"Error in {project}/\.kuzo/deps: \"requires\" is nested deeper than 64 levels"),
    ("deps-garbage", deps_file('{"o/r": {"@": "1"'),
     BUILD, r"Error in {project}/\.kuzo/deps: \[json\.exception\.parse_error\.101\] parse error .*"),
    ("downloaded-dep-names-a-folder-outside", deps_file(json.dumps({"escape/out": {}})),
     BUILD, r"Error in {toolhome}/[0-9a-f]{7}/gh/escape/out/{commit}/\.kuzo/deps: the local dependency "
            r"file://\.\./\.\./\.\./\.\./\.\./\.\./victim leads outside {toolhome}/[0-9a-f]{7}/gh/escape/out/{commit}"),
    ("target-empty", lambda w: {}, ("--distro-install", "all", "-t", "", "{project}"),
     r"Unknown target ; available: linux-cxx17"),
    ("target-unknown", lambda w: {}, ("--distro-install", "all", "-t", "gcc-7-cxx17", "{project}"),
     r"Unknown target gcc-7-cxx17; available: linux-cxx17"),
    ("target-climbs-out", lambda w: {}, ("--distro-install", "all", "-t", "../../x", "{project}"),
     r"Unknown target \.\./\.\./x; available: linux-cxx17"),
    ("jwt-iat-out-of-range", token_with_iat(1e300), ("connect",),
     r"The access token cannot be read: \[json\.exception\.type_error\.302\] type must be an integer from 0 to "
     r"18446744073709551615, but is 1e\+300"),
    ("remote-procedure-member-missing", lambda w: {},
     ("remote_procedure", base64.b64encode(b'[{"command_":5}]').decode()),
     r"Missing key env in JSON Object : \{\"command_\":5\}"),
    ("base64-padding-inside", lambda w: {}, ("remote_procedure", "QQ=A"),
     r"Invalid Base64 text: \"=\" inside it, where only the last two characters may be padding"),
]


@pytest.fixture
def world(isolated, run_kuzo, standin):
    """The test's root with a project, a folder a hostile value aims at, a distribution offering linux-cxx17
    (shipped once before the case runs) and the GitHub stand-in."""
    isolated.project = isolated.root / "app"
    (isolated.project / ".kuzo").mkdir(parents=True)
    (isolated.project / "main.cpp").write_text("int main() { return 0; }\n")
    (isolated.root / "victim").mkdir()
    (isolated.root / "victim" / "keep").write_text("mine\n")
    github = standin("github.py", "--fixture", SOURCE_DIR / "tests" / "fixtures" / "github")
    isolated.env.update({"KUZO_GITHUB_API_ROOT": github.url, "KUZO_GITHUB_ROOT": github.url,
                         "KUZO_DISTRO_JSON": str(fake_distribution(isolated.root / "kit", {"linux-cxx17": "Ninja"}))})
    shipped = run_kuzo("--distro-install", "all", "run", "true")
    assert shipped.returncode == 0, shipped.stdout + shipped.stderr
    return isolated


@pytest.mark.parametrize("setup, words, line", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_hostile_input_ends_with_one_clear_line(world, run_kuzo, setup, words, line):
    env = setup(world)
    before = snapshot(world, world.project)
    result = run_kuzo(*[w.replace("{project}", str(world.project)) for w in words], env=env, timeout=GUARD_SECONDS)
    out = clean(result.stdout + result.stderr)
    assert result.returncode == 1, out[-3000:]
    pattern = line
    for name, value in {"victim": world.root / "victim", "root": world.root, "project": world.project,
                        "toolhome": world.toolhome, "commit": ESCAPE_COMMIT}.items():
        pattern = pattern.replace("{" + name + "}", re.escape(str(value)))
    errors = [text for text in out.splitlines() if "[err]" in text]
    assert len([text for text in errors if re.search(pattern + "$", text)]) == 1, out[-3000:]
    # No crash report: the message is the whole story.
    assert "Something went wrong" not in out and "Dynamic exception type" not in out, out[-3000:]
    assert snapshot(world, world.project) == before
