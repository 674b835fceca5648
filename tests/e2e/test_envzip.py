"""`kuzo .envzip -t <target>`: the environment description a remote build would send, as a SHA-1 and a Base64
zip that are the same on every run and in every time zone, with the program's release stamped in."""
import base64
import hashlib
import io
import json
import zipfile
from pathlib import Path

import pytest

from conftest import BUILD_DIR, SOURCE_DIR

GEAR = "\u2699\ufe0f"
CHECK = "\u2714"
RELEASE_HASH = "0123456789abcdef0123456789abcdef01234567"
FIXED_TIME = (2021, 5, 26, 10, 58, 38)


def seed_release_info(toolhome):
    """The cached release information of the program's own tag: no network needed."""
    cache = toolhome / "v0.0.31" / "release_info.json"
    cache.parent.mkdir(parents=True, exist_ok=True)
    cache.write_text(json.dumps([
        {"platform": p, "release_info": {"hash_from_release": RELEASE_HASH if p == "linux" else "",
                                         "version_from_release": "v0.0.31"}}
        for p in ("windows", "macos", "linux")]))


def envzip(run_kuzo, isolated, target, distro, env=None):
    seed_release_info(isolated.toolhome)
    return run_kuzo(".envzip", "-t", target, env={"KUZO_DISTRO_JSON": distro, **(env or {})})


def result_of(completed, target):
    """(hash, archive bytes) from the four lines that end the output."""
    assert completed.returncode == 0, completed.stdout + completed.stderr
    lines = completed.stdout.splitlines()[-4:]
    assert lines[0] == f"{GEAR} Generating zip info for environment: {target}"
    assert lines[1].startswith(f"{CHECK} Hash: ")
    assert lines[2] == f"{CHECK} Base64 zip: "
    archive = base64.b64decode(lines[3], validate=True)
    digest = lines[1].removeprefix(f"{CHECK} Hash: ")
    assert digest == hashlib.sha1(archive).hexdigest()
    return digest, archive


def entries(archive):
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        assert z.testzip() is None
        return {i.filename: (i.date_time, z.read(i).decode()) for i in z.infolist()}


@pytest.fixture
def own_distro():
    distro = BUILD_DIR / "distribution" / "distro.json"
    if not distro.exists():
        pytest.skip(f"{distro} is not built yet")
    return distro


@pytest.fixture
def fixture_distro(isolated):
    """A distribution whose environments tool holds tests/cloud/fixtures/environments."""
    source = SOURCE_DIR / "tests" / "cloud" / "fixtures" / "environments"
    archive = isolated.root / "environments.zip"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for path in sorted(source.rglob("*")):
            if path.is_file():
                z.write(path, "environments/" + path.relative_to(source).as_posix())
    tool = {"url": archive.as_uri(), "sha1": hashlib.sha1(archive.read_bytes()).hexdigest(), "root": "environments"}
    distro = isolated.root / "fixture-distro.json"
    distro.write_text(json.dumps({"modes": {"default": ["environments"]},
                                  "distro": [{"name": "environments", "platforms": {"all": {"universal": tool}}}]}))
    return distro


def test_same_zip_on_every_run_and_time_zone(run_kuzo, isolated, own_distro):
    first = result_of(envzip(run_kuzo, isolated, "linux-cxx17", own_distro, {"TZ": "UTC"}), "linux-cxx17")
    second = result_of(envzip(run_kuzo, isolated, "linux-cxx17", own_distro, {"TZ": "Pacific/Auckland"}),
                       "linux-cxx17")
    assert first == second
    [(name, (date_time, text))] = entries(first[1]).items()
    assert (name, date_time) == ("linux.pkr.js", FIXED_TIME)
    assert "{{kuzo_" not in text
    assert f'"{RELEASE_HASH}"' in text and '"v0.0.31"' in text


def test_target_without_description_names_where_to_create_one(run_kuzo, isolated, own_distro):
    completed = envzip(run_kuzo, isolated, "nomatch", own_distro)
    assert completed.returncode == 1
    # The installed entry, not the lock file kept beside it.
    environments = next(p for p in (isolated.toolhome / "environments").iterdir() if p.is_dir())
    assert f"No image configuration exists for environment  you can create on in {environments}" in completed.stdout
    assert "Something went wrong" not in completed.stdout


def test_a_distribution_without_environments_is_named_in_one_line(run_kuzo, isolated):
    distro = isolated.root / "bare-distro.json"
    distro.write_text(json.dumps({"modes": {"default": []}, "distro": []}))
    completed = envzip(run_kuzo, isolated, "linux-cxx17", distro)
    assert completed.returncode == 1
    assert [line for line in completed.stdout.splitlines() if "[err]" in line] == \
        ["\u25cf [err] The environments tool was not found."], completed.stdout


def test_most_specialised_description_directory_is_packed(run_kuzo, isolated, fixture_distro):
    target = "linux-cxx17-debug"
    digest, archive = result_of(envzip(run_kuzo, isolated, target, fixture_distro), target)
    found = entries(archive)
    assert sorted(found) == ["main.pkr.js", "scripts/empty.txt", "scripts/setup.sh", "tpl/x.js.mustache"]
    assert {date_time for date_time, _ in found.values()} == {FIXED_TIME}
    assert found["main.pkr.js"][1] == f'module.exports = {{ hash: "{RELEASE_HASH}", version: "v0.0.31" }};\n'
    assert found["tpl/x.js.mustache"][1] == 'const v = "v0.0.31";\n'
    assert "{{kuzo_cli_version}}" in found["scripts/setup.sh"][1]
    assert result_of(envzip(run_kuzo, isolated, target, fixture_distro), target)[0] == digest

    shorter = result_of(envzip(run_kuzo, isolated, "linux-cxx1", fixture_distro), "linux-cxx1")
    [(name, (_, text))] = entries(shorter[1]).items()
    assert (name, text) == ("linux.pkr.js", 'module.exports = { kuzo_cli_version: "v0.0.31" };\n')
