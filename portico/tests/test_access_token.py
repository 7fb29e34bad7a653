"""A gateway launched the way the host launches it: the access token on
standard input (read once, then closed) and its state (gateway.json,
plugins.json) in --state_dir."""
import json
import os

import httpx
import pytest

from conftest import Gateway, copy_gateway, make_ext

TOKEN = "0123456789abcdef" * 4
FRONT_END = "http://127.0.0.1:5173"

PEEK = """
import os

TOKEN = "%s"

class Peek:
    @classmethod
    def INPUT_TYPES(cls):
        return {}

    def run(self, temp_dir=None):
        token = TOKEN.encode()
        seen = {}
        for name in ("environ", "cmdline"):
            with open("/proc/self/" + name, "rb") as f:
                seen[name] = token in f.read()
        seen["stdin"] = os.read(0, 100).decode()
        seen["os.environ"] = any(TOKEN in v for v in os.environ.values())
        return {"seen": seen, "temp_dir": temp_dir}
""" % TOKEN


@pytest.fixture(scope="module")
def launched(tmp_path_factory):
    base = tmp_path_factory.mktemp("tok")
    scripts = copy_gateway(base / "Scripts")
    root = base / "python"
    make_ext(root, "peek", PEEK)
    with open(root / "gateway.json", "w", encoding="utf-8") as f:
        json.dump({"temp_dir": "/state/temp", "allowed_origins": [FRONT_END]}, f)
    gw = Gateway(scripts, root, extra_args=["--state_dir", str(root)], token=TOKEN)
    gw.root = root
    yield gw
    gw.stop()


def _auth(value):
    return {"Authorization": value} if value is not None else {}


@pytest.mark.parametrize("method,path", [
    ("GET", "/task_status"), ("GET", "/plugins?force=true"), ("POST", "/execute"), ("POST", "/cancel"),
])
def test_every_route_needs_the_token(launched, method, path):
    for label, header in [("none", None), ("wrong", "Bearer " + "f" * 64), ("short", "Bearer 0123"),
                          ("scheme", "Basic " + TOKEN), ("bare", TOKEN)]:
        r = httpx.request(method, launched.url + path, headers=_auth(header), json={})
        assert r.status_code == 401, (label, r.text)
        assert r.json() == {"detail": "Unauthorized"}
    r = httpx.request(method, launched.url + path, headers=_auth("Bearer " + TOKEN),
                      json={"plugin_id": "nothing"}, timeout=30)
    assert r.status_code == 200, r.text


def test_a_page_cannot_force_a_reload_with_a_simple_request(launched):
    # What a foreign page can make a browser send: no Origin on a GET, no token.
    r = httpx.get(launched.url + "/plugins?force=true")
    assert r.status_code == 401
    assert "!!! 加载插件" not in open(launched.stdout_path, encoding="utf-8").read()


def test_preflight_of_the_front_end_passes_without_the_token(launched):
    r = httpx.options(launched.url + "/execute", headers={
        "Origin": FRONT_END, "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers": "authorization,content-type"})
    assert r.status_code == 200
    assert r.headers["access-control-allow-origin"] == FRONT_END


@pytest.mark.parametrize("path", ["/docs", "/redoc", "/openapi.json"])
def test_no_generated_documentation(launched, path):
    assert httpx.get(launched.url + path, headers=_auth("Bearer " + TOKEN)).status_code == 404


def test_state_lives_in_the_state_dir_and_nodes_do_not_see_the_token(launched):
    auth = _auth("Bearer " + TOKEN)
    listing = httpx.get(launched.url + "/plugins", headers=auth, timeout=30).json()
    assert "peek" in listing["plugins"]
    assert (launched.root / "plugins.json").exists()
    assert not os.path.exists(os.path.join(launched.scripts, "plugins.json"))
    out = open(launched.stdout_path, encoding="utf-8").read()
    assert f"已加载动态配置: {launched.root / 'gateway.json'}" in out
    r = httpx.post(launched.url + "/execute", headers=auth, timeout=30,
                   json={"plugin_id": "peek", "inputs": {}}).json()
    # Nowhere a node can look: the process environment as the kernel keeps
    # it, the command line, standard input, os.environ.
    assert r["data"]["result"] == {"seen": {"environ": False, "cmdline": False, "stdin": "", "os.environ": False},
                                   "temp_dir": "/state/temp"}
