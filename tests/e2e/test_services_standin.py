"""What later tests rely on from the accounts and build services stand-in."""
import http.client
import json
import ssl
import stat
import subprocess
import sys
import urllib.request
from pathlib import Path

import pytest

from conftest import STANDINS

sys.path.insert(0, str(STANDINS))
import jwt_mint  # noqa: E402
import make_test_certs  # noqa: E402

ACCOUNTS = "/api/accounts"
POINT = ACCOUNTS + "/v1/auth/token-exchange-point"


def call(root, method, path, body=None, headers=None, context=None):
    """(status, reason, headers, parsed or raw body); never through a proxy."""
    data = None if body is None else (body if isinstance(body, bytes) else json.dumps(body).encode())
    request = urllib.request.Request(root + path, data=data, method=method, headers=headers or {})
    if data is not None:
        request.add_header("Content-Type", "application/json")
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}),
                                         urllib.request.HTTPSHandler(context=context))
    try:
        with opener.open(request, timeout=30) as answer:
            status, reason, got, raw = answer.status, answer.reason, answer.headers, answer.read()
    except urllib.error.HTTPError as error:
        status, reason, got, raw = error.code, error.reason, error.headers, error.read()
    try:
        parsed = json.loads(raw)
    except ValueError:
        parsed = raw.decode()
    return status, reason, got, parsed


def bearer(token):
    return {"Authorization": "Bearer " + token}


def open_point(services):
    status, _, headers, point = call(services.root, "POST", POINT, {"code": "12345", "machine": "m"})
    assert status == 200 and headers["Content-Type"] == "application/json; charset=utf-8"
    return point


def poll(services, point):
    return call(services.root, "GET", POINT + "/" + point["UUID"])


def test_pairing_answers_pending_polls_without_tokens(services):
    services.scenario(pairing={"pending_polls": 2})
    point = open_point(services)
    assert point["authorizeUrl"] == services.root + "/authorize/" + point["UUID"]
    assert point["queryUrl"] == services.root + POINT + "/" + point["UUID"]
    answers = [poll(services, point)[3] for _ in range(4)]
    assert [("AccessToken" in a, "RefreshToken" in a) for a in answers] == [(False, False), (False, False),
                                                                           (True, True), (True, True)]
    assert answers[0] == {"Code": "12345", "Machine": "m", "SourceIp": "127.0.0.1", "UUID": point["UUID"]}
    assert answers[2]["AccessToken"] == answers[3]["AccessToken"]
    claims = jwt_mint.decode(answers[2]["AccessToken"])
    assert sorted(claims) == sorted(jwt_mint.ORDER["access"]) and claims["nick"] == "alice"


def test_pairing_by_browser_expiry_and_access_token_only(services):
    services.scenario(pairing={"wait_for_browser": True, "expire_after_polls": 3, "access_token_only": True})
    waiting, authorised = open_point(services), open_point(services)
    assert "AccessToken" not in poll(services, authorised)[3]
    assert call(services.root, "POST", "/authorize/" + authorised["UUID"])[0] == 200
    tokens = poll(services, authorised)[3]
    assert "AccessToken" in tokens and "RefreshToken" not in tokens
    assert [poll(services, waiting)[:2] for _ in range(4)] == [(200, "OK"), (200, "OK"), (410, "Gone"),
                                                               (410, "Gone")]
    assert call(services.root, "GET", POINT + "/unknown")[0] == 404
    assert call(services.root, "POST", POINT, {"code": 1, "machine": "m"})[:2] == (400, "Bad Request")


def test_renewal_needs_a_live_refresh_token(services):
    refresh = {"refresh": "Bearer " + jwt_mint.mint("refresh"), "accesstoken": "Bearer "}
    status, _, _, answer = call(services.root, "GET", ACCOUNTS + "/v1/auth/refresh", headers=refresh)
    assert status == 200 and jwt_mint.decode(answer["accessToken"])["sub"] == "user-1"
    expired = {"refresh": "Bearer " + jwt_mint.mint("refresh", exp_in=-1)}
    assert call(services.root, "GET", ACCOUNTS + "/v1/auth/refresh", headers=expired)[:2] == (401, "Unauthorized")

    new = ACCOUNTS + "/v1/me/refresh-tokens/new?label=kuzo%3A%3Aaccounts%20refresh&validityInDays=180"
    status, _, _, answer = call(services.root, "GET", new, headers=bearer(jwt_mint.mint("access")))
    claims = jwt_mint.decode(answer["refreshToken"])
    assert status == 200 and 179 * 86400 < claims["exp"] - claims["iat"] <= 180 * 86400
    logged = services.requests("GET", ACCOUNTS + "/v1/me/refresh-tokens/new")[-1]
    assert logged["target"] == new
    assert logged["query"] == [["label", "kuzo::accounts refresh"], ["validityInDays", "180"]]
    assert logged["status"] == 200


