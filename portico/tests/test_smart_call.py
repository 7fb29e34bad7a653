"""Argument matching of node calls and the progress callback."""
import fractions
import json

import pytest

PREFIX = "__PY_EVENT__:"
EXT = "/ext/path"


def call(manager, func, inputs):
    return manager.smart_call(func, inputs, EXT)


def test_inputs_config_and_services_by_name(manager):
    manager.config = {"temp_dir": "/t", "text": "from config", "user_root": "/cfg/root"}

    def node(text, temp_dir, progress=None, user_root=None, plugin_path=None, download=None,
             unused="default"):
        return text, temp_dir, progress, user_root, plugin_path, download, unused

    text, temp_dir, progress, user_root, plugin_path, download, unused = call(
        manager, node, {"text": "input wins", "extra": 1})
    assert (text, temp_dir) == ("input wins", "/t")
    assert callable(progress)              # a default value does not stop the callback
    assert user_root == "/cfg/root"        # configuration comes before the service
    assert plugin_path == EXT
    assert download is manager.model_utils
    assert unused == "default"


def test_var_keyword_gets_config_and_services_but_not_stray_inputs(manager):
    manager.config = {"temp_dir": "/t", "plugin_path": "overwritten"}

    def node(a, **kwargs):
        return a, kwargs

    a, kwargs = call(manager, node, {"a": 1, "b": 2})
    assert a == 1
    assert set(kwargs) == {"temp_dir", "plugin_path", "user_root", "progress", "download"}
    assert kwargs["plugin_path"] == EXT and kwargs["temp_dir"] == "/t"
    assert "b" not in kwargs


def test_missing_required_parameter_and_node_errors_pass_through(manager):
    def needs(x):
        return x

    with pytest.raises(TypeError, match="x"):
        call(manager, needs, {})

    def fails():
        raise LookupError("inside")

    with pytest.raises(LookupError, match="inside"):
        call(manager, fails, {})


def progress_of(manager):
    return call(manager, lambda progress: progress, {})


def records(err):
    lines = err.splitlines(keepends=True)
    assert all(line.startswith(PREFIX) and line.endswith("\n") for line in lines), lines
    return lines


@pytest.mark.parametrize("args, value", [
    (("x",), None),
    (("x", 0.75), 0),
    (("x", -2.9), -2),
    (("x", 41), 41),
    (("x", True), 1),
    (("x", fractions.Fraction(7, 2)), 3),
    (("x", 2 ** 70), 2 ** 70),
])
def test_progress_values(manager, capfd, args, value):
    progress_of(manager)(*args)
    (line,) = records(capfd.readouterr().err)
    record = json.loads(line[len(PREFIX):])
    assert record == {"event": "python-progress",
                      "data": {"message": "x", "value": value, "plugin_path": EXT}}
    assert type(record["data"]["value"]) is type(value)


def test_progress_record_is_one_unescaped_line(manager, capfd):
    progress_of(manager)("第一行\n第二行 \"quoted\"", value=3)
    (line,) = records(capfd.readouterr().err)
    assert line == (PREFIX + '{"event": "python-progress", "data": {"message": '
                    '"第一行\\n第二行 \\"quoted\\"", "value": 3, "plugin_path": "/ext/path"}}\n')


class Text(str):
    pass


@pytest.mark.parametrize("args, message", [
    ((5,), "Argument 'msg' has incorrect type (expected str, got int)"),
    ((None,), "Argument 'msg' has incorrect type (expected str, got NoneType)"),
    ((Text("x"),), "Argument 'msg' has incorrect type (expected str, got Text)"),
    (("x", "50"), "Argument 'value' has incorrect type (expected int, got str)"),
    (("x", 1j), "Argument 'value' has incorrect type (expected int, got complex)"),
    # value is checked first
    ((5, "50"), "Argument 'value' has incorrect type (expected int, got str)"),
])
def test_progress_type_errors(manager, capfd, args, message):
    with pytest.raises(TypeError) as info:
        progress_of(manager)(*args)
    assert str(info.value) == message
    assert capfd.readouterr().err == ""
