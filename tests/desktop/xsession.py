"""A private X session for desktop tests: Xvfb, the openbox window manager,
and small wrappers around xdotool, xprop and ImageMagick's import."""

import os
import shutil
import subprocess
import tempfile
import time

SCREEN_W, SCREEN_H = 1600, 1000
TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "import", "convert")


def missing_tools():
    return [t for t in TOOLS if shutil.which(t) is None]


def wait_for(predicate, timeout, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


class XSession:
    """Starts Xvfb on a free display with openbox, and a fresh set of XDG
    folders so each test has its own app data, store and instance lock."""

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="fennlow-desktop-")
        self.xvfb = self.wm = None
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
             "-nolisten", "tcp", "+extension", "GLX"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as r:
            number = r.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.env.update({
            "DISPLAY": self.display,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "XDG_RUNTIME_DIR": self._dir("run", 0o700),
            "XDG_DATA_HOME": self._dir("data"),
            "XDG_CONFIG_HOME": self._dir("config"),
            "XDG_CACHE_HOME": self._dir("cache"),
        })
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "window id #" in self.xprop("-root", "_NET_SUPPORTING_WM_CHECK"), 30,
                 what="the window manager")

    def _dir(self, name, mode=0o755):
        path = os.path.join(self.tmp, name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        return path

    @property
    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "com.fennlow.video")

    def close(self):
        for proc in (self.wm, self.xvfb):
            if proc is None:
                continue
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # -- X tools -----------------------------------------------------------

    def run(self, *argv, check=False):
        out = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=20)
        if check and out.returncode != 0:
            raise AssertionError(f"{argv} failed: {out.stderr}")
        return out.stdout

    def xdotool(self, *args):
        return self.run("xdotool", *args)

    def xprop(self, *args):
        return self.run("xprop", *args)

    def find_windows(self, name, pid=None):
        args = ["search", "--onlyvisible"]
        if pid is not None:
            args += ["--pid", str(pid)]
        out = self.xdotool(*args, "--name", name)
        return [int(w) for w in out.split()]

    def wait_window(self, name, pid=None, timeout=30):
        return wait_for(lambda: self.find_windows(name, pid), timeout,
                        what=f"a window named {name!r}")[0]

    def window_pid(self, wid):
        out = self.xdotool("getwindowpid", str(wid)).strip()
        return int(out) if out else None

    def geometry(self, wid):
        """(x, y, width, height) of the window on the screen."""
        out = self.xdotool("getwindowgeometry", "--shell", str(wid))
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def wm_state(self, wid):
        """The window's _NET_WM_STATE atoms."""
        out = self.xprop("-id", str(wid), "_NET_WM_STATE")
        if "=" not in out:
            return set()
        return {a.strip() for a in out.split("=", 1)[1].split(",") if a.strip()}

    def active_window(self):
        out = self.xdotool("getactivewindow").strip()
        return int(out) if out else None

    def click(self, wid, x, y):
        self.xdotool("mousemove", "--window", str(wid), str(x), str(y))
        time.sleep(0.1)
        self.xdotool("click", "1")

    def activate(self, wid):
        self.xdotool("windowactivate", "--sync", str(wid))

    def key(self, *keys):
        self.xdotool("key", "--delay", "50", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)

    def screenshot(self, wid, path):
        # Grabbed from the screen: the window itself has an alpha channel,
        # which a direct grab of the window reads as black.
        x, y, w, h = self.geometry(wid)
        self.run("import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", path, check=True)
        return path

    def image_stats(self, path):
        """(maximum brightness 0..1, number of distinct colours)."""
        out = self.run("convert", path, "-format", "%[fx:maxima] %k", "info:", check=True)
        maxima, colours = out.split()
        return float(maxima), int(colours)
