#!/usr/bin/python3
"""GitHub stand-in: REST answers for repositories, git references and releases, and commit archives.

--fixture DIR names a directory holding github.json:
  {"repos": {"acme/widgets": {
      "default_branch": "main",            # every repository answer is github_repository.json filled in
      "host": "both",                      # "public" (root only), "enterprise" (under /api/v3 only) or "both"
      "private": {"user": "u", "token": "t"},   # optional: 404 unless Basic credentials carry exactly these
      "parent": "acme/base",               # optional: parent and source of a fork
      "answer": {"license": null},         # optional: keys replaced in the repository answer
      "drop": ["default_branch"],          # optional: keys removed from it
      "refs": {"heads/main": "<sha>", "tags/1.0": "<sha>"},
      "commits": {"<sha>": "trees/widgets-1"},   # source tree (relative to DIR) of each archived commit
      "releases": [{"tag_name": "v1", "assets": [{"name": "kuzo"}]}]}}}   # newest first; filled from a template
  An asset with "file": "PATH" (relative to DIR) is served by this server: its browser_download_url becomes
  /download/TAG/NAME here.
Routes, also under the prefix /api/v3 (a GitHub Enterprise host whose web root is the server root):
  GET /repos/O/R, /repos/O/R/git/refs/ (all), /repos/O/R/git/refs/PATH (one reference, or the list of those
  whose name starts with refs/PATH), /repos/O/R/releases/latest, /repos/O/R/releases/tags/T;
  GET /O/R/archive/SHA.zip: a zip made at start, top folder R-SHA, fixed entry times;
  GET /download/TAG/NAME: the file of a release asset (read at each request);
  POST /_control/ref with {"repo": "O/R", "ref": "heads/dev", "sha": "<sha>"} moves (or creates) a reference.
--route PATH=STEPS scripts answers as in httpsrv.py ("close", "html", a status code, ...).
"""
import base64
import http.server
import io
import json
import os
import sys
import threading
import urllib.parse
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import httpsrv  # noqa: E402
import standin_server  # noqa: E402

ENTRY_TIME = (2021, 5, 26, 10, 58, 38)
ENTERPRISE_PREFIX = "/api/v3"


def fill(value, words):
    """The template value with each placeholder word replaced, in every string below it."""
    if isinstance(value, str):
        for word, text in words.items():
            value = value.replace(word, text)
        return value
    if isinstance(value, dict):
        return {k: fill(v, words) for k, v in value.items()}
    if isinstance(value, list):
        return [fill(v, words) for v in value]
    return value


def authorized(repo, authorization):
    private = repo.get("private")
    if not private:
        return True
    expected = "Basic " + base64.b64encode(f"{private['user']}:{private['token']}".encode()).decode()
    return authorization == expected


def make_archive(tree, top):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(zipfile.ZipInfo(top + "/", ENTRY_TIME), b"")
        for path in sorted(tree.rglob("*")):
            name = top + "/" + path.relative_to(tree).as_posix()
            if path.is_dir():
                archive.writestr(zipfile.ZipInfo(name + "/", ENTRY_TIME), b"")
            else:
                info = zipfile.ZipInfo(name, ENTRY_TIME)
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = (path.stat().st_mode & 0o777) << 16
                archive.writestr(info, path.read_bytes())
    return buffer.getvalue()


class World:
    """The fixture's repositories; references can move while the server runs."""

    def __init__(self, fixture_dir):
        fixture_dir = Path(fixture_dir)
        self.fixture_dir = fixture_dir
        self.lock = threading.Lock()
        self.repos = json.loads((fixture_dir / "github.json").read_text())["repos"]
        self.repo_template = json.loads((HERE / "github_repository.json").read_text())
        templates = json.loads((HERE / "github_release.json").read_text())
        self.release_template, self.asset_template = templates["release"], templates["asset"]
        self.archives = {}
        for full_name, repo in self.repos.items():
            name = full_name.split("/")[1]
            for sha, tree in repo.get("commits", {}).items():
                self.archives[(full_name, sha)] = make_archive(fixture_dir / tree, f"{name}-{sha}")

    def visible(self, full_name, enterprise, authorization):
        repo = self.repos.get(full_name)
        if repo is None:
            return None
        host = repo.get("host", "both")
        if host != "both" and (host == "enterprise") != enterprise:
            return None
        return repo if authorized(repo, authorization) else None

    def basic_answer(self, full_name):
        owner, name = full_name.split("/")
        repo = self.repos.get(full_name, {})
        answer = fill(self.repo_template, {"OWNER": owner, "NAME": name})
        answer.update({"name": name, "full_name": full_name, "private": bool(repo.get("private")),
                       "default_branch": repo.get("default_branch", "main")})
        answer.update(repo.get("answer", {}))
        for key in repo.get("drop", []):
            answer.pop(key, None)
        return answer

    def repository_answer(self, full_name):
        answer = self.basic_answer(full_name)
        parent = self.repos.get(full_name, {}).get("parent")
        if parent:
            answer["fork"] = True
            answer["parent"] = self.basic_answer(parent)
            answer["source"] = self.basic_answer(parent)
        return answer

    def ref_object(self, base, full_name, ref, sha):
        return {"ref": "refs/" + ref, "url": f"{base}/repos/{full_name}/git/refs/{ref}",
                "object": {"type": "commit", "sha": sha, "url": f"{base}/repos/{full_name}/git/commits/{sha}"}}

    def refs_answer(self, base, full_name, repo, wanted):
        with self.lock:
            refs = sorted(repo.get("refs", {}).items())
        if wanted in ("", None):
            return [self.ref_object(base, full_name, r, s) for r, s in refs]
        exact = [(r, s) for r, s in refs if r == wanted]
        if exact:
            return self.ref_object(base, full_name, *exact[0])
        matching = [self.ref_object(base, full_name, r, s) for r, s in refs if r.startswith(wanted)]
        return matching or None

    def release(self, owner, entry, base):
        release = fill(self.release_template, {"OWNER": owner})
        release.update({k: v for k, v in entry.items() if k != "assets"})
        release.setdefault("name", release["tag_name"])
        assets = []
        for asset_entry in entry.get("assets", []):
            asset = fill(self.asset_template, {"OWNER": owner, "NAME": asset_entry["name"]})
            asset.update({k: v for k, v in asset_entry.items() if k != "file"})
            if "file" in asset_entry:
                asset["browser_download_url"] = (f"{base}/download/{urllib.parse.quote(release['tag_name'], safe='')}"
                                                 f"/{urllib.parse.quote(asset_entry['name'], safe='')}")
            assets.append(asset)
        release["assets"] = assets
        return release

    def asset_file(self, tag, name):
        """The fixture file served for an asset, or None."""
        for repo in self.repos.values():
            for release in repo.get("releases", []):
                if release["tag_name"] != tag:
                    continue
                for asset in release.get("assets", []):
                    if asset["name"] == name and "file" in asset:
                        return self.fixture_dir / asset["file"]
        return None

    def move_ref(self, full_name, ref, sha):
        with self.lock:
            self.repos[full_name].setdefault("refs", {})[ref] = sha