@pytest.mark.parametrize("authorization", [None, "Bearer ", "Bearer", "Bearer not.a.jwt", "Basic x"])
def test_bearer_is_checked_unless_turned_off(services, authorization):
    headers = {} if authorization is None else {"Authorization": authorization}
    status, reason, _, answer = call(services.root, "GET", ACCOUNTS + "/v1/vaults", headers=headers)
    assert (status, reason) == (401, "Unauthorized") and "error" in answer
    services.scenario(require_bearer=False, vaults=[{"vaultId": "v"}])
    assert call(services.root, "GET", ACCOUNTS + "/v1/vaults", headers=headers)[3] == [{"vaultId": "v"}]


def test_overrides_answer_in_place_of_the_route(services):
    services.scenario(overrides=[
        {"method": "GET", "path": ACCOUNTS + "/v1/vaults", "times": 1, "status": 503, "reason": "Busy",
         "headers": [["Content-Type", "text/html"]], "body": "<p>later</p>"},
        {"path": ACCOUNTS + "/v1/me", "close": True},
    ], vaults=[{"vaultId": "v"}])
    token = bearer(jwt_mint.mint("access"))
    status, reason, headers, body = call(services.root, "GET", ACCOUNTS + "/v1/vaults", headers=token)
    assert (status, reason, headers["Content-Type"], body) == (503, "Busy", "text/html", "<p>later</p>")
    assert call(services.root, "GET", ACCOUNTS + "/v1/vaults", headers=token)[3] == [{"vaultId": "v"}]
    with pytest.raises((http.client.RemoteDisconnected, ConnectionError, urllib.error.URLError)):
        call(services.root, "GET", ACCOUNTS + "/v1/me", headers=token)
    assert [r["status"] for r in services.requests(path=ACCOUNTS + "/v1/vaults")] == [503, 200]


def test_build_nodes(services, isolated):
    assert isolated.env["KUZO_ENDPOINT"] == services.root
    keys = isolated.root / "node" / "authorized_keys"
    services.scenario(build={"authorized_keys": str(keys)})
    token = bearer(jwt_mint.mint("access"))
    request = {"ssh_public_key": "ssh-rsa AAAA one", "environment_name": "linux", "environment_zip_hash": "h",
               "environment_zip": "z", "job_size": "1"}
    keys.parent.mkdir()
    first = call(services.root, "POST", "/api/build/build_environment/start", request, token)[3]
    second = call(services.root, "POST", "/api/build/build_environment/start",
                  dict(request, ssh_public_key="ssh-rsa BBBB two\n"), token)[3]
    assert first == {"address": "127.0.0.1", "port": 22, "storage_server": services.root + "/storage",
                     "machine_id": "machine-1"}
    assert second["machine_id"] == "machine-2"
    assert keys.read_text() == "ssh-rsa AAAA one\nssh-rsa BBBB two\n"
    assert stat.S_IMODE(keys.stat().st_mode) == 0o600
    assert call(services.root, "POST", "/api/build/build_environment/start", {"job_size": "1"}, token)[0] == 400

    alive = call(services.root, "POST", "/api/build/machine/keepalive/machine-1", b"", token)
    assert alive[0] == 200 and alive[3] == {"data": "alive"}
    assert call(services.root, "POST", "/api/build/machine/keepalive/machine-7", b"", token)[0] == 404
    assert call(services.root, "GET", "/api/build/nothing/here", headers=token)[:2] == (404, "Not Found")


def test_the_log_keeps_headers_and_body_as_received(services):
    call(services.root, "POST", POINT, {"code": "1", "machine": "m"}, {"X-Empty": ""})
    record = services.requests("POST", POINT)[0]
    assert ["X-Empty", ""] in record["headers"]
    assert json.loads(record["body"]) == {"code": "1", "machine": "m"}
    assert record["status"] == 200 and record["target"] == POINT


def test_https_with_the_test_authority(isolated, standin, tmp_path):
    ca, cert, key = make_test_certs.make(tmp_path)
    state = tmp_path / "state"
    service = standin("services.py", "--state", state, "--cert", cert, "--key", key)
    root = f"https://127.0.0.1:{service.port}"
    point = call(root, "POST", POINT, {"code": "1", "machine": "m"},
                 context=ssl.create_default_context(cafile=str(ca)))[3]
    assert point["authorizeUrl"].startswith(root + "/authorize/")
    with pytest.raises(urllib.error.URLError):
        call(root, "POST", POINT, {"code": "1", "machine": "m"}, context=ssl.create_default_context())


def test_minted_tokens():
    script = str(STANDINS / "jwt_mint.py")
    token = subprocess.run([script, "access", "--exp-in", "60", "--nick", "bob"], capture_output=True, text=True,
                           check=True).stdout.strip()
    assert len(token.split(".")) == 3 and "=" not in token
    claims = jwt_mint.decode(token)
    assert list(claims) == jwt_mint.ORDER["access"] and claims["nick"] == "bob"
    assert claims["exp"] - claims["iat"] == 60
    refresh = subprocess.run([script, "refresh", "--exp", "1000", "--pad"], capture_output=True, text=True,
                             check=True).stdout.strip()
    assert list(jwt_mint.decode(refresh)) == jwt_mint.ORDER["refresh"] and jwt_mint.decode(refresh)["exp"] == 1000
    assert refresh.split(".")[0].endswith("=")
