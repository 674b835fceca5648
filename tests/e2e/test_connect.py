"""`kuzo connect` against the services stand-in: pairing, renewal, the vault and its pass phrase, clean-up,
service errors and proxies."""
import http.client
import json
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import termios
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

import pytest

from conftest import BUILD_DIR, KUZO, STANDINS

sys.path.insert(0, str(STANDINS))
import jwt_mint  # noqa: E402
import make_test_certs  # noqa: E402

VAULT_MINT = BUILD_DIR / "tests" / "standins" / "vault_mint"
ACCOUNTS = "/api/accounts"
WRONG = "Wrong passphrase: DataDecryptor: cannot decrypt message with this passphrase"
SECRETS = (".access_token", ".refresh_token", ".access_key", ".vault")


def mint_vault(passphrase, plain="[]"):
    """A private vault for the pass phrase, made by Crypto++ directly (never by kuzo)."""
    if not VAULT_MINT.exists():
        pytest.skip(f"{VAULT_MINT} is not built yet")
    minted = json.loads(subprocess.run([str(VAULT_MINT), "mint"], input=passphrase + "\n" + plain, check=True,
                                       capture_output=True, text=True).stdout)
    served = {"vaultId": "v1", "vaultName": "mine", "vaultType": "private", "vaultData": minted["vaultData"],
              "accessKeyId": "k1", "accessGrants": "", "accessKeyData": minted["accessKeyData"],
              "vaultETag": "e1"}
    return served, minted["dataKey"]


@pytest.fixture
def vault(services):
    served, data_key = mint_vault("good", '[{"endpoint":"https://git.example","pass":"t","type":0,"user":"u"}]')
    services.scenario(vaults=[served])
    return served, data_key


def tokens(access_in=3600, refresh_in=3600):
    return jwt_mint.mint("access", exp_in=access_in), jwt_mint.mint("refresh", exp_in=refresh_in)


def store_tokens(isolated, access, refresh):
    (isolated.toolhome / ".access_token").write_text(access)
    (isolated.toolhome / ".refresh_token").write_text(refresh)


def header(record, name):
    return next((value for key, value in record["headers"] if key.lower() == name.lower()), None)


def test_first_connection_pairs_and_stores_owner_only_secrets(isolated, run_kuzo, services, vault):
    served, data_key = vault
    old_mask = os.umask(0o022)
    try:
        result = run_kuzo("connect", stdin="bad\ngood\n")
    finally:
        os.umask(old_mask)
    assert result.returncode == 0, result.stdout + result.stderr
    out = result.stdout
    point = services.requests("POST", ACCOUNTS + "/v1/auth/token-exchange-point")
    assert len(point) == 1
    assert re.search(re.escape(services.root) + r"/authorize/[0-9a-f-]{36}", out)
    assert re.search(r"Pairing code : \d{5}\n", out)
    assert out.count(WRONG) == 1
    for name in SECRETS:
        assert oct((isolated.toolhome / name).stat().st_mode & 0o777) == "0o600", name
    assert (isolated.toolhome / ".vault").read_bytes() == served["vaultData"].encode()
    assert (isolated.toolhome / ".access_key").read_text() == data_key
    for secret in (data_key, "good", (isolated.toolhome / ".access_token").read_text()):
        assert secret not in out


def test_verbose_output_carries_no_secret(isolated, run_kuzo, services, vault):
    _, data_key = vault
    access, refresh = tokens(access_in=-5)
    store_tokens(isolated, access, refresh)
    result = run_kuzo("-v", "connect", env={"KUZO_VAULT_PASSPHRASE": "good"})
    assert result.returncode == 0, result.stdout
    renewed = header(services.requests("GET", ACCOUNTS + "/v1/vaults")[0], "Authorization")
    for secret in (access, refresh, renewed[len("Bearer "):], data_key, "good", "Authorization"):
        assert secret not in result.stdout + result.stderr


