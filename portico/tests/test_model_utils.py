"""ModelUtils: model folders, cache migration and downloads."""
import os
import sys
import types

import pytest


@pytest.fixture()
def utils(portico, tmp_path):
    return portico.ModelUtils(str(tmp_path / "root"))


@pytest.fixture()
def home(tmp_path, monkeypatch):
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    return home


def hf_snapshot(home, repo_id, files, revision="abc123"):
    model = home / ".cache" / "huggingface" / "hub" / ("models--" + repo_id.replace("/", "--"))
    blobs = model / "blobs"
    snap = model / "snapshots" / revision
    blobs.mkdir(parents=True, exist_ok=True)
    snap.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        # The hub client stores files as blobs and links them from the snapshot.
        blob = blobs / (name + ".blob")
        blob.write_bytes(data)
        (snap / name).symlink_to(blob)
    return snap


def ms_model(home, repo_id, files):
    model = home / ".cache" / "modelscope" / "hub" / repo_id.replace("/", os.sep)
    model.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        (model / name).write_bytes(data)
    return model


@pytest.mark.parametrize("maps, expected", [
    (None, "org_model"),
    ([], "org_model"),
    ([{"other/x": "x"}], "org_model"),
    ([{"org/model": "first"}, {"org/model": "second"}], "first"),
    ([{}, {"org/model": "second"}], "second"),
    ([{"org/model": None}, {"org/model": "second"}], None),
    ([{"org/model": "/abs/elsewhere"}], "/abs/elsewhere"),
    ([{"org/model": "sub/../named"}], "named"),
])
def test_local_model_path(utils, tmp_path, maps, expected):
    got = utils.get_local_model_path("org/model", maps)
    if expected is None:
        assert got is None
    else:
        assert got == os.path.abspath(os.path.join(str(tmp_path / "root"), "models", expected))
    assert not os.path.exists(tmp_path / "root")


