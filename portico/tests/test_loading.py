"""Extension loading: discovery, metadata, manifest.json and plugins.json."""
import json
import os
import sys

import pytest

from conftest import make_ext


def node_src(name="Node", attrs="", inputs='{"required": {}}'):
    return f"""
class {name}:
{attrs or "    pass"}
    @classmethod
    def INPUT_TYPES(cls):
        return {inputs}
    def run(self):
        return "{name}"
"""


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def cache_path(portico):
    return os.path.join(os.path.dirname(portico.__file__), "plugins.json")


# Each case is one extension folder: (id, main.py or None, index.json or None,
# extra files, what its entry must contain; None = no entry at all).
FOLDERS = [
    ("no_main", None, {"name": "x"}, {}, None),
    ("no_node", "VALUE = 1\n", None, {}, None),
    ("bad_index", node_src(), "{not json", {},
     {"name": "bad_index", "author": "Unknown", "category": "Other", "sub_category": "Other",
      "version": "1.0.0", "github": "", "description": ""}),
    ("list_index", node_src(), "[1, 2]", {}, {"name": "list_index", "author": "Unknown"}),
    ("index_wins", node_src(attrs='    NAME = "attr"\n    INFO = {"name": "info"}'),
     {"name": "索引", "author": "A", "category": "Video/Cut", "github": "g", "version": "3",
      "description": "d"}, {".git": None},
     {"name": "索引", "author": "A", "category": "Video", "sub_category": "Cut", "github": "g",
      "version": "3", "description": "d", "is_git": True}),
    ("info_wins", node_src(attrs='    NAME = "attr"\n    INFO = {"name": "info", "author": "I"}'),
     {"name": ""}, {}, {"name": "info", "author": "I"}),
    ("info_empty", node_src(attrs='    NAME = "attr"\n    INFO = {"name": ""}'), None, {},
     {"name": "attr"}),
    ("info_not_dict", node_src(attrs='    NAME = "attr"\n    INFO = ["name"]'), None, {},
     {"name": "attr"}),
    ("name_empty", node_src(attrs='    NAME = ""\n    VERSION = None'), None, {},
     {"name": "name_empty", "version": "1.0.0"}),
    ("desc_only_index", node_src(attrs='    INFO = {"description": "no"}'), None, {},
     {"description": ""}),
    ("two_nodes", node_src("Zeta") + node_src("Alpha"), None, {}, {"name": "two_nodes"}),
    ("import_wins", "from helper_mod import Aaa\n" + node_src("Bbb"), None,
     {"helper_mod.py": node_src("Aaa", attrs='    NAME = "imported"')}, {"name": "imported"}),
    ("outputs", node_src(attrs='    RETURN_TYPES = ("IMAGE",)\n    RETURN_NAMES = ("img",)'),
     None, {}, {"output_names": ("img",)}),
]

CATEGORIES = [
    ("Video", "Video", "Other"),
    ("  Video / Cut / Extra ", "Video", "Cut"),
    (" / ", "Other", "Other"),
    ("", "Other", "Other"),
    ("Audio/", "Audio", "Other"),
    ("/Sub", "Other", "Sub"),
    (42, "42", "Other"),
]


def test_folder_table(portico, manager, user_root):
    for ext_id, main, index, files, _ in FOLDERS:
        make_ext(user_root, ext_id, main, index, files)
    (user_root / "fennlow_nodes" / "stray.txt").write_text("not a folder")
    manager.load_plugins()

    expected_ids = {ext_id for ext_id, *_, want in FOLDERS if want is not None}
    assert set(manager.plugins) == expected_ids
    assert manager.errors == {}
    for ext_id, *_, want in FOLDERS:
        if want is None:
            continue
        entry = manager.plugins[ext_id]
        for key, value in want.items():
            assert entry[key] == value, (ext_id, key)
    # The class that sorts first is the node.
    assert manager.plugins["two_nodes"]["_class_obj"].__name__ == "Alpha"
    # Extension folders become importable and stay on the path.
    assert str(user_root / "fennlow_nodes" / "import_wins") in sys.path


@pytest.mark.parametrize("category, main, sub", CATEGORIES)
def test_category_rule(portico, manager, user_root, category, main, sub):
    make_ext(user_root, "cat", node_src(attrs=f"    CATEGORY = {category!r}"))
    manager.load_plugins()
    entry = manager.plugins["cat"]
    assert (entry["category"], entry["sub_category"]) == (main, sub)


