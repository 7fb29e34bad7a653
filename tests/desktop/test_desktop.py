#!/usr/bin/python3
"""Runs the real program under a virtual X server with a window manager:
the window, the ready handshake, the load watchdog and its restart, the
single-instance hand-over, the page's window controls and the host dialogs.

    test_desktop.py --exe build/stage/fennlow [unittest arguments, e.g. -k Watchdog]

Exits with 77 (reported as skipped) when Xvfb or the X tools are missing.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import SCREEN_H, SCREEN_W, XSession, missing_tools, wait_for  # noqa: E402

EXE = None
TITLE = "Velbrook - 轻量级视频编辑器：Fennlow Video Editor"
TITLE_PATTERN = "^Velbrook - "
# A page that paints but never announces itself.
SILENT_PAGE = "data:text/html,<body style='background:%23335'><h1 style='color:white'>silent</h1></body>"
# The page's title bar: 32 px high, three 46 px buttons at the right edge.
TITLEBAR_Y = 16
MINIMISE_FROM_RIGHT, MAXIMISE_FROM_RIGHT, CLOSE_FROM_RIGHT = 115, 69, 23


def process_alive(pid):
    """True while `pid` runs (a zombie waiting for its parent counts as gone)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Program:
    """One launch of the program, its output collected in a file."""

    def __init__(self, session, *args, env=None):
        self.session = session
        self.log_path = os.path.join(session.tmp, f"run-{time.monotonic_ns()}.log")
        self._log = open(self.log_path, "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen([EXE, *args], env={**session.env, **(env or {})},
                                     stdout=self._log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)

    @property
    def pid(self):
        return self.proc.pid

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_output(self, text, timeout=60):
        wait_for(lambda: text in self.output(), timeout, what=f"{text!r} in the output")

    def wait_exit(self, timeout=20):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end; output:\n{self.output()}")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
        self._log.close()


class DesktopCase(unittest.TestCase):
    def setUp(self):
        self.session = XSession()
        self.programs = []
        self.extra_pids = []

    def tearDown(self):
        for pid in self.extra_pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for p in self.programs:
            p.stop()
        if self._outcome_failed():
            for p in self.programs:
                sys.stderr.write(f"--- output of pid {p.pid}:\n{p.output()}\n")
        self.session.close()

    def _outcome_failed(self):
        result = getattr(self._outcome, "result", None)
        errors = getattr(result, "errors", []) + getattr(result, "failures", [])
        return any(test is self for test, _ in errors)

    def launch(self, *args, env=None):
        p = Program(self.session, *args, env=env)
        self.programs.append(p)
        return p

    def main_window(self, program, timeout=30):
        return self.session.wait_window(TITLE_PATTERN, pid=program.pid, timeout=timeout)