def test_an_expired_access_token_is_renewed_once_and_used(isolated, run_kuzo, services, vault):
    access, refresh = tokens(access_in=-5)
    env = {"KUZO_ACCESS_TOKEN": access, "KUZO_REFRESH_TOKEN": refresh, "KUZO_VAULT_PASSPHRASE": "good"}
    result = run_kuzo("connect", env=env)
    assert result.returncode == 0, result.stdout
    records = services.requests()
    renewals = [r for r in records if r["path"] == ACCOUNTS + "/v1/auth/refresh"]
    assert len(renewals) == 1 and renewals[0]["method"] == "GET"
    assert header(renewals[0], "refresh") == "Bearer " + refresh
    assert header(renewals[0], "accesstoken") == "Bearer " + access
    vaults = [r for r in records if r["path"] == ACCOUNTS + "/v1/vaults"]
    assert records.index(renewals[0]) < records.index(vaults[0])
    new = header(vaults[0], "Authorization")[len("Bearer "):]
    assert new != access and jwt_mint.decode(new)["exp"] > time.time()

    access, refresh = tokens()
    services.state.joinpath("requests.jsonl").unlink()
    env.update(KUZO_ACCESS_TOKEN=access, KUZO_REFRESH_TOKEN=refresh)
    assert run_kuzo("connect", env=env).returncode == 0
    assert services.requests(path=ACCOUNTS + "/v1/auth/refresh") == []
    assert header(services.requests(path=ACCOUNTS + "/v1/vaults")[0], "Authorization") == "Bearer " + access


def test_a_vault_the_service_no_longer_holds_leaves_an_empty_vault_file(isolated, run_kuzo, services, vault):
    access, refresh = tokens()
    store_tokens(isolated, access, refresh)
    assert run_kuzo("connect", env={"KUZO_VAULT_PASSPHRASE": "good"}).returncode == 0
    assert (isolated.toolhome / ".vault").stat().st_size > 0

    services.scenario(vaults=[])
    result = run_kuzo("connect")
    assert result.returncode == 0, result.stdout + result.stderr
    assert "No private vault is set up for this account." in result.stdout
    assert (isolated.toolhome / ".vault").read_bytes() == b""
    assert oct((isolated.toolhome / ".vault").stat().st_mode & 0o777) == "0o600"


def test_the_pass_phrase_cannot_be_waited_for_or_guessed(isolated, run_kuzo, services, vault):
    store_tokens(isolated, *tokens())
    if not KUZO.exists():
        pytest.skip(f"{KUZO} is not built yet")
    result = subprocess.run(["timeout", "30", str(KUZO), "--dont-upgrade", "connect"], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, env=isolated.env, cwd=isolated.root)
    assert result.returncode == 1, result.stdout  # not 124: the prompt gave up
    assert "No vault passphrase given: standard input is closed." in result.stdout

    result = run_kuzo("connect", env={"KUZO_VAULT_PASSPHRASE": "wrong"})
    assert result.returncode == 1
    assert WRONG in result.stdout
    assert "The environment provided passphrase cannot decrypt the current vault" in result.stdout
    assert not (isolated.toolhome / ".access_key").exists()
    assert not (isolated.toolhome / ".vault").exists()


def test_a_refused_renewal_is_a_service_error(isolated, run_kuzo, services, vault):
    store_tokens(isolated, *tokens(access_in=-5))
    services.scenario(overrides=[{"path": ACCOUNTS + "/v1/auth/refresh", "status": 401, "reason": "Unauthorized",
                                  "body": {"error": "refused"}}])
    result = run_kuzo("connect", env={"KUZO_VAULT_PASSPHRASE": "good"})
    assert result.returncode == 1
    expected = f"api error against : {services.root}{ACCOUNTS} - error calling getRefresh: Unauthorized"
    assert expected in result.stdout
    assert "refused" not in result.stdout  # the body is for -v only

    verbose = run_kuzo("-v", "connect", env={"KUZO_VAULT_PASSPHRASE": "good"})
    assert verbose.stdout.count(expected) == 2 and '{"error": "refused"}' in verbose.stdout