def test_manifest_and_cache_contents(portico, manager, user_root):
    path = make_ext(user_root, "demo", node_src(
        "Demo", attrs='    RETURN_TYPES = ["TEXT"]', inputs='{"required": {"text": ["STRING", {"default": "é"}]}}'),
        index={"name": "演示", "description": "一个节点"})
    make_ext(user_root, "broken", "raise ImportError('missing dependency')\n",
             index={"name": "坏的"}, files={"requirements.txt": "torch\n"})
    manager.load_plugins()

    raw = (path / "manifest.json").read_text(encoding="utf-8")
    assert "演示" in raw and raw.startswith('{\n    "id": "demo"')  # unescaped, indent 4
    manifest = json.loads(raw)
    assert list(manifest) == ["id", "name", "author", "category", "sub_category", "github",
                              "version", "description", "is_git", "inputs", "outputs",
                              "output_names", "path", "error", "updated_at"]
    assert manifest["inputs"] == {"required": {"text": ["STRING", {"default": "é"}]}}
    assert manifest["outputs"] == ["TEXT"]
    assert manifest["path"] == os.path.join("fennlow_nodes", "demo")
    assert manifest["error"] is None
    assert len(manifest["updated_at"]) == 19

    raw_cache = open(cache_path(portico), encoding="utf-8").read()
    assert "演示" in raw_cache and '\n    "plugins": {' in raw_cache
    cache = json.loads(raw_cache)
    assert list(cache) == ["plugins", "errors", "python_version", "updated_at"]
    assert cache["python_version"] == ".".join(map(str, sys.version_info[:3]))
    summary = cache["plugins"]["demo"]
    assert "inputs" not in summary and "outputs" not in summary and "_class_obj" not in summary
    assert {k: v for k, v in manifest.items() if k not in ("inputs", "outputs")} == summary

    error_entry = cache["plugins"]["broken"]
    assert list(error_entry) == ["id", "name", "author", "category", "sub_category", "path",
                                 "is_git", "error", "has_requirements"]
    assert error_entry["name"] == "坏的"
    assert error_entry["author"] == error_entry["category"] == error_entry["sub_category"] == "Error"
    assert error_entry["has_requirements"] is True
    assert error_entry["error"].rstrip().endswith("ImportError: missing dependency")
    assert cache["errors"] == {"broken": error_entry["error"]}


def test_input_types_that_json_cannot_encode(portico, manager, user_root):
    path = make_ext(user_root, "odd", node_src(inputs="{'x': object()}"))
    (path / "manifest.json").write_text('{"previous": true}', encoding="utf-8")
    manager.load_plugins()
    entry = manager.plugins["odd"]
    assert entry["author"] == "Error"
    assert "TypeError: Object of type object is not JSON serializable" in entry["error"]
    # The previous manifest is not left half written.
    assert read_json(path / "manifest.json") == {"previous": True}


def test_extension_calling_exit_while_loading_fails_alone(portico, manager, user_root):
    make_ext(user_root, "quitter", "import sys\nsys.exit(1)\n")
    make_ext(user_root, "fine", node_src())
    manager.load_plugins()
    assert "SystemExit: 1" in manager.errors["quitter"]
    assert manager.plugins["fine"]["author"] == "Unknown"


def test_repair_and_forced_reload(portico, manager, user_root, client):
    path = make_ext(user_root, "flaky", "raise RuntimeError('first try')\n")
    first = client.get("/plugins").json()
    assert first["plugins"]["flaky"]["author"] == "Error"

    (path / "main.py").write_text(node_src("Fixed", attrs='    NAME = "修好了"'), encoding="utf-8")
    # Without force nothing is reloaded.
    assert client.get("/plugins").json()["plugins"]["flaky"]["author"] == "Error"

    fixed = client.get("/plugins", params={"force": "true"}).json()
    assert fixed["plugins"]["flaky"]["name"] == "修好了"
    assert fixed["plugins"]["flaky"]["error"] is None
    # The failure stays on record for the life of the process.
    assert "RuntimeError: first try" in fixed["errors"]["flaky"]


def test_forced_reload_drops_node_instances(portico, manager, user_root, client):
    make_ext(user_root, "counter", """
        class Counter:
            INPUT_TYPES = staticmethod(lambda: {})
            def __init__(self):
                self.n = 0
            def run(self):
                self.n += 1
                return self.n
    """)
    run = lambda: client.post("/execute", json={"plugin_id": "counter"}).json()["data"]["result"]
    assert [run(), run()] == [1, 2]
    client.get("/plugins", params={"force": True})
    assert run() == 1


def test_cache_write_failure_keeps_previous_file(portico, manager, user_root, capsys):
    make_ext(user_root, "demo", node_src())
    with open(cache_path(portico), "w", encoding="utf-8") as f:
        f.write('{"old": 1}')
    manager.load_plugins()
    manager.plugins["demo"]["name"] = object()   # cannot be encoded
    manager.save_plugins_cache()
    assert "!!! 写入索引失败: " in capsys.readouterr().out
    assert read_json(cache_path(portico))["plugins"]["demo"]["name"] == "demo"


def test_load_without_extensions_folder(portico, manager, user_root):
    os.rmdir(user_root / "fennlow_nodes")
    manager.load_plugins()
    assert manager.is_loaded and manager.plugins == {}
    assert not os.path.exists(cache_path(portico))
