# Fennlow extension gateway.
#
# A small HTTP service on the loopback interface through which the host lists
# the installed Python extensions, runs one of their nodes, cancels a running
# node and asks how many tasks are active. Compiled with Cython into the
# extension module `portico`; the start-up script gateway.py imports it and
# calls init_and_run().
import sys
import os
import json
import argparse
import importlib.util
import inspect
import traceback
import threading
import time
import ctypes
import shutil
import contextlib
import numbers
import asyncio
import hmac

from fastapi import FastAPI, Request
from fastapi.encoders import jsonable_encoder
from fastapi.middleware.cors import CORSMiddleware
from fastapi.responses import JSONResponse

DIR_CUSTOM_NODES = "fennlow_nodes"
DIR_PYTHON_ENV = "python_env"
DIR_MODELS = "models"
DIR_TEMP = "temp"

EVENT_PREFIX = "__PY_EVENT__:"


def _ensure_utf8(stream):
    # Everything the gateway and its extensions print is UTF-8, whatever the
    # console or locale of the process says.
    encoding = (getattr(stream, "encoding", None) or "").lower().replace("-", "").replace("_", "")
    if encoding != "utf8" and hasattr(stream, "reconfigure"):
        try:
            stream.reconfigure(encoding="utf-8")
        except Exception:
            pass


_ensure_utf8(sys.stdout)
_ensure_utf8(sys.stderr)

execution_lock = threading.Lock()
current_executor_thread = None
active_tasks = 0
tasks_lock = threading.Lock()

# Held by the thread of the running node, so nodes run one at a time.
node_lock = threading.Lock()

# Who may talk to the service (see LoopbackGuard): the port we listen on and
# the origins of the host's own front end.
server_port = 8000
allowed_origins = ()
# The launch's access token (None: not required). The host writes it into an
# inherited descriptor (--token_fd, normally standard input) that is read once
# at start and closed: neither the command line nor the environment, which
# extension code can read back from /proc/self, ever holds it.
access_token = None

# Where gateway.json is read and plugins.json written (--state_dir); the
# module's own folder unless the host names another.
state_dir = None


def _say(text):
    print(text, flush=True)


def _module_dir():
    return os.path.dirname(os.path.abspath(__file__))


def _state_dir():
    return state_dir or _module_dir()


def _now_text():
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime())


def _python_version():
    return ".".join(str(part) for part in sys.version_info[:3])


def _check_arg(name, value, expected, allow_none=False):
    # Exact type checks: subclasses are refused on purpose.
    if allow_none and value is None:
        return
    if type(value) is not expected:
        raise TypeError(
            f"Argument '{name}' has incorrect type "
            f"(expected {expected.__name__}, got {type(value).__name__})"
        )