def test_a_program_copied_alone_signs_in_through_the_module_it_carries(isolated, services, vault):
    # The REST client comes with the module inside the program, loaded from memory: nothing of it lies beside the
    # program or in the tool home, and the module reports through the program's own log streams and verbosity.
    if not KUZO.exists():
        pytest.skip(f"{KUZO} is not built yet")
    alone = isolated.root / "alone"
    alone.mkdir()
    shutil.copy2(KUZO, alone / "kuzo")
    store_tokens(isolated, *tokens(access_in=-5))
    services.scenario(overrides=[{"path": ACCOUNTS + "/v1/auth/refresh", "status": 401, "reason": "Unauthorized",
                                  "body": {"error": "refused"}}])
    result = subprocess.run([str(alone / "kuzo"), "--dont-upgrade", "-v", "connect"], capture_output=True, text=True,
                            env=isolated.merged_env({"LD_DEBUG": "files", "KUZO_VAULT_PASSPHRASE": "good"}),
                            cwd=isolated.root, stdin=subprocess.DEVNULL, timeout=120)
    assert result.returncode == 1
    expected = f"api error against : {services.root}{ACCOUNTS} - error calling getRefresh: Unauthorized"
    assert result.stdout.count(expected) == 2 and '{"error": "refused"}' in result.stdout, result.stdout
    rest = [line for line in result.stderr.splitlines() if "file=libcpprest" in line and "needed by" in line]
    assert rest and all("needed by /proc/self/fd/" in line for line in rest), rest or result.stderr[-3000:]
    assert os.listdir(alone) == ["kuzo"]
    assert not (isolated.toolhome / ".modules").exists()


def test_clean_forgets_the_connection_and_pairs_again(isolated, run_kuzo, services, vault):
    env = {"KUZO_VAULT_PASSPHRASE": "good"}
    assert run_kuzo("connect", env=env).returncode == 0
    (isolated.toolhome / ".ssh").mkdir()
    (isolated.toolhome / ".ssh" / "id_rsa").write_text("key")
    result = run_kuzo("connect", "--clean", env=env)
    assert result.returncode == 0, result.stdout
    assert len(services.requests("POST", ACCOUNTS + "/v1/auth/token-exchange-point")) == 2
    assert not (isolated.toolhome / ".ssh").exists()
    for name in SECRETS:
        assert (isolated.toolhome / name).exists()


def test_clean_with_an_empty_tool_home_variable_keeps_the_working_directory(isolated, run_kuzo, services, vault):
    work = isolated.root / "work"
    (work / ".ssh").mkdir(parents=True)
    (work / ".ssh" / "keep").write_text("mine")
    result = run_kuzo("connect", "--clean", cwd=work, env={"KUZO_HOME_DIR": "", "KUZO_VAULT_PASSPHRASE": "good"})
    assert result.returncode == 0, result.stdout
    assert (work / ".ssh" / "keep").read_text() == "mine"
    assert (isolated.home / ".kuzo" / ".access_token").exists()


class RecordingProxy:
    """A loopback HTTP proxy that forwards absolute-form requests and records their targets."""

    def __init__(self):
        self.targets = []
        proxy = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def forward(self):
                proxy.targets.append(self.path)
                parts = urlsplit(self.path)
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                headers = {k: v for k, v in self.headers.items() if k.lower() not in ("proxy-connection", "host")}
                upstream = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
                upstream.request(self.command, parts.path + (f"?{parts.query}" if parts.query else ""), body, headers)
                answer = upstream.getresponse()
                data = answer.read()
                self.send_response(answer.status, answer.reason)
                for key, value in answer.getheaders():
                    if key.lower() not in ("content-length", "transfer-encoding", "connection"):
                        self.send_header(key, value)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                upstream.close()

            do_GET = do_POST = forward

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def proxy():
    started = RecordingProxy()
    yield started
    started.close()