def make_handler(world, routes, log):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def _reply(self, status, body, content_type="application/json"):
            if not isinstance(body, bytes):
                body = json.dumps(body).encode()
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def _not_found(self):
            self._reply(404, {"message": "Not Found", "documentation_url": "https://example.invalid/docs"})

        def _scripted(self, path):
            step = routes.next_step(path)
            if step is None or step == "200":
                return False
            if step == "close":
                self.close_connection = True
                self.connection.shutdown(2)
            elif step == "html":
                self._reply(200, httpsrv.PROXY_PAGE, "text/html")
            else:
                self._reply(int(step), {"message": f"status {step}"})
            return True

        def do_GET(self):
            log.write({"method": "GET", "path": self.path, "headers": dict(self.headers.items())})
            path = self.path.split("?", 1)[0]
            if self._scripted(path):
                return
            enterprise = path.startswith(ENTERPRISE_PREFIX + "/")
            api_path = path[len(ENTERPRISE_PREFIX):] if enterprise else path
            parts = [urllib.parse.unquote(p) for p in api_path.split("/")[1:]]
            authorization = self.headers.get("Authorization")
            if len(parts) == 3 and parts[0] == "download" and not enterprise:
                self._asset(parts[1], parts[2])
            elif len(parts) >= 3 and parts[0] == "repos":
                self._api(parts[1] + "/" + parts[2], parts[3:], enterprise, authorization,
                          f"http://127.0.0.1:{self.server.server_address[1]}"
                          + (ENTERPRISE_PREFIX if enterprise else ""))
            elif len(parts) == 4 and parts[2] == "archive" and parts[3].endswith(".zip") and not enterprise:
                self._archive(parts[0] + "/" + parts[1], parts[3][:-len(".zip")], authorization)
            else:
                self._not_found()

        def _api(self, full_name, rest, enterprise, authorization, base):
            repo = world.visible(full_name, enterprise, authorization)
            if repo is None:
                return self._not_found()
            if not rest:
                return self._reply(200, world.repository_answer(full_name))
            if rest[:2] == ["git", "refs"]:
                answer = world.refs_answer(base, full_name, repo, "/".join(rest[2:]))
                return self._not_found() if answer is None else self._reply(200, answer)
            releases = repo.get("releases", [])
            root = f"http://127.0.0.1:{self.server.server_address[1]}"
            owner = full_name.split("/")[0]
            if rest == ["releases", "latest"]:
                stable = [r for r in releases if not r.get("prerelease")]
                return self._reply(200, world.release(owner, stable[0], root)) if stable else self._not_found()
            if len(rest) == 3 and rest[:2] == ["releases", "tags"]:
                tagged = [r for r in releases if r["tag_name"] == rest[2]]
                return self._reply(200, world.release(owner, tagged[0], root)) if tagged else self._not_found()
            return self._not_found()

        def _asset(self, tag, name):
            path = world.asset_file(tag, name)
            if path is None or not path.is_file():
                return self._not_found()
            self._reply(200, path.read_bytes(), "application/octet-stream")

        def _archive(self, full_name, sha, authorization):
            repo = world.repos.get(full_name)
            data = world.archives.get((full_name, sha))
            if data is None or not authorized(repo, authorization):
                return self._not_found()
            self._reply(200, data, "application/zip")

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length else b""
            log.write({"method": "POST", "path": self.path, "headers": dict(self.headers.items())})
            if self.path != "/_control/ref":
                return self._not_found()
            request = json.loads(body)
            if request.get("repo") not in world.repos:
                return self._not_found()
            world.move_ref(request["repo"], request["ref"], request["sha"])
            self._reply(200, {"ok": True})

    return Handler


def main():
    parser = standin_server.argument_parser(__doc__)
    parser.add_argument("--fixture", required=True, help="directory holding github.json and the source trees")
    parser.add_argument("--route", action="append", default=[], help="PATH=STEP,STEP,...")
    args = parser.parse_args()
    log = standin_server.RequestLog(args.log)
    world = World(args.fixture)
    server = httpsrv.Server(("127.0.0.1", 0), make_handler(world, httpsrv.Routes(args.route), log))
    standin_server.serve(server, args.lifetime)


if __name__ == "__main__":
    main()
