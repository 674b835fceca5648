#!/usr/bin/python3
"""HTTP(S) download host for tests.

Serves files below --root; --route PATH=STEPS scripts the answers for one path, one step per request
and the last step repeating. A step is a status code (200 serves the file, others a short text),
"close" (close the connection without a reply), "stall" (headers, then nothing), "redirect:URL" (302) or
"html" (200 with an HTML page in place of the file, as a captive proxy answers).
--tls serves HTTPS with a self-signed certificate made at start by openssl.
"""
import http.server
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import standin_server  # noqa: E402


# What a captive proxy serves in place of any download.
PROXY_PAGE = b"<!doctype html><html><body><h1>Sign in to continue</h1></body></html>\n"


class Routes:
    """Per-path scripts; each request consumes one step until the last one, which repeats."""

    def __init__(self, specs):
        self._steps = {}
        self._lock = threading.Lock()
        for spec in specs:
            path, _, steps = spec.partition("=")
            self._steps[path] = steps.split(",")

    def next_step(self, path):
        with self._lock:
            steps = self._steps.get(path)
            if not steps:
                return None
            return steps.pop(0) if len(steps) > 1 else steps[0]


def make_handler(root, routes, log, stall_seconds):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def _serve_file(self):
            relative = self.path.split("?", 1)[0].split("#", 1)[0].lstrip("/")
            target = (Path(root) / relative).resolve() if root else None
            if target is None or not target.is_file() or Path(root).resolve() not in target.parents:
                self._reply(404, b"not found\n")
                return
            self._reply(200, target.read_bytes())

        def _reply(self, status, body, extra=()):
            self.send_response(status)
            for name, value in extra:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            log.write({"method": "GET", "path": self.path, "headers": dict(self.headers.items())})
            step = routes.next_step(self.path.split("?", 1)[0])
            if step is None or step == "200":
                self._serve_file()
            elif step == "close":
                self.close_connection = True
                self.connection.shutdown(2)
            elif step == "stall":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.flush()
                time.sleep(stall_seconds)
                self.close_connection = True
            elif step == "html":
                self._reply(200, PROXY_PAGE, [("Content-Type", "text/html")])
            elif step.startswith("redirect:"):
                self._reply(302, b"", [("Location", step[len("redirect:"):]), ("X-Hop", "redirect")])
            else:
                self._reply(int(step), f"status {step}\n".encode())

    return Handler


def tls_context(directory):
    key, cert = os.path.join(directory, "key.pem"), os.path.join(directory, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                    "-days", "1", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = standin_server.argument_parser(__doc__)
    parser.add_argument("--root", default="", help="directory whose files are served")
    parser.add_argument("--route", action="append", default=[], help="PATH=STEP,STEP,...")
    parser.add_argument("--tls", action="store_true", help="serve HTTPS with a self-signed certificate")
    parser.add_argument("--stall-seconds", type=float, default=30.0, help="how long a stall lasts")
    args = parser.parse_args()
    log = standin_server.RequestLog(args.log)
    server = Server(("127.0.0.1", 0), make_handler(args.root, Routes(args.route), log, args.stall_seconds))
    with tempfile.TemporaryDirectory(prefix="httpsrv-") as directory:
        if args.tls:
            server.socket = tls_context(directory).wrap_socket(server.socket, server_side=True)
        standin_server.serve(server, args.lifetime)


if __name__ == "__main__":
    main()
