"""Shared fixtures for the gateway tests.

Every test runs against the compiled module from the build tree, never the
portico.py source: the module and gateway.py are copied into a scratch
folder (the module writes plugins.json beside itself and reads gateway.json
from there) and imported from it.
"""
import importlib
import json
import os
import shutil
import socket
import subprocess
import sys
import sysconfig
import textwrap
import time

import pytest

PYTHON = "/usr/bin/python3"
EXT_SUFFIX = sysconfig.get_config_var("EXT_SUFFIX")
HERE = os.path.dirname(os.path.abspath(__file__))


def _scripts_dir():
    env = os.environ.get("PORTICO_SCRIPTS_DIR")
    if env:
        return env
    # Run by hand: the usual build folder of this subsystem.
    return os.path.join(HERE, "..", "..", "build-portico", "stage", "resources", "python", "Scripts")


def copy_gateway(dest):
    """Copies the compiled module and gateway.py into `dest`; returns it."""
    src = _scripts_dir()
    module = os.path.join(src, "portico" + EXT_SUFFIX)
    if not os.path.exists(module):
        pytest.exit(f"compiled portico module not found at {module}; build fennlow_portico first", 2)
    os.makedirs(dest, exist_ok=True)
    shutil.copy2(module, dest)
    shutil.copy2(os.path.join(src, "gateway.py"), dest)
    return str(dest)


@pytest.fixture(scope="session")
def portico(tmp_path_factory):
    scripts = copy_gateway(tmp_path_factory.mktemp("Scripts"))
    sys.path.insert(0, scripts)
    module = importlib.import_module("portico")
    assert module.__file__.endswith(EXT_SUFFIX), module.__file__
    return module


@pytest.fixture()
def user_root(tmp_path):
    root = tmp_path / "python"
    (root / "fennlow_nodes").mkdir(parents=True)
    return root


def make_ext(user_root, ext_id, main=None, index=None, files=None):
    """Creates an extension folder. `main` is the source of main.py (omitted
    when None), `index` is written to index.json (a str as is, else JSON)."""
    path = user_root / "fennlow_nodes" / ext_id
    path.mkdir(parents=True, exist_ok=True)
    if main is not None:
        (path / "main.py").write_text(textwrap.dedent(main), encoding="utf-8")
    if index is not None:
        text = index if isinstance(index, str) else json.dumps(index, ensure_ascii=False)
        (path / "index.json").write_text(text, encoding="utf-8")
    for name, content in (files or {}).items():
        target = path / name
        if content is None:
            target.mkdir()
        else:
            target.write_text(content, encoding="utf-8")
    return path


@pytest.fixture()
def manager(portico, user_root, monkeypatch):
    """A fresh PluginManager installed as the module's plugin_manager."""
    pm = portico.PluginManager(str(user_root), config={"temp_dir": "/scratch/temp"})
    monkeypatch.setattr(portico, "plugin_manager", pm)
    cache = os.path.join(os.path.dirname(portico.__file__), "plugins.json")
    if os.path.exists(cache):
        os.remove(cache)
    yield pm
    if os.path.exists(cache):
        os.remove(cache)


FRONT_END = "http://127.0.0.1:5173"


@pytest.fixture()
def client(portico, manager):
    from fastapi.testclient import TestClient

    portico.configure_access(8000, [FRONT_END])
    with TestClient(portico.app, base_url="http://127.0.0.1:8000") as c:
        yield c


# --- the real gateway process ----------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc, limit=10.0):
    """Seconds until `port` accepts connections; fails after `limit`."""
    start = time.monotonic()
    while time.monotonic() - start < limit:
        if proc.poll() is not None:
            raise AssertionError(f"gateway exited early with {proc.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return time.monotonic() - start
        except OSError:
            time.sleep(0.02)
    raise AssertionError(f"gateway not listening on {port} within {limit} s")


class Gateway:
    def __init__(self, scripts, user_root, parent_pid=None, extra_args=(), env=None, token=None):
        os.makedirs(user_root, exist_ok=True)
        self.port = free_port()
        self.scripts = scripts
        args = [PYTHON, os.path.join(scripts, "gateway.py"), "--port", str(self.port),
                "--user_root", str(user_root)]
        if parent_pid is not None:
            args += ["--parent_pid", str(parent_pid)]
        args += list(extra_args)
        self.stdout_path = os.path.join(scripts, "stdout.log")
        self.stderr_path = os.path.join(scripts, "stderr.log")
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        env = dict(os.environ, PYTHONUTF8="1", **(env or {}))
        self.started = time.monotonic()
        if token is not None:
            # As the host does: the token on standard input, read once.
            args += ["--token_fd", "0"]
        self.proc = subprocess.Popen(args, stdout=self._out, stderr=self._err, env=env,
                                     cwd=str(user_root),
                                     stdin=subprocess.PIPE if token is not None else subprocess.DEVNULL)
        if token is not None:
            self.proc.stdin.write(token.encode("ascii"))
            self.proc.stdin.close()
        self.ready_after = wait_listening(self.port, self.proc)
        self.url = f"http://127.0.0.1:{self.port}"

    def stderr_text(self):
        with open(self.stderr_path, encoding="utf-8") as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)
        self._out.close()
        self._err.close()
