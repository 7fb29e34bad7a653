"""The four HTTP routes, in process, with the exact bytes they answer."""
import json
import os
import sys

import pytest

from conftest import make_ext

ECHO = """
class Echo:
    NAME = "回声"
    AUTHOR = "fennlow"
    VERSION = "2.0.0"
    calls = 0

    @classmethod
    def INPUT_TYPES(cls):
        return {"required": {"text": "STRING"}}

    def __init__(self):
        self.count = 0

    def run(self, text, plugin_path):
        self.count += 1
        return {"text": text, "count": self.count, "plugin_path": plugin_path}

    def execute(self, text):
        raise AssertionError("run is preferred over execute")
"""

FAULTS = """
import sys

class Faulty:
    @staticmethod
    def INPUT_TYPES():
        return {}

    def execute(self, mode):
        if mode == "raise":
            raise ValueError("node says no")
        if mode == "exit":
            sys.exit(3)
        if mode == "interrupt":
            raise KeyboardInterrupt()
        if mode == "object":
            return object()
        if mode == "nan":
            return float("nan")
        return mode
"""

FRAGILE = """
import os
class Fragile:
    @staticmethod
    def INPUT_TYPES():
        return {}
    def __init__(self):
        flag = os.path.join(os.path.dirname(__file__), "ready")
        if not os.path.exists(flag):
            raise RuntimeError("not ready yet")
    def run(self):
        return "constructed"
"""


def post_execute(client, body):
    raw = body if isinstance(body, (bytes, str)) else json.dumps(body)
    return client.post("/execute", content=raw)


def test_task_status_shape(client):
    r = client.get("/task_status")
    assert r.status_code == 200
    assert r.content == b'{"active_tasks":0}'


def test_plugins_falls_back_when_nothing_was_cached(client, portico, user_root):
    # No Extensions folder: nothing is loaded and no plugins.json written.
    os.rmdir(user_root / "fennlow_nodes")
    r = client.get("/plugins")
    version = ".".join(map(str, sys.version_info[:3]))
    assert r.content == ('{"plugins":{},"errors":{},"python_version":"%s"}' % version).encode()


def test_plugins_answers_the_cache(client, portico, user_root):
    make_ext(user_root, "echo", ECHO, index={"description": "说明"})
    body = client.get("/plugins").json()
    with open(os.path.join(os.path.dirname(portico.__file__), "plugins.json"), encoding="utf-8") as f:
        assert body == json.load(f)
    assert list(body) == ["plugins", "errors", "python_version", "updated_at"]
    assert body["plugins"]["echo"]["name"] == "回声"
    assert body["plugins"]["echo"]["description"] == "说明"


@pytest.mark.parametrize("body, expected", [
    ({"plugin_id": "nope"}, b'{"status":"success","data":{"success":0,"message":"Plugin nope not found"}}'),
    ({"inputs": {}}, b'{"status":"success","data":{"success":0,"message":"Plugin None not found"}}'),
])
def test_execute_unknown_plugin(client, user_root, body, expected):
    make_ext(user_root, "echo", ECHO)
    assert post_execute(client, body).content == expected


def test_execute_runs_node_and_keeps_its_instance(client, user_root):
    make_ext(user_root, "echo", ECHO)
    expected_path = os.path.join(str(user_root), "fennlow_nodes", "echo")
    for count in (1, 2):
        r = post_execute(client, {"plugin_id": "echo", "inputs": {"text": "hé"}})
        assert r.status_code == 200
        assert r.content == json.dumps(
            {"status": "success",
             "data": {"success": 1,
                      "result": {"text": "hé", "count": count, "plugin_path": expected_path},
                      "message": ""}},
            ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def test_execute_with_omitted_inputs_uses_defaults(client, user_root):
    make_ext(user_root, "dflt", """
        class D:
            INPUT_TYPES = staticmethod(lambda: {})
            def run(self, x=7):
                return x
    """)
    assert post_execute(client, {"plugin_id": "dflt"}).json()["data"]["result"] == 7


@pytest.mark.parametrize("mode, message", [
    ("raise", "node says no"),
    ("interrupt", ""),
    ("object", None),     # a result JSON cannot carry
    ("nan", None),
])
def test_execute_failures_are_values(client, user_root, mode, message):
    make_ext(user_root, "faults", FAULTS)
    r = post_execute(client, {"plugin_id": "faults", "inputs": {"mode": mode}})
    assert r.status_code == 200
    body = r.json()
    assert body["status"] == "success"
    data = body["data"]
    assert list(data) == ["success", "message", "traceback"]
    assert data["success"] == 0
    if message is not None:
        assert data["message"] == message
    assert 'File "portico.py"' in data["traceback"]
    assert client.get("/task_status").json() == {"active_tasks": 0}


def test_node_raising_names_its_own_file_in_the_traceback(client, user_root):
    path = make_ext(user_root, "faults", FAULTS)
    data = post_execute(client, {"plugin_id": "faults", "inputs": {"mode": "raise"}}).json()["data"]
    assert str(path / "main.py") in data["traceback"]
    assert data["traceback"].rstrip().endswith("ValueError: node says no")


def test_node_calling_exit_reads_as_cancelled(client, user_root):
    make_ext(user_root, "faults", FAULTS)
    r = post_execute(client, {"plugin_id": "faults", "inputs": {"mode": "exit"}})
    assert r.content == b'{"status":"success","data":{"success":0,"message":"Task cancelled by user"}}'
    # The service is still there.
    assert post_execute(client, {"plugin_id": "faults", "inputs": {"mode": "ok"}}).json()["data"]["result"] == "ok"


@pytest.mark.parametrize("raw", [b"not json", b"", b"[1, 2]"])
def test_execute_with_unreadable_body(client, user_root, raw):
    make_ext(user_root, "echo", ECHO)
    data = post_execute(client, raw).json()["data"]
    assert data["success"] == 0 and data["message"] and "Traceback" in data["traceback"]
    assert client.get("/task_status").json() == {"active_tasks": 0}


def test_constructor_failure_is_retried_next_time(client, user_root):
    path = make_ext(user_root, "fragile", FRAGILE)
    first = post_execute(client, {"plugin_id": "fragile"}).json()["data"]
    assert first["success"] == 0 and first["message"] == "not ready yet"
    (path / "ready").write_text("")
    second = post_execute(client, {"plugin_id": "fragile"}).json()["data"]
    assert second == {"success": 1, "result": "constructed", "message": ""}


def test_cancel_without_task(client):
    r = client.post("/cancel")
    assert r.content == b'{"status":"success","message":"No active task to cancel"}'


def test_cancel_of_a_vanished_thread_reports_the_failure(client, portico, monkeypatch):
    monkeypatch.setattr(portico, "current_executor_thread", 1)  # no such thread
    assert client.post("/cancel").content == \
        b'{"status":"error","message":"Failed to cancel: Invalid thread ID"}'


@pytest.mark.parametrize("failure", [OSError("disk gone"), SystemExit(1)], ids=repr)
def test_load_failure_of_listing_answers_500(client, portico, manager, monkeypatch, failure):
    # An exit in a route must not get past the application either.
    def broken(force=False):
        raise failure
    monkeypatch.setattr(manager, "load_plugins", broken)
    from fastapi.testclient import TestClient
    with TestClient(portico.app, base_url="http://127.0.0.1:8000", raise_server_exceptions=False) as c:
        assert c.get("/plugins").status_code == 500
        assert c.get("/task_status").json() == {"active_tasks": 0}