def _write_json_file(path, data):
    # Encode first and replace the file in one step, so a value that cannot
    # be encoded or a failed write never leaves a truncated file behind.
    text = json.dumps(data, ensure_ascii=False, indent=4)
    tmp = f"{path}.{os.getpid()}.tmp"
    try:
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(tmp, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.remove(tmp)
        raise


@contextlib.contextmanager
def task_scope():
    global active_tasks
    with tasks_lock:
        active_tasks += 1
    try:
        yield
    finally:
        with tasks_lock:
            active_tasks -= 1
            if active_tasks < 0:
                active_tasks = 0


class ModelUtils:
    """模型下载与路径管理工具类"""

    def __init__(self, user_root):
        self.user_root = user_root

    def get_local_model_path(self, repo_id, model_maps=None):
        """通过 repo_id 获取模型在本地的绝对路径"""
        _check_arg("repo_id", repo_id, str)
        _check_arg("model_maps", model_maps, list, allow_none=True)
        folder_name = repo_id.replace("/", "_")
        if model_maps is not None:
            for model_map in model_maps:
                if repo_id in model_map:
                    value = model_map[repo_id]
                    if value is None:
                        return None
                    folder_name = value
                    break
        return os.path.abspath(os.path.join(self.user_root, DIR_MODELS, folder_name))

    def migrate_cached_model(self, repo_id, target_path):
        """将系统的 HuggingFace 或 ModelScope 缓存中的模型复制到本地目录"""
        _check_arg("repo_id", repo_id, str)
        _check_arg("target_path", target_path, str)
        if os.path.exists(target_path) and os.listdir(target_path):
            return True

        home = os.path.expanduser("~")
        hf_cache = os.path.join(home, ".cache", "huggingface", "hub")
        hf_model_dir = os.path.join(hf_cache, "models--" + repo_id.replace("/", "--"))
        snapshots = os.path.join(hf_model_dir, "snapshots")
        if os.path.exists(hf_model_dir) and os.path.exists(snapshots):
            revisions = os.listdir(snapshots)
            if revisions:
                source = os.path.join(snapshots, revisions[0])
                _say(f"--- ModelUtils: 正在从 HuggingFace 缓存迁移模型: {source} -> {target_path}")
                shutil.copytree(source, target_path, dirs_exist_ok=True)
                return True

        ms_cache = os.path.join(home, ".cache", "modelscope", "hub")
        ms_model_dir = os.path.join(ms_cache, repo_id.replace("/", os.sep))
        if os.path.exists(ms_model_dir):
            _say(f"--- ModelUtils: 正在从 ModelScope 缓存迁移模型: {ms_model_dir} -> {target_path}")
            shutil.copytree(ms_model_dir, target_path, dirs_exist_ok=True)
            return True
        return False

    def download_model_to_local(self, repo_id, download_source, model_maps=None, local_path=None):
        """下载或迁移模型到本地

        Args:
            repo_id: 模型 ID
            download_source: 下载源，HuggingFace 或 ModelScope
            model_maps: 可选的本地路径映射表
        """
        _check_arg("repo_id", repo_id, str)
        _check_arg("download_source", download_source, str)
        _check_arg("model_maps", model_maps, list, allow_none=True)
        _check_arg("local_path", local_path, str, allow_none=True)
        try:
            if local_path is None:
                local_path = self.get_local_model_path(repo_id, model_maps)
                if local_path is None:
                    return None
            if os.path.exists(local_path):
                return local_path
            if self.migrate_cached_model(repo_id, local_path):
                return local_path
            os.makedirs(local_path, exist_ok=True)
            if download_source == "ModelScope":
                from modelscope import snapshot_download
                _say(f"--- ModelUtils: 正在从 ModelScope 下载 {repo_id} 到 {local_path}...")
            else:
                from huggingface_hub import snapshot_download
                _say(f"--- ModelUtils: 正在从 HuggingFace 下载 {repo_id} 到 {local_path}...")
            snapshot_download(repo_id, local_dir=local_path)
            return local_path
        except Exception as e:
            _say(f"调用下载模型出错 download_model_to_local : {str(e)}")
            return None


# PyThreadState_SetAsyncExc takes the thread id as an unsigned long; on Linux
# the ids are pthread handles that do not always fit a signed long.
def _set_async_exc(thread_id, exc):
    return ctypes.pythonapi.PyThreadState_SetAsyncExc(
        ctypes.c_ulong(thread_id), exc
    )


def async_raise(thread_id, exctype):
    res = _set_async_exc(thread_id, ctypes.py_object(exctype))
    if res == 0:
        raise ValueError("Invalid thread ID")
    if res > 1:
        _set_async_exc(thread_id, None)
        raise SystemError("PyThreadState_SetAsyncExc failed")


class PluginManager:
    def __init__(self, user_root, config=None):
        self.user_root = user_root
        self.config = config or {}
        self.model_utils = ModelUtils(user_root)
        self.custom_nodes_dir = os.path.join(user_root, DIR_CUSTOM_NODES)
        self.plugins = {}
        self.errors = {}
        self.is_loaded = False

    def _read_index(self, plugin_path):
        index_file = os.path.join(plugin_path, "index.json")
        if not os.path.exists(index_file):
            return {}
        try:
            with open(index_file, "r", encoding="utf-8") as f:
                meta = json.load(f)
        except Exception:
            return {}
        # Metadata is an object; anything else counts as no metadata.
        return meta if isinstance(meta, dict) else {}

    def _build_full_info(self, plugin_id, plugin_path, node, index_meta):
        info = getattr(node, "INFO", {})

        def get_meta(key, attr_name, default_val):
            value = index_meta.get(key)
            if value:
                return value
            if isinstance(info, dict):
                value = info.get(key)
                if value:
                    return value
            return getattr(node, attr_name, default_val) or default_val

        category, sub_category = split_category(get_meta("category", "CATEGORY", "Other"))
        return {
            "id": plugin_id,
            "name": get_meta("name", "NAME", plugin_id),
            "author": get_meta("author", "AUTHOR", "Unknown"),
            "category": category,
            "sub_category": sub_category,
            "github": get_meta("github", "GITHUB", ""),
            "version": get_meta("version", "VERSION", "1.0.0"),
            "description": index_meta.get("description") or "",
            "is_git": os.path.exists(os.path.join(plugin_path, ".git")),
            "inputs": node.INPUT_TYPES(),
            "outputs": getattr(node, "RETURN_TYPES", None) or [],
            "output_names": getattr(node, "RETURN_NAMES", None) or [],
            "path": os.path.join(DIR_CUSTOM_NODES, plugin_id),
            "error": None,
            "updated_at": _now_text(),
        }

    def _load_one(self, plugin_id, plugin_path, index_meta):
        module_name = "ext_" + plugin_id
        module_spec = importlib.util.spec_from_file_location(
            module_name, os.path.join(plugin_path, "main.py")
        )
        module = importlib.util.module_from_spec(module_spec)
        if module_name in sys.modules:
            importlib.reload(sys.modules[module_name])
        module_spec.loader.exec_module(module)

        node = None
        for _name, obj in inspect.getmembers(module):
            if hasattr(obj, "INPUT_TYPES"):
                node = obj
                break
        if node is None:
            return

        full_info = self._build_full_info(plugin_id, plugin_path, node, index_meta)
        _write_json_file(os.path.join(plugin_path, "manifest.json"), full_info)
        summary = {k: v for k, v in full_info.items() if k not in ("inputs", "outputs")}
        summary["_class_obj"] = node
        self.plugins[plugin_id] = summary

    def load_plugins(self, force=False):
        if self.is_loaded and not force:
            return
        _say("--- Python Gateway: 开始加载插件... ---")
        self.plugins = {}
        if not os.path.exists(self.custom_nodes_dir):
            self.is_loaded = True
            return

        for plugin_id in os.listdir(self.custom_nodes_dir):
            plugin_path = os.path.join(self.custom_nodes_dir, plugin_id)
            if not os.path.isdir(plugin_path):
                continue
            index_meta = self._read_index(plugin_path)
            if not os.path.exists(os.path.join(plugin_path, "main.py")):
                continue
            if plugin_path not in sys.path:
                sys.path.insert(0, plugin_path)
            # An extension that calls sys.exit() while loading has failed to
            # load; it must not end the gateway.
            try:
                self._load_one(plugin_id, plugin_path, index_meta)
            except (Exception, SystemExit):
                error_text = traceback.format_exc()
                _say(f"!!! 加载插件 {plugin_id} 失败:\n{error_text}")
                self.plugins[plugin_id] = {
                    "id": plugin_id,
                    "name": index_meta.get("name") or plugin_id,
                    "author": "Error",
                    "category": "Error",
                    "sub_category": "Error",
                    "path": os.path.join(DIR_CUSTOM_NODES, plugin_id),
                    "is_git": os.path.exists(os.path.join(plugin_path, ".git")),
                    "error": error_text,
                    "has_requirements": os.path.exists(os.path.join(plugin_path, "requirements.txt")),
                }
                self.errors[plugin_id] = error_text

        self.is_loaded = True
        self.save_plugins_cache()

    def save_plugins_cache(self):
        try:
            plugins = {}
            for plugin_id, entry in self.plugins.items():
                entry = dict(entry)
                entry.pop("_class_obj", None)
                entry.pop("_instance", None)
                plugins[plugin_id] = entry
            data = {
                "plugins": plugins,
                "errors": self.errors,
                "python_version": _python_version(),
                "updated_at": _now_text(),
            }
            _write_json_file(os.path.join(_state_dir(), "plugins.json"), data)
        except Exception as e:
            _say(f"!!! 写入索引失败: {e}")

    def smart_call(self, func, inputs, plugin_path):
        sig = inspect.signature(func)
        kwargs = {}

        def progress(msg, value=None):
            if value is not None and type(value) is not int:
                if _is_real_number(value):
                    value = int(value)
                else:
                    raise TypeError(
                        f"Argument 'value' has incorrect type (expected int, got {type(value).__name__})"
                    )
            if type(msg) is not str:
                raise TypeError(
                    f"Argument 'msg' has incorrect type (expected str, got {type(msg).__name__})"
                )
            record = {
                "event": "python-progress",
                "data": {"message": msg, "value": value, "plugin_path": plugin_path},
            }
            sys.stderr.write(EVENT_PREFIX + json.dumps(record, ensure_ascii=False) + "\n")
            sys.stderr.flush()

        services = (
            ("user_root", self.user_root),
            ("plugin_path", plugin_path),
            ("progress", progress),
            ("download", self.model_utils),
        )
        for name, param in sig.parameters.items():
            if name in inputs:
                kwargs[name] = inputs[name]
            elif name in self.config:
                kwargs[name] = self.config[name]
            elif name == "user_root":
                kwargs[name] = self.user_root
            elif name == "plugin_path":
                kwargs[name] = plugin_path
            elif name == "progress":
                kwargs[name] = progress
            elif name == "download":
                kwargs[name] = self.model_utils
            elif param.kind == inspect.Parameter.VAR_KEYWORD:
                for key, value in self.config.items():
                    kwargs[key] = value
                for key, value in services:
                    kwargs[key] = value
        return func(**kwargs)


def _is_real_number(value):
    # Real numbers (bool, float, Fraction, Decimal, ...) are truncated to an
    # int; complex numbers and everything else are refused.
    if isinstance(value, numbers.Real):
        return True
    return isinstance(value, numbers.Number) and not isinstance(value, numbers.Complex)


def split_category(value):
    parts = str(value).split("/")
    main = parts[0].strip() if parts else ""
    sub = parts[1].strip() if len(parts) > 1 else ""
    return (main or "Other", sub or "Other")


# ---------------------------------------------------------------------------
# Access control
#
# The service runs extension code on request, so only the host and its own
# front end may reach it: a request must name us as 127.0.0.1 or localhost
# at our port (a foreign name means DNS rebinding), and a request made by a
# page must come from one of the host's front-end origins. Requests without
# an Origin header are the host's own calls. Refusals happen before any
# route runs; CORS answers name only the allowed origins. When the host gave
# the launch a token, every request (all but a browser's CORS preflight)
# must also carry it as "Authorization: Bearer <token>", compared in constant
# time: any local process or web page can reach a loopback port.

def configure_access(port, origins, token=None):
    global server_port, allowed_origins, access_token
    server_port = int(port)
    allowed_origins = tuple(o.rstrip("/") for o in origins if isinstance(o, str) and o)
    access_token = token or None


def _token_ok(authorization):
    if access_token is None:
        return True
    scheme, _, value = authorization.partition(" ")
    if scheme.lower() != "bearer":
        return False
    return hmac.compare_digest(value.strip().encode("utf-8", "replace"), access_token.encode("utf-8"))


def _is_preflight(scope, headers):
    # A browser's CORS preflight never carries credentials; CORSMiddleware
    # answers it without running a route.
    return scope["type"] == "http" and scope.get("method") == "OPTIONS" and \
        "access-control-request-method" in headers and "origin" in headers


def _host_allowed(host):
    name, _, port = host.partition(":")
    if name.lower() not in ("127.0.0.1", "localhost"):
        return False
    if port == "":
        return server_port == 80
    return port.isdigit() and int(port) == server_port


class LoopbackGuard:
    def __init__(self, app):
        self.app = app
        self._cors = None
        self._cors_origins = None

    def _inner(self):
        if self._cors_origins != allowed_origins:
            self._cors = CORSMiddleware(
                self.app,
                allow_origins=list(allowed_origins),
                allow_methods=["*"],
                allow_headers=["*"],
            )
            self._cors_origins = allowed_origins
        return self._cors

    async def __call__(self, scope, receive, send):
        if scope["type"] not in ("http", "websocket"):
            await self.app(scope, receive, send)
            return
        headers = {}
        for key, value in scope.get("headers", ()):
            headers.setdefault(key.decode("latin-1").lower(), value.decode("latin-1"))
        reason = None
        if not _host_allowed(headers.get("host", "")):
            reason = "Host not allowed"
        elif "origin" in headers and headers["origin"].rstrip("/") not in allowed_origins:
            reason = "Origin not allowed"
        status = 403
        if reason is None and not _is_preflight(scope, headers) and \
                not _token_ok(headers.get("authorization", "")):
            reason, status = "Unauthorized", 401
        if reason is not None:
            if scope["type"] == "websocket":
                await send({"type": "websocket.close", "code": 1008})
                return
            response = JSONResponse({"detail": reason}, status_code=status)
            await response(scope, receive, send)
            return
        try:
            await self._inner()(scope, receive, send)
        except SystemExit as e:
            # Never let an exit escape into the event loop: it would end the
            # whole service.
            raise RuntimeError(f"SystemExit escaped a request: {e!r}") from None


# No generated documentation routes: the service's surface is its four routes.
app = FastAPI(docs_url=None, redoc_url=None, openapi_url=None)
app.add_middleware(LoopbackGuard)

plugin_manager = None


def _route(method, path):
    # Cython coroutine functions lack the code flag that FastAPI looks for;
    # mark them so they run on the event loop instead of the thread pool.
    def register(func):
        func._is_coroutine = asyncio.coroutines._is_coroutine
        return getattr(app, method)(path)(func)
    return register


@_route("get", "/task_status")
async def get_task_status():
    """获取当前活跃任务数"""
    return {"active_tasks": active_tasks}


@_route("get", "/plugins")
async def get_plugins(force: bool = False):
    with task_scope():
        plugin_manager.load_plugins(force=force)
        cache_path = os.path.join(_state_dir(), "plugins.json")
        if os.path.exists(cache_path):
            try:
                with open(cache_path, "r", encoding="utf-8") as f:
                    return json.load(f)
            except Exception:
                pass
        return {
            "plugins": {},
            "errors": plugin_manager.errors,
            "python_version": _python_version(),
        }


def _run_node(call, deliver):
    # Body of the thread that runs one node. Its outcome is always handed
    # back as a value, and a cancellation that arrives after the node's call
    # has ended is revoked before the thread does anything else.
    global current_executor_thread
    ident = threading.get_ident()
    outcome = None
    try:
        with node_lock:
            try:
                with execution_lock:
                    current_executor_thread = ident
                try:
                    outcome = (True, call())
                finally:
                    with execution_lock:
                        current_executor_thread = None
                        _set_async_exc(ident, None)
            except BaseException as e:
                outcome = (False, e)
    except BaseException as e:
        outcome = (False, e)
    finally:
        deliver(outcome)


async def _call_on_node_thread(call):
    loop = asyncio.get_running_loop()
    future = loop.create_future()

    def settle(outcome):
        if not future.done():
            future.set_result(outcome)

    def deliver(outcome):
        with contextlib.suppress(RuntimeError):
            loop.call_soon_threadsafe(settle, outcome)

    thread = threading.Thread(target=_run_node, args=(call, deliver), daemon=True,
                              name="portico-node")
    thread.start()
    ok, value = await future
    if not ok:
        raise value
    return value


def _success(data):
    return JSONResponse(content=jsonable_encoder({"status": "success", "data": data}))


@_route("post", "/execute")
async def execute(request: Request):
    plugin_id = "unknown"
    with task_scope():
        try:
            plugin_manager.load_plugins()
            body = await request.json()
            plugin_id = body.get("plugin_id")
            inputs = body.get("inputs", {})
            if plugin_id not in plugin_manager.plugins:
                return _success({"success": 0, "message": f"Plugin {plugin_id} not found"})
            plugin_info = plugin_manager.plugins[plugin_id]
            _say(
                f"\n--- Python Gateway: 执行插件: {plugin_info.get('name')} "
                f"(ID: {plugin_id}, Version: {plugin_info.get('version')}, "
                f"Author: {plugin_info.get('author')}) ---"
            )
            if "_instance" not in plugin_info:
                plugin_info["_instance"] = plugin_info["_class_obj"]()
            instance = plugin_info["_instance"]
            method_name = "run" if hasattr(instance, "run") else "execute"
            method = getattr(instance, method_name)
            plugin_path_abs = os.path.join(plugin_manager.user_root, plugin_info["path"])
            raw_result = await _call_on_node_thread(
                lambda: plugin_manager.smart_call(method, inputs, plugin_path_abs)
            )
            # Encoded here so that a result JSON cannot carry is reported as
            # a failed execution rather than a server error.
            return _success({"success": 1, "result": raw_result, "message": ""})
        except SystemExit:
            _say("--- Python Gateway: 收到取消信号，任务已成功终止 ---")
            return _success({"success": 0, "message": "Task cancelled by user"})
        except asyncio.CancelledError:
            raise
        except BaseException as e:
            # Anything else a node raises, KeyboardInterrupt included, is a
            # failed execution and never reaches the event loop.
            error_details = traceback.format_exc()
            _say("\n==================== 插件执行异常 ====================")
            _say(f"插件 ID: {plugin_id}")
            _say(f"详细堆栈:\n{error_details}")
            _say("======================================================\n")
            return _success({"success": 0, "message": str(e), "traceback": error_details})


@_route("post", "/cancel")
async def cancel_task():
    with execution_lock:
        if current_executor_thread is None:
            return {"status": "success", "message": "No active task to cancel"}
        try:
            _say(f"--- Python Gateway: 正在尝试终止线程 {current_executor_thread} ---")
            async_raise(current_executor_thread, SystemExit)
            return {"status": "success", "message": "Cancellation signal sent"}
        except Exception as e:
            return {"status": "error", "message": f"Failed to cancel: {e}"}


def _parent_gone(psutil, parent_pid):
    if not psutil.pid_exists(parent_pid):
        return True
    # A parent that has ended but was not yet reaped still has a pid.
    try:
        return psutil.Process(parent_pid).status() == psutil.STATUS_ZOMBIE
    except psutil.NoSuchProcess:
        return True


def watch_parent_process(parent_pid):
    if parent_pid <= 0:
        return
    import psutil
    while True:
        if _parent_gone(psutil, parent_pid):
            os._exit(0)
        time.sleep(2)


def _load_config(config_path):
    config = {}
    if os.path.exists(config_path):
        try:
            with open(config_path, "r", encoding="utf-8") as f:
                config = json.load(f)
            if not isinstance(config, dict):
                raise ValueError(f"expected a JSON object, got {type(config).__name__}")
            _say(f"--- Python Gateway: 已加载动态配置: {config_path} ---")
        except Exception as e:
            _say(f"--- Python Gateway: 加载配置失败: {e} ---")
            config = {}
    return config


def read_token(fd):
    """The token written into `fd` by the host, read to its end. The
    descriptor is closed afterwards; standard input is put back onto
    /dev/null so nodes reading it see an empty stream."""
    chunks = []
    try:
        while True:
            block = os.read(fd, 4096)
            if not block:
                break
            chunks.append(block)
            if sum(len(c) for c in chunks) > 4096:
                break
    finally:
        if fd == 0:
            null = os.open(os.devnull, os.O_RDONLY)
            os.dup2(null, 0)
            os.close(null)
        else:
            os.close(fd)
    token = b"".join(chunks).decode("ascii", "replace").strip()
    return token or None


def init_and_run():
    global plugin_manager
    import uvicorn

    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--user_root", type=str, required=True)
    parser.add_argument("--parent_pid", type=int, default=0)
    parser.add_argument("--allow_origin", action="append", default=[],
                        help="origin of the host's front end; may be repeated")
    parser.add_argument("--state_dir", type=str, default=None,
                        help="folder of gateway.json and plugins.json (default: the module's folder)")
    parser.add_argument("--token_fd", type=int, default=None,
                        help="descriptor holding the access token, read to its end and closed")
    args = parser.parse_args()
    global state_dir
    state_dir = os.path.abspath(args.state_dir) if args.state_dir else None
    token = read_token(args.token_fd) if args.token_fd is not None else None

    if args.parent_pid > 0:
        threading.Thread(target=watch_parent_process, args=(args.parent_pid,), daemon=True).start()

    config = _load_config(os.path.join(_state_dir(), "gateway.json"))
    origins = list(args.allow_origin)
    if isinstance(config.get("allowed_origins"), list):
        origins += config["allowed_origins"]
    configure_access(args.port, origins, token)

    plugin_manager = PluginManager(args.user_root, config=config)
    uvicorn.run(app, host="127.0.0.1", port=args.port, log_level="info")


if __name__ == "__main__":
    init_and_run()
