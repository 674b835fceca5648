"""Projects whose dependencies are GitHub repositories, built by the real kuzo against the GitHub stand-in."""
import json
import re
import shutil
import stat
import subprocess
import urllib.request

import pytest

from conftest import BUILD_DIR, SOURCE_DIR

FIXTURES = SOURCE_DIR / "tests" / "fixtures"
TAG_COMMIT, MAIN_COMMIT, DEV_COMMIT = "a" * 40, "b" * 40, "c" * 40


def clean(text):
    """Console text without the spinner's line rewrites."""
    return re.sub(r"\r|\x1b\[K", "", text)


@pytest.fixture
def github(standin):
    return standin("github.py", "--fixture", FIXTURES / "github")


@pytest.fixture
def build_app(isolated, run_kuzo, github):
    """build_app(deps=None, *words) builds the fixture project (with another dependency file when given)."""
    app = isolated.root / "app"
    shutil.copytree(FIXTURES / "github_app", app)
    env = {"KUZO_DISTRO_MODE": "all", "KUZO_DISTRO_JSON": BUILD_DIR / "distribution" / "distro.json",
           "KUZO_GITHUB_API_ROOT": github.url, "KUZO_GITHUB_ROOT": github.url}

    def build(deps=None, *words, more_env=None):
        if deps is not None:
            (app / ".kuzo" / "deps").write_text(json.dumps(deps))
        result = run_kuzo(*words, "-t", "linux-cxx17", app, env={**env, **(more_env or {})}, timeout=600)
        return result.returncode, clean(result.stdout)

    build.app = app
    return build


def program_output(app):
    """What the project's program prints (the one executable of its build directory)."""
    bin_dir = app / "build" / "linux-cxx17" / "bin"
    programs = [p for p in bin_dir.rglob("*") if p.is_file() and "CMakeFiles" not in p.parts
                and p.stat().st_mode & stat.S_IXUSR and p.suffix not in (".so", ".a", ".sh")]
    assert len(programs) == 1, programs
    return subprocess.run([str(programs[0])], capture_output=True, text=True, timeout=30).stdout


def test_github_tag_dependency_builds_once_and_then_costs_nothing(build_app, github, isolated):
    status, out = build_app()
    assert status == 0, out
    assert f"acme/widgets@: 1.0 [{TAG_COMMIT}]" in out.splitlines()
    assert program_output(build_app.app) == "widgets 1.0\n"
    assert (isolated.toolhome / "gh/acme/widgets/fetch.db").read_bytes() == (
        '{"1.0":{"api_endpoint":"%s","commit_sha1":"%s","dl_endpoint":"%s","fetched_as":3}}'
        % (github.url, TAG_COMMIT, github.url)).encode()
    marker = build_app.app / "build/linux-cxx17/sysroot/acme.widgets.kuzo.done"
    assert marker.read_text().splitlines()[0] == TAG_COMMIT

    requests = len(github.requests())
    status, out = build_app()
    assert status == 0, out
    assert len(github.requests()) == requests
    assert not [line for line in out.splitlines() if line.startswith("download :")]


def test_github_branch_dependency_follows_the_branch_unless_no_refresh(build_app, github):
    status, out = build_app({"acme/widgets": {"@": "dev"}})
    assert status == 0, out
    assert program_output(build_app.app) == "widgets main\n"

    move = urllib.request.Request(github.url + "/_control/ref", method="POST", data=json.dumps(
        {"repo": "acme/widgets", "ref": "heads/dev", "sha": DEV_COMMIT}).encode())
    urllib.request.build_opener(urllib.request.ProxyHandler({})).open(move, timeout=10).close()
    before = len(github.requests())
    status, out = build_app()
    assert status == 0, out
    added = [r["path"] for r in github.requests()[before:]]
    assert added == ["/repos/acme/widgets/git/refs/", f"/acme/widgets/archive/{DEV_COMMIT}.zip"]
    assert f"acme/widgets@: dev [{DEV_COMMIT}]" in out.splitlines()
    assert program_output(build_app.app) == "widgets dev\n"

    before = len(github.requests())
    status, out = build_app(None, "-n")
    assert status == 0, out
    assert len(github.requests()) == before


