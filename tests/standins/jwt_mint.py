#!/usr/bin/python3
"""Unsigned JSON Web Tokens for tests: base64url of {"alg":"none","typ":"JWT"}, of the compact claims and of
"unsigned", joined by dots, without "=" unless asked for.

    jwt_mint.py access|refresh [--exp-in S | --exp T] [--nick N] [--pad]

prints one token; `mint(kind, exp_in=3600, exp=None, pad=False, **claims)` does the same for Python callers
(claims given by keyword replace the defaults or are added after them).
"""
import argparse
import base64
import json
import time
import uuid

HEADER = {"alg": "none", "typ": "JWT"}

DEFAULT_CLAIMS = {
    "aud": "kuzo", "iss": "standin", "sub": "user-1", "nick": "alice", "email": "alice@example.org",
    "organizations": [], "grant": "user",
}

# Claim order as the tokens carry them; "iat" and "exp" are whole seconds since the epoch.
ORDER = {
    "access": ["iat", "exp", "aud", "iss", "sub", "nick", "email", "organizations", "grant"],
    "refresh": ["iat", "exp", "aud", "iss", "sub", "grant", "nick", "jti"],
}


def _part(raw, pad):
    text = base64.urlsafe_b64encode(raw).decode()
    return text if pad else text.rstrip("=")


def _compact(value):
    return json.dumps(value, separators=(",", ":")).encode()


def claims_of(kind, exp_in=3600, exp=None, **claims):
    if kind not in ORDER:
        raise ValueError(f"unknown token kind {kind!r}")
    now = int(time.time())
    values = dict(DEFAULT_CLAIMS, iat=now, exp=int(exp) if exp is not None else now + int(exp_in),
                  jti=uuid.uuid4().hex)
    values.update(claims)
    ordered = {name: values[name] for name in ORDER[kind]}
    ordered.update({name: value for name, value in claims.items() if name not in ordered})
    return ordered


def mint(kind, exp_in=3600, exp=None, pad=False, **claims):
    return ".".join([_part(_compact(HEADER), pad), _part(_compact(claims_of(kind, exp_in, exp, **claims)), pad),
                     _part(b"unsigned", pad)])


def decode(token):
    """The claims of a token, or None when its payload is not base64url JSON of an object."""
    parts = token.split(".")
    if len(parts) != 3:
        return None
    payload = parts[1]
    try:
        claims = json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))
    except ValueError:
        return None
    return claims if isinstance(claims, dict) else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=sorted(ORDER))
    when = parser.add_mutually_exclusive_group()
    when.add_argument("--exp-in", type=int, default=3600, help="seconds from now until expiry")
    when.add_argument("--exp", type=int, help="expiry, seconds since the epoch")
    parser.add_argument("--nick", help="the account's nickname")
    parser.add_argument("--pad", action="store_true", help="keep the base64 padding")
    args = parser.parse_args()
    claims = {"nick": args.nick} if args.nick is not None else {}
    print(mint(args.kind, exp_in=args.exp_in, exp=args.exp, pad=args.pad, **claims))


if __name__ == "__main__":
    main()
