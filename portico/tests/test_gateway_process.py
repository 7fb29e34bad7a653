"""The real gateway process: start-up, progress records, execution and
cancellation over HTTP, the parent watch, and who may call it."""
import concurrent.futures
import functools
import json
import os
import socket
import subprocess
import threading
import time

import httpx
import pytest

from conftest import PYTHON, Gateway, copy_gateway, make_ext

WORKER = """
import os, time, threading

class Worker:
    NAME = "工人"
    active = 0
    most = 0
    guard = threading.Lock()

    @classmethod
    def INPUT_TYPES(cls):
        return {"required": {"mode": "STRING"}}

    def run(self, mode, progress, temp_dir=None, marker=None, release=None):
        if marker:
            open(marker, "w").close()
        if mode == "progress":
            progress("开始", 0)
            progress("一半", 50.9)
            print("a plain line from the node", flush=True)
            progress("完成")
            return "done"
        if mode == "config":
            return temp_dir
        if mode == "spin":
            # Busy in Python code until cancelled (bounded so a failing test
            # cannot hang the run).
            end = time.monotonic() + 20
            while time.monotonic() < end:
                pass
            return "not cancelled"
        if mode == "sleep":
            # Blocked in native code most of the time.
            end = time.monotonic() + 20
            while time.monotonic() < end:
                time.sleep(0.5)
            return "not cancelled"
        if mode == "hold":
            end = time.monotonic() + 20
            while not os.path.exists(release) and time.monotonic() < end:
                time.sleep(0.01)
            return "released"
        if mode == "exclusive":
            with Worker.guard:
                Worker.active += 1
                Worker.most = max(Worker.most, Worker.active)
            time.sleep(0.3)
            with Worker.guard:
                Worker.active -= 1
            return Worker.most
        return mode
"""

FRONT_END = "http://127.0.0.1:5173"
CONFIGURED = "http://localhost:1420"


@pytest.fixture(scope="module")
def gateway(tmp_path_factory):
    base = tmp_path_factory.mktemp("gw")
    scripts = copy_gateway(base / "Scripts")
    root = base / "python"
    make_ext(root, "worker", WORKER)
    with open(os.path.join(scripts, "gateway.json"), "w", encoding="utf-8") as f:
        json.dump({"temp_dir": str(root / "temp"), "user_root": str(root),
                   "allowed_origins": [CONFIGURED]}, f, indent=2)
    gw = Gateway(scripts, root, parent_pid=os.getpid(), extra_args=["--allow_origin", FRONT_END])
    yield gw
    gw.stop()


@pytest.fixture()
def http(gateway):
    with httpx.Client(base_url=gateway.url, timeout=30) as c:
        yield c


def execute(http, mode, **extra):
    inputs = {"mode": mode, **extra}
    return http.post("/execute", json={"plugin_id": "worker", "inputs": inputs}).json()


