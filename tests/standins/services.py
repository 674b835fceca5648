#!/usr/bin/python3
"""The accounts and build services, as the clients rely on them, on 127.0.0.1.

    services.py --state DIR [--cert PEM --key PEM] [--log FILE] [--lifetime S]

Prints "PORT <n>" first. Accounts routes sit under /api/accounts, build routes under /api/build, and the
browser step of pairing is GET or POST /authorize/<uuid>.

DIR/scenario.json is read again for every request; its keys override DEFAULTS below (objects merge key by
key). "overrides" holds canned answers that replace a route:
  {"method", "path", "times", "status", "reason", "headers", "body", "delay", "close"}
"path" is the request path without its query, "method" any when absent, "times" 0 (the default) always,
otherwise that many answers; "body" as text is sent as it is, anything else as JSON; "close" drops the
connection unanswered.

Every request is appended to DIR/requests.jsonl (and to --log) before it is answered: method, path, target,
query (decoded pairs), headers (pairs as received), body and status.
"""
import copy
import json
import os
import re
import ssl
import sys
import threading
import time
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qsl, urlsplit

sys.path.insert(0, str(Path(__file__).resolve().parent))
import jwt_mint  # noqa: E402
import standin_server  # noqa: E402

DEFAULTS = {
    "account": {"sub": "user-1", "nick": "alice", "email": "alice@example.org", "organizations": [],
                "aud": "kuzo", "iss": "standin", "grant": "user"},
    "access_ttl": 3600,
    "refresh_ttl": 15552000,
    "require_bearer": True,
    "pairing": {"pending_polls": 0, "wait_for_browser": False, "access_token_only": False,
                "expire_after_polls": 0},
    "vaults": [],
    "build": {"address": "127.0.0.1", "port": 22, "storage_server": "<root>/storage",
              "machine_id": "", "authorized_keys": ""},
    "overrides": [],
}

START_KEYS = ["ssh_public_key", "environment_name", "environment_zip_hash", "environment_zip", "job_size"]
JSON_TYPE = "application/json; charset=utf-8"


def merged(defaults, changes):
    result = copy.deepcopy(defaults)
    for key, value in changes.items():
        if isinstance(value, dict) and isinstance(result.get(key), dict):
            result[key] = merged(result[key], value)
        else:
            result[key] = value
    return result


class Answer(Exception):
    """Ends a route with a status, a reason and a JSON or text body."""

    def __init__(self, status, reason, body=None, headers=None):
        super().__init__(reason)
        self.status, self.reason, self.body, self.headers = status, reason, body, headers or []


def refused(status, reason, error):
    return Answer(status, reason, {"error": error})


