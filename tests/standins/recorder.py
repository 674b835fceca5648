#!/usr/bin/python3
"""Program recorder: installed under any name (a link such as `cmake` first on PATH), it appends one JSON
line with its name, argv, cwd and chosen variables to $KUZO_RECORD_FILE, then answers as configured.

Configuration: the JSON file `<link>.recorder.json` beside the link, all keys optional:
  {"stdout": "...", "stderr": "...", "status": 0, "env": ["NAME", ...], "stdin": false, "flood": 0}
With "stdin": true the standard input is read and recorded too. With "flood": N it writes N bytes of "o" to
standard output and N bytes of "e" to standard error (after the configured texts), one stream after the
other, as a program whose reader must drain both pipes together.
"""
import fcntl
import json
import os
import sys


def load_config(invoked):
    path = invoked + ".recorder.json"
    if not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def main():
    invoked = sys.argv[0]
    config = load_config(invoked)
    record = {
        "name": os.path.basename(invoked),
        "argv": [os.path.basename(invoked)] + sys.argv[1:],
        "cwd": os.getcwd(),
        "env": {name: os.environ.get(name) for name in config.get("env", [])},
    }
    if config.get("stdin"):
        record["stdin"] = sys.stdin.read()
    record_file = os.environ.get("KUZO_RECORD_FILE")
    if record_file:
        # Several recorded programs may run at once: one locked append per call keeps lines whole.
        with open(record_file, "a", encoding="utf-8") as f:
            fcntl.flock(f, fcntl.LOCK_EX)
            f.write(json.dumps(record) + "\n")
    sys.stdout.write(config.get("stdout", ""))
    sys.stderr.write(config.get("stderr", ""))
    flood = int(config.get("flood", 0))
    if flood:
        sys.stdout.write("o" * flood)
        sys.stdout.flush()
        sys.stderr.write("e" * flood)
    sys.stdout.flush()
    sys.stderr.flush()
    return int(config.get("status", 0))


if __name__ == "__main__":
    sys.exit(main())