def test_relative_user_root_becomes_absolute(portico, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    got = portico.ModelUtils("w/python").get_local_model_path("org/model")
    assert got == os.path.join(str(tmp_path), "w", "python", "models", "org_model")


class Sub(str):
    pass


@pytest.mark.parametrize("method, args, message", [
    ("get_local_model_path", (Sub("a/b"),), "Argument 'repo_id' has incorrect type (expected str, got Sub)"),
    ("get_local_model_path", ("a/b", {"a/b": "x"}), "Argument 'model_maps' has incorrect type (expected list, got dict)"),
    ("migrate_cached_model", ("a/b", None), "Argument 'target_path' has incorrect type (expected str, got NoneType)"),
    ("download_model_to_local", ("a/b", None), "Argument 'download_source' has incorrect type (expected str, got NoneType)"),
    ("download_model_to_local", (Sub("a/b"), "HuggingFace"), "Argument 'repo_id' has incorrect type (expected str, got Sub)"),
    ("download_model_to_local", ("a/b", "HuggingFace", None, 5), "Argument 'local_path' has incorrect type (expected str, got int)"),
    ("download_model_to_local", ("a/b", "HuggingFace", ()), "Argument 'model_maps' has incorrect type (expected list, got tuple)"),
])
def test_argument_types(utils, tmp_path, method, args, message):
    with pytest.raises(TypeError) as info:
        getattr(utils, method)(*args)
    assert str(info.value) == message
    assert not os.path.exists(tmp_path / "root")


def test_migrates_from_huggingface_following_links(utils, home, tmp_path, capsys):
    snap = hf_snapshot(home, "org/model", {"weights.bin": b"\x00\x01", "config.json": b"{}"})
    target = tmp_path / "target"
    target.mkdir()   # empty: does not count as present
    assert utils.migrate_cached_model("org/model", str(target)) is True
    assert (target / "weights.bin").read_bytes() == b"\x00\x01"
    assert not (target / "weights.bin").is_symlink()
    assert capsys.readouterr().out == \
        f"--- ModelUtils: 正在从 HuggingFace 缓存迁移模型: {snap} -> {target}\n"


@pytest.mark.parametrize("hf_state", ["no snapshots", "empty snapshots"])
def test_falls_through_to_modelscope(utils, home, tmp_path, capsys, hf_state):
    hf = home / ".cache" / "huggingface" / "hub" / "models--org--model"
    (hf / "snapshots" if hf_state == "empty snapshots" else hf).mkdir(parents=True)
    ms = ms_model(home, "org/model", {"model.onnx": b"ms"})
    target = tmp_path / "target"
    assert utils.migrate_cached_model("org/model", str(target)) is True
    assert (target / "model.onnx").read_bytes() == b"ms"
    assert capsys.readouterr().out == \
        f"--- ModelUtils: 正在从 ModelScope 缓存迁移模型: {ms} -> {target}\n"


def test_migration_outcomes_without_copy(utils, home, tmp_path):
    full = tmp_path / "full"
    full.mkdir()
    (full / "kept").write_text("x")
    hf_snapshot(home, "org/model", {"weights.bin": b"new"})
    assert utils.migrate_cached_model("org/model", str(full)) is True
    assert sorted(os.listdir(full)) == ["kept"]
    assert utils.migrate_cached_model("org/absent", str(tmp_path / "t")) is False
    assert not (tmp_path / "t").exists()


def test_migration_onto_a_file_raises(utils, home, tmp_path):
    hf_snapshot(home, "org/model", {"weights.bin": b"w"})
    target = tmp_path / "file"
    target.write_text("x")
    with pytest.raises(NotADirectoryError):
        utils.migrate_cached_model("org/model", str(target))


@pytest.fixture()
def fake_hubs(monkeypatch):
    """Stand-ins for the two hub clients (the network is not available)."""
    calls = []

    def client(name):
        def snapshot_download(repo_id, local_dir=None):
            calls.append((name, repo_id, local_dir))
            with open(os.path.join(local_dir, "downloaded"), "w") as f:
                f.write(name)
        return types.SimpleNamespace(snapshot_download=snapshot_download)

    monkeypatch.setitem(sys.modules, "huggingface_hub", client("huggingface_hub"))
    monkeypatch.setitem(sys.modules, "modelscope", client("modelscope"))
    return calls


@pytest.mark.parametrize("source, hub", [
    ("ModelScope", "modelscope"),
    ("HuggingFace", "huggingface_hub"),
    ("modelscope", "huggingface_hub"),
    ("", "huggingface_hub"),
])
def test_download_picks_the_hub(utils, home, fake_hubs, capsys, source, hub):
    path = utils.download_model_to_local("org/model", source)
    assert path == utils.get_local_model_path("org/model")
    assert fake_hubs == [(hub, "org/model", path)]
    label = "ModelScope" if hub == "modelscope" else "HuggingFace"
    assert capsys.readouterr().out == f"--- ModelUtils: 正在从 {label} 下载 org/model 到 {path}...\n"


def test_download_short_cuts(utils, home, fake_hubs, tmp_path):
    # Mapped to None: nothing happens.
    assert utils.download_model_to_local("org/model", "HuggingFace", [{"org/model": None}]) is None
    # An existing folder, even an empty one, is returned as it is.
    existing = tmp_path / "existing"
    existing.mkdir()
    assert utils.download_model_to_local("org/model", "HuggingFace", None, str(existing)) == str(existing)
    assert os.listdir(existing) == []
    # A cached model is migrated instead of downloaded.
    hf_snapshot(home, "org/cached", {"w": b"1"})
    path = utils.download_model_to_local("org/cached", "HuggingFace")
    assert os.listdir(path) == ["w"]
    assert fake_hubs == []


@pytest.mark.parametrize("source, package", [("HuggingFace", "huggingface_hub"), ("ModelScope", "modelscope")])
def test_download_without_the_hub_package(utils, home, monkeypatch, capsys, source, package):
    # Make the import fail the same way whether or not the package exists here.
    monkeypatch.setitem(sys.modules, package, None)
    try:
        __import__(package)
    except ImportError as e:
        reason = str(e)
    assert utils.download_model_to_local("org/model", source) is None
    assert capsys.readouterr().out == f"调用下载模型出错 download_model_to_local : {reason}\n"
    # The empty target folder was created before the import failed.
    assert os.listdir(utils.get_local_model_path("org/model")) == []


def test_download_failure_of_the_hub_is_a_value(utils, home, monkeypatch, capsys):
    def snapshot_download(repo_id, local_dir=None):
        raise ConnectionError("hub unreachable")
    monkeypatch.setitem(sys.modules, "huggingface_hub",
                        types.SimpleNamespace(snapshot_download=snapshot_download))
    assert utils.download_model_to_local("org/model", "HuggingFace") is None
    assert capsys.readouterr().out.endswith(
        "调用下载模型出错 download_model_to_local : hub unreachable\n")


def test_cancellation_passes_through_download(utils, home, monkeypatch):
    def snapshot_download(repo_id, local_dir=None):
        raise SystemExit
    monkeypatch.setitem(sys.modules, "huggingface_hub",
                        types.SimpleNamespace(snapshot_download=snapshot_download))
    with pytest.raises(SystemExit):
        utils.download_model_to_local("org/model", "HuggingFace")


def test_docstrings(portico):
    assert portico.ModelUtils.__doc__ == "模型下载与路径管理工具类"
    doc = portico.ModelUtils.download_model_to_local.__doc__
    assert doc.startswith("下载或迁移模型到本地")
    assert "Args:" in doc and "模型 ID" in doc and "下载源" in doc and "可选的本地路径映射表" in doc
    assert "HuggingFace 或 ModelScope" in doc