class Services:
    """State that outlives one request: pairing points, handed-out machines and override counts."""

    def __init__(self, state_dir, log_file):
        self.state_dir = Path(state_dir)
        self.requests = self.state_dir / "requests.jsonl"
        self.log_file = log_file
        self.lock = threading.Lock()
        self.points = {}
        self.machines = set()
        self.started = 0
        self.override_counts = {}
        self.root = ""

    def scenario(self):
        path = self.state_dir / "scenario.json"
        changes = json.loads(path.read_text()) if path.exists() else {}
        result = merged(DEFAULTS, changes)
        result["build"]["storage_server"] = result["build"]["storage_server"].replace("<root>", self.root)
        return result

    def log(self, record):
        line = json.dumps(record) + "\n"
        with self.lock:
            for path in filter(None, [self.requests, self.log_file]):
                with open(path, "a", encoding="utf-8") as f:
                    f.write(line)
                    f.flush()

    def override_for(self, scenario, method, path):
        with self.lock:
            for index, entry in enumerate(scenario["overrides"]):
                if entry.get("path") != path or entry.get("method", method) != method:
                    continue
                key = (index, json.dumps(entry, sort_keys=True))
                used = self.override_counts.get(key, 0)
                times = int(entry.get("times", 0))
                if times and used >= times:
                    continue
                self.override_counts[key] = used + 1
                return entry
        return None

    # Tokens --------------------------------------------------------------------------------------------

    def mint(self, scenario, kind, exp_in):
        account = scenario["account"]
        fields = jwt_mint.ORDER[kind]
        return jwt_mint.mint(kind, exp_in=exp_in, **{k: v for k, v in account.items() if k in fields})

    @staticmethod
    def valid_token(value):
        """The claims of "Bearer <jwt>" when the payload decodes and "exp" lies ahead, else None."""
        scheme, _, token = (value or "").partition(" ")
        if scheme != "Bearer":
            return None
        claims = jwt_mint.decode(token.strip())
        if claims is None or not isinstance(claims.get("exp"), (int, float)) or claims["exp"] <= time.time():
            return None
        return claims

    def require_bearer(self, scenario, headers):
        if not scenario["require_bearer"]:
            return
        if self.valid_token(headers.get("Authorization")) is None:
            raise refused(401, "Unauthorized", "missing, undecodable or expired bearer token")

    # Routes --------------------------------------------------------------------------------------------

    def route(self, scenario, method, path, query, headers, body):
        if path.startswith("/authorize/") and method in ("GET", "POST"):
            return self.authorize(path[len("/authorize/"):])
        for prefix, routes in (("/api/accounts", self.accounts_routes()), ("/api/build", self.build_routes())):
            if not path.startswith(prefix + "/"):
                continue
            rest = path[len(prefix):]
            for route_method, pattern, handler in routes:
                match = re.fullmatch(pattern, rest)
                if match and route_method == method:
                    return handler(scenario, headers, query, body, *match.groups())
        raise refused(404, "Not Found", "no such route")

    def accounts_routes(self):
        return [
            ("POST", r"/v1/auth/token-exchange-point", self.open_point),
            ("GET", r"/v1/auth/token-exchange-point/([^/]+)", self.poll_point),
            ("GET", r"/v1/auth/refresh", self.refresh_access),
            ("GET", r"/v1/me/refresh-tokens/new", self.new_refresh),
            ("GET", r"/v1/vaults", self.vaults),
        ]

    def build_routes(self):
        return [
            ("POST", r"/build_environment/start", self.start),
            ("POST", r"/machine/keepalive/([^/]+)", self.keepalive),
        ]

    def open_point(self, scenario, headers, query, body):
        try:
            request = json.loads(body)
        except ValueError:
            request = None
        if not isinstance(request, dict) or not all(isinstance(request.get(k), str) for k in ("code", "machine")):
            raise refused(400, "Bad Request", "the body needs the strings code and machine")
        point_id = str(uuid.uuid4())
        with self.lock:
            self.points[point_id] = {"code": request["code"], "machine": request["machine"], "polls": 0,
                                     "waiting_polls": 0, "authorised": False, "expired": False, "tokens": None}
        return {"UUID": point_id, "authorizeUrl": f"{self.root}/authorize/{point_id}",
                "queryUrl": f"{self.root}/api/accounts/v1/auth/token-exchange-point/{point_id}"}

    def poll_point(self, scenario, headers, query, body, point_id):
        pairing = scenario["pairing"]
        with self.lock:
            point = self.points.get(point_id)
            if point is None:
                raise refused(404, "Not Found", "no such token exchange point")
            point["polls"] += 1
            if not point["authorised"] and not point["expired"] and not pairing["wait_for_browser"] \
                    and point["polls"] > int(pairing["pending_polls"]):
                point["authorised"] = True
            if not point["authorised"] and not point["expired"]:
                point["waiting_polls"] += 1
                limit = int(pairing["expire_after_polls"])
                point["expired"] = bool(limit) and point["waiting_polls"] >= limit
            if point["expired"]:
                raise refused(410, "Gone", "the token exchange point has expired")
            answer = {"Code": point["code"], "Machine": point["machine"], "SourceIp": "127.0.0.1",
                      "UUID": point_id}
            if not point["authorised"]:
                return answer
            if point["tokens"] is None:
                point["tokens"] = {"AccessToken": self.mint(scenario, "access", scenario["access_ttl"])}
                if not pairing["access_token_only"]:
                    point["tokens"]["RefreshToken"] = self.mint(scenario, "refresh", scenario["refresh_ttl"])
            return dict(answer, **point["tokens"])

    def authorize(self, point_id):
        with self.lock:
            point = self.points.get(point_id)
            if point is None:
                raise Answer(404, "Not Found", "<p>No such pairing request.</p>", [("Content-Type", "text/html")])
            point["authorised"] = True
        return Answer(200, "OK", "<p>This machine is now connected.</p>", [("Content-Type", "text/html")])

    def refresh_access(self, scenario, headers, query, body):
        if self.valid_token(headers.get("refresh")) is None:
            raise refused(401, "Unauthorized", "missing, undecodable or expired refresh token")
        return {"accessToken": self.mint(scenario, "access", scenario["access_ttl"])}

    def new_refresh(self, scenario, headers, query, body):
        self.require_bearer(scenario, headers)
        days = dict(query).get("validityInDays")
        ttl = int(days) * 86400 if days and days.isdigit() else scenario["refresh_ttl"]
        return {"refreshToken": self.mint(scenario, "refresh", ttl)}

    def vaults(self, scenario, headers, query, body):
        self.require_bearer(scenario, headers)
        return scenario["vaults"]

    def start(self, scenario, headers, query, body):
        self.require_bearer(scenario, headers)
        try:
            request = json.loads(body)
        except ValueError:
            request = None
        if not isinstance(request, dict) or not all(isinstance(request.get(k), str) for k in START_KEYS):
            raise refused(400, "Bad Request", "the body needs the strings " + ", ".join(START_KEYS))
        build = dict(scenario["build"])
        with self.lock:
            self.started += 1
            if not build["machine_id"]:
                build["machine_id"] = f"machine-{self.started}"
            self.machines.add(build["machine_id"])
            keys = build.pop("authorized_keys")
            if keys:
                descriptor = os.open(keys, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
                with os.fdopen(descriptor, "a", encoding="utf-8") as f:
                    f.write(request["ssh_public_key"].rstrip("\n") + "\n")
        return build

    def keepalive(self, scenario, headers, query, body, machine_id):
        self.require_bearer(scenario, headers)
        with self.lock:
            if machine_id not in self.machines:
                raise refused(404, "Not Found", "no such machine")
        return {"data": "alive"}


def make_handler(services):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def handle_one(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
            parts = urlsplit(self.path)
            query = parse_qsl(parts.query, keep_blank_values=True)
            scenario = services.scenario()
            record = {"time": time.time(), "method": self.command, "path": parts.path, "target": self.path,
                      "query": query, "headers": list(self.headers.items()), "body": body}
            override = services.override_for(scenario, self.command, parts.path)
            if override is not None:
                self.canned(override, record)
                return
            try:
                result = services.route(scenario, self.command, parts.path, query, self.headers, body)
                answer = result if isinstance(result, Answer) else Answer(200, "OK", result)
            except Answer as refusal:
                answer = refusal
            except Exception as error:  # a broken scenario shows as an answer, not as a dropped connection
                answer = refused(500, "Internal Server Error", f"{type(error).__name__}: {error}")
            record["status"] = answer.status
            services.log(record)
            self.reply(answer.status, answer.reason, answer.headers, answer.body)

        def canned(self, override, record):
            record["status"] = None if override.get("close") else int(override.get("status", 200))
            services.log(record)
            time.sleep(float(override.get("delay", 0)))
            if override.get("close"):
                self.close_connection = True
                self.connection.shutdown(2)
                return
            raw = override.get("headers", [])
            headers = list(raw.items()) if isinstance(raw, dict) else [tuple(pair) for pair in raw]
            self.reply(record["status"], override.get("reason", "OK"), headers, override.get("body", ""))

        def reply(self, status, reason, headers, body):
            if isinstance(body, str):
                data = body.encode()
            else:
                data = json.dumps(body).encode()
                if not any(name.lower() == "content-type" for name, _ in headers):
                    headers = list(headers) + [("Content-Type", JSON_TYPE)]
            self.send_response(status, reason)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_one

    return Handler


class Server(ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = standin_server.argument_parser(__doc__)
    parser.add_argument("--state", required=True, help="directory of scenario.json and requests.jsonl")
    parser.add_argument("--cert", help="server certificate (PEM): serve HTTPS")
    parser.add_argument("--key", help="private key of the certificate (PEM)")
    args = parser.parse_args()
    if bool(args.cert) != bool(args.key):
        parser.error("--cert and --key go together")
    Path(args.state).mkdir(parents=True, exist_ok=True)
    services = Services(args.state, args.log)
    server = Server(("127.0.0.1", 0), make_handler(services))
    scheme = "http"
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        scheme = "https"
    services.root = f"{scheme}://127.0.0.1:{server.server_address[1]}"
    standin_server.serve(server, args.lifetime, label="PORT")


if __name__ == "__main__":
    main()