def wait_for(predicate, limit=10.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return False


def test_started_within_the_host_limit(gateway):
    assert gateway.ready_after < 10.0
    with open(gateway.stdout_path, encoding="utf-8") as f:
        out = f.read()
    assert f"--- Python Gateway: 已加载动态配置: {os.path.join(gateway.scripts, 'gateway.json')} ---" in out


def test_progress_records_on_stderr(gateway, http):
    assert execute(http, "progress")["data"] == {"success": 1, "result": "done", "message": ""}
    path = os.path.join(str(gateway.proc.args[5]), "fennlow_nodes", "worker")
    lines = [l for l in gateway.stderr_text().splitlines() if l.startswith("__PY_EVENT__:")]
    assert lines[-3:] == [
        '__PY_EVENT__:{"event": "python-progress", "data": {"message": "%s", "value": %s, '
        '"plugin_path": %s}}' % (msg, value, json.dumps(path))
        for msg, value in (("开始", "0"), ("一半", "50"), ("完成", "null"))
    ]
    # What the node prints goes to standard output, not into the records.
    assert "a plain line from the node" not in gateway.stderr_text()


def test_configuration_reaches_nodes(gateway, http):
    assert execute(http, "config")["data"]["result"] == os.path.join(str(gateway.proc.args[5]), "temp")


@pytest.mark.parametrize("mode", ["spin", "sleep"])
def test_cancel_running_node(gateway, http, mode):
    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        pending = pool.submit(execute, http, mode)
        assert wait_for(lambda: http.get("/task_status").json() == {"active_tasks": 1})
        assert wait_for(lambda: _cancel(http))
        # The loop still serves while the node has not yet stopped.
        assert http.get("/task_status").status_code == 200
        answer = pending.result(timeout=20)
    assert answer == {"status": "success", "data": {"success": 0, "message": "Task cancelled by user"}}
    assert http.get("/task_status").json() == {"active_tasks": 0}
    assert http.post("/cancel").json() == {"status": "success", "message": "No active task to cancel"}
    # Later executions are not disturbed.
    assert execute(http, "plain")["data"]["result"] == "plain"
    assert gateway.proc.poll() is None


def _cancel(http):
    # The node's thread is recorded just after the execution is counted, so
    # retry until the signal is actually sent.
    answer = http.post("/cancel").json()
    if answer["message"] == "No active task to cancel":
        return False
    assert answer == {"status": "success", "message": "Cancellation signal sent"}
    return True


def test_nodes_run_one_at_a_time(gateway, http):
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        answers = list(pool.map(lambda _: execute(http, "exclusive"), range(3)))
    assert [a["data"]["result"] for a in answers] == [1, 1, 1]


def test_execution_waiting_for_the_node_lock_is_counted(gateway, http, tmp_path):
    release = tmp_path / "release"
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        first = pool.submit(execute, http, "hold", release=str(release))
        assert wait_for(lambda: http.get("/task_status").json()["active_tasks"] == 1)
        second = pool.submit(execute, http, "plain")
        assert wait_for(lambda: http.get("/task_status").json()["active_tasks"] == 2)
        assert not second.done()
        release.write_text("")
        assert first.result(timeout=20)["data"]["result"] == "released"
        assert second.result(timeout=20)["data"]["result"] == "plain"
    assert http.get("/task_status").json() == {"active_tasks": 0}


# --- who may call ----------------------------------------------------------

def _origin_cases(port):
    ok = (200, None)
    return [
        ("no origin", {}, ok),
        ("front end from the command line", {"Origin": FRONT_END}, ok),
        ("front end from gateway.json", {"Origin": CONFIGURED}, ok),
        ("foreign page", {"Origin": "https://evil.example"}, (403, "Origin not allowed")),
        ("opaque origin", {"Origin": "null"}, (403, "Origin not allowed")),
        ("look-alike port", {"Origin": "http://127.0.0.1:5174"}, (403, "Origin not allowed")),
        ("localhost name", {"Host": f"localhost:{port}"}, ok),
        ("rebound name", {"Host": f"evil.example:{port}"}, (403, "Host not allowed")),
        ("other port", {"Host": f"127.0.0.1:{port + 1}"}, (403, "Host not allowed")),
        ("no port", {"Host": "127.0.0.1"}, (403, "Host not allowed")),
    ]


def test_origin_and_host_rules(gateway, http):
    for label, headers, (status, detail) in _origin_cases(gateway.port):
        r = http.get("/task_status", headers=headers)
        assert r.status_code == status, label
        if detail:
            assert r.json() == {"detail": detail}, label
            assert "access-control-allow-origin" not in r.headers, label
        elif "Origin" in headers:
            assert r.headers["access-control-allow-origin"] == headers["Origin"], label


def test_preflight_names_only_allowed_origins(gateway, http):
    ask = {"Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "content-type"}
    ok = http.options("/execute", headers={"Origin": FRONT_END, **ask})
    assert ok.status_code == 200
    assert ok.headers["access-control-allow-origin"] == FRONT_END
    refused = http.options("/execute", headers={"Origin": "https://evil.example", **ask})
    assert refused.status_code == 403
    assert "access-control-allow-origin" not in refused.headers


def test_cross_site_post_never_runs_a_node(gateway, http, tmp_path):
    marker = tmp_path / "ran"
    body = json.dumps({"plugin_id": "worker", "inputs": {"mode": "plain", "marker": str(marker)}})
    r = http.post("/execute", content=body,
                  headers={"Origin": "https://evil.example", "Content-Type": "text/plain"})
    assert r.status_code == 403
    assert not marker.exists()
    r = http.post("/execute", content=body, headers={"Origin": FRONT_END, "Content-Type": "text/plain"})
    assert r.json()["data"]["success"] == 1 and marker.exists()


# --- start-up and end --------------------------------------------------------

def test_missing_user_root_exits_with_status_2(tmp_path):
    scripts = copy_gateway(tmp_path / "Scripts")
    proc = subprocess.run([PYTHON, os.path.join(scripts, "gateway.py"), "--port", "1"],
                          capture_output=True, text=True, timeout=30)
    assert proc.returncode == 2
    assert "the following arguments are required: --user_root" in proc.stderr


@pytest.mark.parametrize("content", ["{broken", "[1, 2]"])
def test_unreadable_configuration_still_starts(tmp_path, content):
    scripts = copy_gateway(tmp_path / "Scripts")
    with open(os.path.join(scripts, "gateway.json"), "w") as f:
        f.write(content)
    gw = Gateway(scripts, tmp_path / "python")
    try:
        assert httpx.get(gw.url + "/task_status").json() == {"active_tasks": 0}
        with open(gw.stdout_path, encoding="utf-8") as f:
            assert "--- Python Gateway: 加载配置失败: " in f.read()
    finally:
        gw.stop()


@pytest.mark.parametrize("reap", [True, False], ids=["reaped", "zombie"])
def test_gateway_ends_after_its_parent(tmp_path, reap):
    parent = subprocess.Popen(["sleep", "60"])
    scripts = copy_gateway(tmp_path / "Scripts")
    gw = Gateway(scripts, tmp_path / "python", parent_pid=parent.pid)
    try:
        parent.kill()
        if reap:
            parent.wait()
        # The watch looks every 2 seconds.
        assert gw.proc.wait(timeout=8) == 0
    finally:
        parent.kill()
        parent.wait()
        gw.stop()


def test_late_cancellation_is_revoked(portico):
    # A cancellation that lands after the node's call has returned must not
    # surface later in the thread. Here the call itself schedules the exit on
    # its own thread and returns without running any Python code afterwards.
    outcomes = []
    call = functools.partial(portico.async_raise, threading.get_ident(), SystemExit)
    portico._run_node(call, outcomes.append)
    survived = [n for n in range(100)]   # bytecode that would trip a pending exit
    assert outcomes == [(True, None)]
    assert len(survived) == 100
    assert portico.current_executor_thread is None


def test_port_in_use_ends_the_process(tmp_path):
    scripts = copy_gateway(tmp_path / "Scripts")
    with socket.socket() as busy:
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        port = busy.getsockname()[1]
        (tmp_path / "python").mkdir()
        proc = subprocess.run([PYTHON, os.path.join(scripts, "gateway.py"), "--port", str(port),
                               "--user_root", str(tmp_path / "python")],
                              capture_output=True, text=True, timeout=30)
    assert proc.returncode != 0
    assert "address already in use" in proc.stderr.lower()
