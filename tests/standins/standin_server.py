"""Shared start and stop of serving stand-ins.

A serving stand-in binds 127.0.0.1 port 0, prints the port as its first stdout line (alone, or as "PORT <n>"),
logs requests as JSON lines to --log FILE, and stops on SIGTERM or after --lifetime seconds (so a forgotten one
goes away).
"""
import argparse
import json
import signal
import sys
import threading

DEFAULT_LIFETIME = 600.0


def argument_parser(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--log", help="file receiving one JSON line per request")
    parser.add_argument("--lifetime", type=float, default=DEFAULT_LIFETIME,
                        help="seconds after which the stand-in stops by itself")
    return parser


class RequestLog:
    """Appends one JSON line per request; safe to call from the server's handler threads."""

    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()

    def write(self, record):
        if not self._path:
            return
        with self._lock, open(self._path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")


def announce(port, label=None):
    print(port if label is None else f"{label} {port}", flush=True)


def serve(server, lifetime, label=None):
    """Runs a socketserver-style server (bound to 127.0.0.1 port 0) until SIGTERM or the lifetime ends.
    The first output line is the port, after `label` and a blank when one is given."""
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    worker = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
    worker.start()
    announce(server.server_address[1], label)
    stop.wait(lifetime)
    server.shutdown()
    server.server_close()
    sys.stdout.flush()