def test_github_dependency_is_built_again_when_what_it_is_built_with_changes(build_app):
    def dependency_builds(*words, more_env=None):
        status, out = build_app(None, *words, more_env=more_env)
        assert status == 0, out
        return [line for line in out.splitlines() if line.startswith('Compiling "') and line != \
                'Compiling "." for linux-cxx17']

    assert len(dependency_builds()) == 1
    assert dependency_builds() == []
    assert len(dependency_builds("-DX=1")) == 1
    assert dependency_builds("-DX=1") == []
    assert len(dependency_builds("-DX=1", "-C", "Release")) == 1
    assert dependency_builds("-DX=1", "-C", "Release") == []
    marker = (build_app.app / "build/linux-cxx17/sysroot/acme.widgets.kuzo.done").read_text().splitlines()
    assert marker[:4] == [TAG_COMMIT, "target linux-cxx17", "build type Release", "define X=1"]
    assert program_output(build_app.app) == "widgets 1.0\n"

    # Flags CMake takes from the environment at a first configure only: once again, each configure from nothing.
    flags = {"CXXFLAGS": "-O1"}
    status, out = build_app(None, "-DX=1", "-C", "Release", "-v", more_env=flags)
    assert status == 0, out
    assert "building acme/widgets again, built before with other settings; now: CXXFLAGS=-O1" in out
    assert out.count("configuring afresh: CXXFLAGS changed since the last configure") == 2
    assert dependency_builds("-DX=1", "-C", "Release", more_env=flags) == []


def test_github_private_repository_without_credentials_points_to_connect(build_app):
    status, out = build_app({"acme/secret": {}})
    assert status == 1
    assert "Error while fetching, if it's a 404 error :" in out
    assert "    kuzo connect \n" in out


def test_github_dependency_cycle_is_reported(build_app):
    status, out = build_app({"cycle/x": {}})
    assert status == 1, out
    assert "Dependency cycle detected : cycle/x -> cycle/y -> cycle/x" in out


def test_github_repository_required_at_two_references_is_refused_with_both(build_app):
    user = build_app.app / "libs" / "user"
    user.mkdir(parents=True)
    (user / "user.cpp").write_text("int user() { return 0; }\n")
    status, out = build_app({"acme/widgets": {"@": "1.0"},
                             "file://libs/user": {"requires": {"acme/widgets": {"@": "dev"}}}})
    assert status == 1, out
    assert (f'The repository acme/widgets is required at two references: "1.0" [{TAG_COMMIT}] by the project "app" '
            f'and "dev" [{MAIN_COMMIT}] by file://libs/user. Require it at one reference in both.') in out, out
    assert not (build_app.app / "build/linux-cxx17/deps/user").exists()


@pytest.mark.parametrize("answers, status", [("html,200", 0), ("html", 1)])
def test_github_archive_that_is_no_zip_is_downloaded_once_more(isolated, run_kuzo, standin, answers, status):
    archive_path = f"/acme/widgets/archive/{TAG_COMMIT}.zip"
    # A proxy's page served with status 200 in place of the archive, once or every time.
    github = standin("github.py", "--fixture", FIXTURES / "github", "--route", f"{archive_path}={answers}")
    app = isolated.root / "app"
    shutil.copytree(FIXTURES / "github_app", app)
    result = run_kuzo("-t", "linux-cxx17", app, timeout=600, env={
        "KUZO_DISTRO_MODE": "all", "KUZO_DISTRO_JSON": BUILD_DIR / "distribution" / "distro.json",
        "KUZO_GITHUB_API_ROOT": github.url, "KUZO_GITHUB_ROOT": github.url})
    out = clean(result.stdout)
    assert result.returncode == status, out
    assert [r["path"] for r in github.requests()].count(archive_path) == 2
    marker = app / "build/linux-cxx17/sysroot/acme.widgets.kuzo.done"
    if status == 0:
        assert program_output(app) == "widgets 1.0\n"
        assert marker.read_text().splitlines()[0] == TAG_COMMIT
        return
    cached = isolated.toolhome / "gh/acme/widgets" / f"{TAG_COMMIT}.zip"
    url = github.url + archive_path
    assert [line for line in out.splitlines() if str(cached) in line and url in line] == [
        f"\u25cf [err] The archive \"{cached}\" downloaded from {url} cannot be unpacked (no end of central "
        "directory record: it is not a zip archive, or it is cut short): it was removed."]
    # Nothing marked done: no archive, no unpacked source, no recorded resolution, no built marker.
    assert not cached.exists() and not marker.exists()
    # The lock file beside the source folder stays: it is never removed.
    assert [p.name for p in isolated.toolhome.glob("*/gh/acme/widgets/*")] == [f"{TAG_COMMIT}.kuzo.lock"]
    assert not (isolated.toolhome / "gh/acme/widgets/fetch.db").exists()