def test_proxy_variables_are_honoured_and_an_empty_one_switches_the_proxy_off(isolated, run_kuzo, services, vault,
                                                                            proxy):
    env = {"http_proxy": proxy.url, "KUZO_VAULT_PASSPHRASE": "good"}
    result = run_kuzo("connect", env=env)
    assert result.returncode == 0, result.stdout
    assert services.root + ACCOUNTS + "/v1/auth/token-exchange-point" in proxy.targets
    assert services.root + ACCOUNTS + "/v1/vaults" in proxy.targets

    seen = len(proxy.targets)
    result = run_kuzo("connect", "--clean", env=dict(env, HTTPS_PROXY=""))
    assert result.returncode == 0, result.stdout
    assert len(proxy.targets) == seen
    assert len(services.requests("POST", ACCOUNTS + "/v1/auth/token-exchange-point")) == 2


def test_https_answers_are_trusted_only_through_the_known_authorities(isolated, run_kuzo, standin, tmp_path):
    ca, cert, key = make_test_certs.make(tmp_path / "certs")
    state = tmp_path / "state"
    state.mkdir()
    served, _ = mint_vault("good")
    (state / "scenario.json").write_text(json.dumps({"vaults": [served]}))
    service = standin("services.py", "--state", state, "--cert", cert, "--key", key)
    env = {"KUZO_ENDPOINT": f"https://127.0.0.1:{service.port}", "KUZO_VAULT_PASSPHRASE": "good"}
    assert run_kuzo("connect", env=dict(env, SSL_CERT_FILE=ca)).returncode == 0
    assert (isolated.toolhome / ".vault").read_text() == served["vaultData"]

    refused = run_kuzo("connect", "--clean", env=env)
    assert refused.returncode == 1
    assert not (isolated.toolhome / ".access_token").exists()


class PromptOnTerminal:
    """kuzo connect with a terminal as standard input, waiting at the pass phrase prompt."""

    def __init__(self, isolated):
        if not KUZO.exists():
            pytest.skip(f"{KUZO} is not built yet")
        self.master, self.terminal = pty.openpty()
        self.process = subprocess.Popen([str(KUZO), "--dont-upgrade", "connect"], stdin=self.terminal,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=isolated.env,
                                        cwd=isolated.root, start_new_session=True)
        self.output = b""
        deadline = time.monotonic() + 60
        while b"vault passphrase : " not in self.output:
            assert time.monotonic() < deadline and self.process.poll() is None, self.output
            if select.select([self.process.stdout], [], [], 1)[0]:
                self.output += os.read(self.process.stdout.fileno(), 4096)
        # The prompt is written before the echo is switched off: give it a moment.
        deadline = time.monotonic() + 10
        while self.echo() and time.monotonic() < deadline:
            time.sleep(0.05)

    def echo(self):
        return bool(termios.tcgetattr(self.terminal)[3] & termios.ECHO)

    def finish(self):
        rest, _ = self.process.communicate(timeout=60)
        self.output += rest
        return self.process.returncode

    def echoed(self):
        """What the terminal showed back of the typing."""
        shown = b""
        while select.select([self.master], [], [], 0.2)[0]:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        return shown

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.terminal)


@pytest.fixture
def prompt(isolated, services, vault):
    store_tokens(isolated, *tokens())
    at_prompt = PromptOnTerminal(isolated)
    yield at_prompt
    at_prompt.close()


def test_the_typed_pass_phrase_is_not_shown(prompt, isolated):
    assert not prompt.echo()
    os.write(prompt.master, b"good\n")
    assert prompt.finish() == 0, prompt.output
    assert b"good" not in prompt.echoed() + prompt.output
    assert prompt.echo()
    assert (isolated.toolhome / ".access_key").exists()


def test_an_interrupt_at_the_prompt_gives_the_echo_back(prompt, isolated):
    assert not prompt.echo()
    prompt.process.send_signal(signal.SIGINT)
    assert prompt.finish() == 130, prompt.output
    assert b"Aborted by user" in prompt.output
    assert prompt.echo()
    assert not (isolated.toolhome / ".access_key").exists()