class Window(DesktopCase):
    def test_window_appears_frameless_centred_and_painted_and_the_page_reports_ready(self):
        s = self.session
        p = self.launch()
        wid = self.main_window(p)
        p.wait_output("收到就绪事件")

        self.assertEqual(s.xdotool("getwindowname", str(wid)).strip(), TITLE)
        x, y, w, h = s.geometry(wid)
        self.assertEqual((w, h), (1280, 800))
        self.assertLessEqual(abs(x - (SCREEN_W - w) // 2), 2)
        self.assertLessEqual(abs(y - (SCREEN_H - h) // 2), 2)
        # No system title bar or frame: the window manager adds nothing.
        self.assertIn("= 0, 0, 0, 0", s.xprop("-id", str(wid), "_NET_FRAME_EXTENTS"))
        self.assertIn("minimum size: 1024 by 768", s.xprop("-id", str(wid), "WM_NORMAL_HINTS"))
        self.assertIn('"com.fennlow.video"', s.xprop("-id", str(wid), "WM_CLASS"))

        # The page has painted: not one flat black picture.
        shot = os.path.join(s.tmp, "window.png")

        def painted():
            s.screenshot(wid, shot)
            maxima, colours = s.image_stats(shot)
            return maxima > 0.05 and colours > 2
        wait_for(painted, 40, interval=0.5, what="the page to paint")
        if os.environ.get("FENNLOW_SCREENSHOT"):
            os.replace(shot, os.environ["FENNLOW_SCREENSHOT"])

    def test_title_bar_buttons_minimise_maximise_restore_and_close_the_window(self):
        s = self.session
        p = self.launch()
        wid = self.main_window(p)
        p.wait_output("收到就绪事件")
        maximised = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}

        s.click(wid, 1280 - MAXIMISE_FROM_RIGHT, TITLEBAR_Y)
        wait_for(lambda: maximised <= s.wm_state(wid), 10, what="the window to maximise")
        wait_for(lambda: s.geometry(wid)[2] == SCREEN_W, 10, what="the full screen width")

        # The page lays itself out anew for the wider window a moment after
        # the window grows; until then its button is still where it was.
        def restored():
            if not (maximised & s.wm_state(wid)):
                return True
            s.click(wid, SCREEN_W - MAXIMISE_FROM_RIGHT, TITLEBAR_Y)
            time.sleep(1.5)
            return not (maximised & s.wm_state(wid))
        wait_for(restored, 20, what="the window to restore")
        wait_for(lambda: s.geometry(wid)[2:] == (1280, 800), 10, what="the restored size")

        s.click(wid, 1280 - MINIMISE_FROM_RIGHT, TITLEBAR_Y)
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in s.wm_state(wid), 10, what="the window to minimise")

        # Un-minimise it by hand, then close it from the page.
        s.xdotool("windowmap", "--sync", str(wid))
        s.activate(wid)
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" not in s.wm_state(wid), 10, what="the window to come back")
        s.click(wid, 1280 - CLOSE_FROM_RIGHT, TITLEBAR_Y)
        self.assertEqual(p.wait_exit(), 0)

    def test_dragging_the_title_bar_moves_the_window(self):
        s = self.session
        p = self.launch()
        wid = self.main_window(p)
        p.wait_output("收到就绪事件")
        x0, y0, _, _ = s.geometry(wid)
        s.xdotool("mousemove", "--window", str(wid), "300", str(TITLEBAR_Y))
        s.xdotool("mousedown", "1")
        time.sleep(0.5)  # the page asks the host to start the move
        for step in range(1, 11):
            s.xdotool("mousemove", "--window", str(wid), str(300 + 12 * step), str(TITLEBAR_Y + 8 * step))
            time.sleep(0.05)
        s.xdotool("mouseup", "1")
        wait_for(lambda: s.geometry(wid)[0] - x0 >= 60, 15, what="the window to move")
        self.assertGreaterEqual(s.geometry(wid)[1] - y0, 40)


class SingleInstance(DesktopCase):
    def test_a_second_launch_ends_and_brings_the_first_window_forward(self):
        s = self.session
        first = self.launch()
        wid = self.main_window(first)
        first.wait_output("收到就绪事件")
        s.xdotool("windowminimize", "--sync", str(wid))
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in s.wm_state(wid), 10, what="the window to minimise")

        second = self.launch()
        started = time.monotonic()
        self.assertEqual(second.wait_exit(30), 0)
        self.assertLess(time.monotonic() - started, 20)
        self.assertIn("程序已在运行", second.output())

        wait_for(lambda: "_NET_WM_STATE_HIDDEN" not in s.wm_state(wid), 10, what="the window to come back")
        wait_for(lambda: s.active_window() == wid, 10, what="the first window to be active")
        self.assertIsNone(first.proc.poll())
        self.assertEqual(s.find_windows(TITLE_PATTERN), [wid])


class Watchdog(DesktopCase):
    def startup_failure_dialog(self, program):
        # Titled in the system language when the page saved none.
        wid = self.session.wait_window("^(启动失败|Start-up failed)$", timeout=40)
        waited = time.monotonic() - program.started
        self.assertGreaterEqual(waited, 15)
        self.assertIn("前端加载超时", program.output())
        self.assertNotIn("收到就绪事件", program.output())
        return wid

    def test_escape_on_the_startup_failure_dialog_ends_with_status_0(self):
        s = self.session
        p = self.launch("--page-url", SILENT_PAGE)
        self.main_window(p)
        dialog = self.startup_failure_dialog(p)
        s.activate(dialog)
        s.key("Escape")
        self.assertEqual(p.wait_exit(), 0)

    def test_ok_on_the_startup_failure_dialog_starts_a_new_process(self):
        s = self.session
        p = self.launch("--page-url", SILENT_PAGE)
        self.main_window(p)
        dialog = self.startup_failure_dialog(p)
        s.activate(dialog)
        s.key("Return")
        self.assertEqual(p.wait_exit(), 0)

        def new_window():
            for wid in s.find_windows(TITLE_PATTERN):
                pid = s.window_pid(wid)
                if pid and pid != p.pid:
                    return pid
            return None
        new_pid = wait_for(new_window, 30, what="the restarted program's window")
        self.extra_pids.append(new_pid)
        with open(f"/proc/{new_pid}/cmdline", "rb") as f:
            argv = f.read().split(b"\0")
        self.assertIn(b"--page-url", argv)  # same arguments again


class Browser(DesktopCase):
    def test_browser_mode_shows_the_page_in_chromium_with_its_own_profile(self):
        if not any(shutil.which(b) for b in ("chromium", "chromium-browser", "google-chrome-stable", "google-chrome")):
            self.skipTest("no Chromium or Chrome installed")
        s = self.session
        p = self.launch("--browser")
        p.wait_output("收到就绪事件", timeout=60)  # the page runs in the browser and reached the host
        self.assertIn("浏览器模式", p.output())
        browser = s.wait_window("^Fennlow$", timeout=30)
        self.assertNotEqual(s.window_pid(browser), p.pid)
        self.assertEqual(s.find_windows(TITLE_PATTERN), [])  # no window of our own
        self.assertTrue(os.path.isdir(os.path.join(s.data_dir, "browser-profile", "Default")))
        # Closing the browser window ends the program.
        s.activate(browser)
        s.key("ctrl+shift+w")
        self.assertEqual(p.wait_exit(30), 0)

    def test_browser_mode_is_the_one_instance_and_its_browser_ends_with_it(self):
        if not any(shutil.which(b) for b in ("chromium", "chromium-browser", "google-chrome-stable", "google-chrome")):
            self.skipTest("no Chromium or Chrome installed")
        s = self.session

        def browser_of(program):
            program.wait_output("收到就绪事件", timeout=60)
            return s.window_pid(s.wait_window("^Fennlow$", timeout=30))

        # A second launch, in either mode, hands over to the running one.
        p = self.launch("--browser")
        browser = browser_of(p)
        for args in (["--browser"], []):
            again = self.launch(*args)
            self.assertEqual(again.wait_exit(30), 0)
            self.assertIn("程序已在运行", again.output())
        # SIGTERM ends the program like a closed window: its browser goes too.
        os.kill(p.pid, signal.SIGTERM)
        self.assertEqual(p.wait_exit(30), 0)
        wait_for(lambda: not process_alive(browser), 20, what="the browser to end with the program")
        # So does a program that is killed outright.
        p = self.launch("--browser")
        browser = browser_of(p)
        os.kill(p.pid, signal.SIGKILL)
        p.wait_exit(10)
        wait_for(lambda: not process_alive(browser), 20, what="the browser to end with the killed program")


class PageFacilities(DesktopCase):
    """The page calls host.* commands through its own bridge (a script
    injected into the page in test builds); the test answers each dialog with
    the keyboard and reads the answers back from the page's store."""

    SCRIPT = r"""
(async () => {
  while (!window.fennlow) await new Promise((r) => setTimeout(r, 50));
  const f = window.fennlow;
  const steps = %(steps)s;
  %(before)s
  for (const [name, command, args] of steps) {
    let result;
    try { result = { ok: (await f.invoke(command, args)) ?? null }; }
    catch (e) { result = { err: String(e) }; }
    await f.invoke('host.store.set', { store: 'dialog-test.json', key: name, value: result });
  }
})();
"""

    def run_page_script(self, steps, before="", env=None):
        script = os.path.join(self.session.tmp, "page.js")
        with open(script, "w", encoding="utf-8") as f:
            f.write(self.SCRIPT % {"steps": json.dumps(steps, ensure_ascii=False), "before": before})
        return self.launch(env={"FENNLOW_TEST_SCRIPT": script, **(env or {})})

    def answers(self):
        path = os.path.join(self.session.data_dir, "stores", "dialog-test.json")
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def answer(self, title, *keys, text=None):
        s = self.session
        wid = s.wait_window(f"^{title}$", timeout=30)
        s.activate(wid)
        time.sleep(0.3)
        if text is not None:
            s.key("ctrl+l")
            s.type(text)
            time.sleep(0.3)
        s.key(*keys)
        wait_for(lambda: not s.find_windows(f"^{title}$"), 10, what=f"{title} to close")

    def test_message_confirm_open_and_save_answered_by_the_user(self):
        folder = os.path.join(self.session.tmp, "media")
        os.makedirs(folder)
        clip = os.path.join(folder, "clip.mp4")
        open(clip, "wb").close()
        steps = [
            ["message", "host.dialog.message", {"title": "消息测试", "message": "导出完成", "kind": "info"}],
            ["confirm_yes", "host.dialog.confirm", {"title": "确认测试一", "message": "继续吗？"}],
            ["confirm_no", "host.dialog.confirm", {"title": "确认测试二", "message": "继续吗？"}],
            ["open", "host.dialog.open", {"title": "打开测试", "defaultPath": folder,
                                          "filters": [{"name": "视频", "extensions": ["mp4"]}]}],
            ["open_cancel", "host.dialog.open", {"title": "打开取消", "multiple": True}],
            ["save", "host.dialog.save", {"title": "保存测试", "defaultPath": os.path.join(folder, "out.gif"),
                                          "filters": [{"name": "GIF", "extensions": ["gif"]}]}],
        ]
        p = self.run_page_script(steps)
        self.main_window(p)
        self.answer("消息测试", "Return")
        self.answer("确认测试一", "Return")
        self.answer("确认测试二", "Escape")
        self.answer("打开测试", "Return", text=clip)
        self.answer("打开取消", "Escape")
        self.answer("保存测试", "Return")
        wait_for(lambda: "save" in self.answers(), 10, what="the last answer")

        self.assertEqual(self.answers(), {
            "message": {"ok": None},
            "confirm_yes": {"ok": True},
            "confirm_no": {"ok": False},
            "open": {"ok": clip},
            "open_cancel": {"ok": None},
            "save": {"ok": os.path.join(folder, "out.gif")},
        })

    def test_web_mail_and_phone_links_go_to_the_desktop_handler_and_nothing_else_does(self):
        # The desktop's handler is replaced by one that records its argument.
        bin_dir = os.path.join(self.session.tmp, "bin")
        os.makedirs(bin_dir)
        opened = os.path.join(self.session.tmp, "opened.txt")
        handler = os.path.join(bin_dir, "xdg-open")
        with open(handler, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened}"\n')
        os.chmod(handler, 0o755)
        steps = [
            ["web", "host.open_url", {"url": "https://example.org/docs?a=1&b=2"}],
            ["mail", "host.open_url", {"url": "mailto:team@example.org"}],
            ["file", "host.open_url", {"url": "file:///etc/passwd"}],
            ["script", "host.open_url", {"url": "javascript:alert(1)"}],
        ]
        # A link with target "_blank" for the test to click.
        link = ("const a = document.createElement('a'); a.href = 'https://example.org/blank'; a.target = '_blank';"
                "a.textContent = 'link'; a.style.cssText = 'position:fixed;left:0;top:100px;width:300px;"
                "height:100px;display:block;background:#fff;z-index:99';"
                "document.body.appendChild(a);")
        p = self.run_page_script(steps, before=link,
                                 env={"PATH": bin_dir + os.pathsep + self.session.env["PATH"]})
        wid = self.main_window(p)
        wait_for(lambda: "script" in self.answers(), 30, what="the page's calls")
        self.session.click(wid, 150, 150)

        def lines():
            try:
                with open(opened) as f:
                    return f.read().split()
            except OSError:
                return []
        wait_for(lambda: len(lines()) >= 3, 10, what="three links handed to the desktop")
        time.sleep(0.5)
        self.assertEqual(sorted(lines()), sorted(["https://example.org/docs?a=1&b=2", "mailto:team@example.org",
                                                  "https://example.org/blank"]))
        a = self.answers()
        self.assertEqual(a["web"], {"ok": None})
        self.assertEqual(a["file"], {"err": "不允许打开此类链接: file"})
        self.assertEqual(a["script"], {"err": "不允许打开此类链接: javascript"})
        # The window still shows the front end.
        self.assertEqual(self.session.find_windows(TITLE_PATTERN), [wid])


def main():
    global EXE
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--exe":
        EXE = os.path.abspath(args[1])
        args = args[2:]
    if not EXE or not os.access(EXE, os.X_OK):
        print(f"usage: {sys.argv[0]} --exe <fennlow> [unittest args]", file=sys.stderr)
        return 2
    missing = missing_tools()
    if missing:
        print(f"SKIP: desktop tests need {', '.join(missing)} (Debian: xvfb openbox xdotool "
              "x11-utils imagemagick)")
        return 77
    program = unittest.main(argv=[sys.argv[0], *args], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
