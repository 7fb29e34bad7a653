#!/usr/bin/python3
"""The editor in the desktop window (WebKitGTK) under a virtual X server: a
small project opens, the preview draws with the 2D canvas and says so (the
window's engine has no WebGPU), and files dragged from another program onto
the media bin are imported.

    test_editor_window.py --exe build/stage/fennlow [--shot docs/editor-desktop.png]

Exits with 77 (reported as skipped) when Xvfb or the X tools are missing.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import XSession, missing_tools, wait_for  # noqa: E402

EXE = None
SHOT = None
MEDIA_SHOT = None
TITLE_PATTERN = "^Velbrook - "

# Injected into the page: opens the project, puts the playhead inside the
# crossfade (half way) and reports what the editor shows through the store.
SCRIPT = """
(async () => {
  const until = async (f) => { while (!f()) await new Promise((r) => setTimeout(r, 50)); };
  await until(() => window.fennlowEditor && window.fennlowEditor.settings.loaded);
  const E = window.fennlowEditor;
  await E.openProjectPath(%(project)s);
  E.playback.time = 3;
  E.selectedClipUuid.value = 'c2';
  await new Promise((r) => setTimeout(r, 1500));
  const report = {
    clips: document.querySelectorAll('.clip').length,
    bin: document.querySelectorAll('.bin-item').length,
    renderer: document.querySelector('.preview-canvas').dataset.renderer,
    note: !!document.querySelector('.preview-note'),
    webgpu: 'gpu' in navigator,
    // Where a file dropped on the media bin lands (page pixels).
    binPoint: (() => {
      const r = document.querySelector('[data-panel="media"]').getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height * 0.6)];
    })(),
  };
  await window.fennlow.invoke('host.store.set', { store: 'editor-probe.json', key: 'report', value: report });
  // A drop: report it once the bin has taken the file (or after 15 s).
  window.fennlow.listen('drag-drop', async (e) => {
    const end = Date.now() + 15000;
    while (document.querySelectorAll('.bin-item').length < 3 && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    const value = { ...e.payload, bin: [...document.querySelectorAll('.bin-label')].map((x) => x.textContent) };
    await window.fennlow.invoke('host.store.set', { store: 'editor-probe.json', key: 'drop', value });
  });
})();
"""

# A second program that offers a file for dragging (GTK, as a file manager does).
DRAG_SOURCE = r"""
import sys, gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, Gdk
uri = sys.argv[1]
win = Gtk.Window(title='drag-source')
win.set_default_size(160, 120)
win.move(0, 0)
box = Gtk.EventBox()
box.add(Gtk.Label(label='drag me'))
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new('text/uri-list', 0, 0)], Gdk.DragAction.COPY)
box.connect('drag-data-get', lambda w, ctx, data, info, time: data.set_uris([uri]))
win.add(box)
win.connect('destroy', Gtk.main_quit)
win.show_all()
Gtk.main()
"""


def read_store(session, name):
    try:
        with open(os.path.join(session.data_dir, "stores", name), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class EditorWindow(unittest.TestCase):
    def setUp(self):
        self.session = XSession()
        self.procs = []
        s = self.session
        media = os.path.join(s.tmp, "media")
        work = os.path.join(s.tmp, "work")
        os.makedirs(media)
        os.makedirs(work)
        self.clip = os.path.join(media, "clip.webm")
        self.extra = os.path.join(media, "dropped.png")
        image = os.path.join(media, "coffee.png")
        ff = lambda *a: subprocess.run(["ffmpeg", "-hide_banner", "-v", "error", "-y", *a], check=True)
        ff("-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-f", "lavfi", "-i", "sine=frequency=330",
           "-t", "4", "-c:v", "libvpx", "-b:v", "600k", "-c:a", "libopus", self.clip)
        skimage = "/usr/lib/python3/dist-packages/skimage/data"
        shutil.copy(os.path.join(skimage, "coffee.png"), image)
        shutil.copy(os.path.join(skimage, "astronaut.png"), self.extra)
        project = {
            "format": "fennlow-project", "version": 1, "fps": 30, "workDir": work,
            "media": [
                {"uuid": "m1", "label": "clip.webm", "type": "video", "duration": 4, "width": 640, "height": 360,
                 "hasAudio": True, "file": {"raw": self.clip}},
                {"uuid": "m2", "label": "coffee.png", "type": "image", "width": 400, "height": 300,
                 "file": {"raw": image}},
            ],
            "tracks": [{"uuid": "S1", "kind": "subtitle", "name": ""},
                       {"uuid": "V1", "kind": "video", "name": ""},
                       {"uuid": "A1", "kind": "audio", "name": ""}],
            "clips": [
                {"uuid": "c1", "trackUuid": "V1", "start": 0, "duration": 3, "inPoint": 0.5,
                 "media": {"media_uuid": "m1"}},
                {"uuid": "c2", "trackUuid": "V1", "start": 3, "duration": 4, "inPoint": 0,
                 "media": {"media_uuid": "m2"}},
                {"uuid": "s1", "trackUuid": "S1", "start": 0.5, "duration": 2.5, "inPoint": 0,
                 "text": "A small project in the desktop window"},
            ],
            "transitions": [{"uuid": "t1", "trackUuid": "V1", "fromClip": "c1", "toClip": "c2",
                             "duration": 1, "name": "crossfade"}],
        }
        self.project = os.path.join(work, "small.fennlow")
        with open(self.project, "w", encoding="utf-8") as f:
            json.dump(project, f)
        stores = os.path.join(s.data_dir, "stores")
        os.makedirs(stores, exist_ok=True)
        with open(os.path.join(stores, "editor.json"), "w", encoding="utf-8") as f:
            json.dump({"workDir": work, "locale": "en"}, f)
        script = os.path.join(s.tmp, "page.js")
        with open(script, "w", encoding="utf-8") as f:
            f.write(SCRIPT % {"project": json.dumps(self.project)})
        self.log = open(os.path.join(s.tmp, "run.log"), "wb")
        self.program = subprocess.Popen([EXE], env={**s.env, "FENNLOW_TEST_SCRIPT": script},
                                        stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.procs.append(self.program)

    def tearDown(self):
        for p in self.procs:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        self.log.close()
        self.session.close()

    def test_editor_opens_a_project_and_takes_dropped_files(self):
        s = self.session
        wid = s.wait_window(TITLE_PATTERN, pid=self.program.pid, timeout=60)
        report = wait_for(lambda: read_store(s, "editor-probe.json").get("report"), 60,
                          what="the page's report")
        self.assertEqual(report["clips"], 3)
        self.assertEqual(report["bin"], 2)
        self.assertEqual(report["renderer"], "canvas2d")
        self.assertFalse(report["webgpu"])
        self.assertTrue(report["note"], "the 2D-canvas note is shown")
        shot = os.path.join(s.tmp, "editor.png")

        def painted():
            s.screenshot(wid, shot)
            return s.image_stats(shot)[1] > 500  # the editor with pictures, not a flat window
        wait_for(painted, 40, interval=0.5, what="the editor to paint")
        time.sleep(2)  # thumbnails
        s.screenshot(wid, shot)
        if SHOT:
            shutil.copy(shot, SHOT)

        # Drag a file from another program onto the media bin.
        source = subprocess.Popen(["/usr/bin/python3", "-c", DRAG_SOURCE, "file://" + self.extra],
                                  env=s.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(source)
        src = s.wait_window("^drag-source$", timeout=30)
        sx, sy, sw, sh = s.geometry(src)
        x, y, w, h = s.geometry(wid)
        s.xdotool("mousemove", str(sx + sw // 2), str(sy + sh // 2))
        time.sleep(0.3)
        s.xdotool("mousedown", "1")
        bx, by = report["binPoint"]
        for i in range(1, 21):
            s.xdotool("mousemove", str(sx + sw // 2 + (x + bx - sx - sw // 2) * i // 20),
                      str(sy + sh // 2 + (y + by - sy - sh // 2) * i // 20))
            time.sleep(0.05)
        time.sleep(0.5)
        s.xdotool("mouseup", "1")
        drop = wait_for(lambda: read_store(s, "editor-probe.json").get("drop"), 30, what="the drop event")
        self.assertEqual(drop["paths"], [self.extra])
        self.assertTrue(0 < drop["position"]["x"] < w and 0 < drop["position"]["y"] < h, drop)
        self.assertEqual(drop["bin"], ["clip.webm", "coffee.png", "dropped.png"])


# Injected into the page: puts the playhead at each asked time (paused),
# waits for the preview to show the expected colour at its centre and
# reports what it showed, with the messages about undecodable clips.
MEDIA_SCRIPT = """
(async () => {
  const until = async (f) => { while (!f()) await new Promise((r) => setTimeout(r, 50)); };
  await until(() => window.fennlowEditor && window.fennlowEditor.settings.loaded);
  const E = window.fennlowEditor;
  await E.openProjectPath(%(project)s);
  const canvas = document.querySelector('.preview-canvas');
  const centre = () => {
    const c = document.createElement('canvas');
    c.width = 1; c.height = 1;
    c.getContext('2d').drawImage(canvas, canvas.width / 2, canvas.height / 2, 1, 1, 0, 0, 1, 1);
    return Array.from(c.getContext('2d').getImageData(0, 0, 1, 1).data.slice(0, 3));
  };
  const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 60);
  const report = { frames: [] };
  for (const [time, expected] of %(checks)s) {
    E.playback.time = time;
    const end = Date.now() + 15000;
    while (!near(centre(), expected) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    report.frames.push({ time, expected, shown: centre() });
  }
  E.playback.time = %(broken_time)s;
  const end = Date.now() + 15000;
  while (!document.querySelector('.preview-error') && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  report.previewError = document.querySelector('.preview-error')?.textContent ?? null;
  report.clipWarnings = [...document.querySelectorAll('.clip .clip-warning')].map((w) => w.closest('.clip').dataset.clip);
  await window.fennlow.invoke('host.store.set', { store: 'editor-probe.json', key: 'media', value: report });
})();
"""


class MediaInTheWindow(unittest.TestCase):
    """H.264/AAC and WebM clips in the window's own media engine, paused at
    the playhead, and a clip it cannot decode."""

    RED, BLUE, GREEN, YELLOW = [255, 0, 0], [0, 0, 255], [0, 128, 0], [255, 255, 0]

    def setUp(self):
        self.session = XSession()
        s = self.session
        media = os.path.join(s.tmp, "media")
        work = os.path.join(s.tmp, "work")
        os.makedirs(media)
        os.makedirs(work)
        ff = lambda *a: subprocess.run(["ffmpeg", "-hide_banner", "-v", "error", "-y", *a], check=True)

        def two_colours(path, first, second, codec):
            ff("-f", "lavfi", "-i", f"color={first}:s=320x240:r=30:d=2", "-f", "lavfi", "-i", f"color={second}:s=320x240:r=30:d=2",
               "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
               "-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]", "-map", "2:a", *codec, path)
        h264 = os.path.join(media, "camera.mp4")
        webm = os.path.join(media, "screen.webm")
        broken = os.path.join(media, "broken.mp4")
        two_colours(h264, "red", "blue", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"])
        two_colours(webm, "green", "yellow", ["-c:v", "libvpx", "-b:v", "300k", "-c:a", "libopus"])
        with open(broken, "wb") as f:
            f.write(os.urandom(64 * 1024))
        video = lambda uuid, path: {"uuid": uuid, "label": os.path.basename(path), "type": "video", "duration": 4,
                                    "width": 320, "height": 240, "hasAudio": True, "file": {"raw": path}}
        project = {
            "format": "fennlow-project", "version": 1, "fps": 30, "workDir": work,
            "media": [video("m1", h264), video("m2", webm), video("m3", broken)],
            "tracks": [{"uuid": "V1", "kind": "video", "name": ""}],
            "clips": [
                {"uuid": "c1", "trackUuid": "V1", "start": 0, "duration": 4, "inPoint": 0, "media": {"media_uuid": "m1"}},
                {"uuid": "c2", "trackUuid": "V1", "start": 6.8, "duration": 4, "inPoint": 0, "media": {"media_uuid": "m2"}},
                {"uuid": "c3", "trackUuid": "V1", "start": 12, "duration": 2, "inPoint": 0, "media": {"media_uuid": "m3"}},
            ],
            "transitions": [],
        }
        path = os.path.join(work, "media.fennlow")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(project, f)
        stores = os.path.join(s.data_dir, "stores")
        os.makedirs(stores, exist_ok=True)
        with open(os.path.join(stores, "editor.json"), "w", encoding="utf-8") as f:
            json.dump({"workDir": work, "locale": "en"}, f)
        # Paused: the H.264 clip's two halves, then the WebM at 9.01 s
        # (2.21 s into its source: its second colour, not its first frame).
        self.checks = [[1, self.RED], [3, self.BLUE], [9.01, self.YELLOW], [7.5, self.GREEN]]
        script = os.path.join(s.tmp, "page.js")
        with open(script, "w", encoding="utf-8") as f:
            f.write(MEDIA_SCRIPT % {"project": json.dumps(path), "checks": json.dumps(self.checks), "broken_time": 12.5})
        self.log = open(os.path.join(s.tmp, "run.log"), "wb")
        self.program = subprocess.Popen([EXE], env={**s.env, "FENNLOW_TEST_SCRIPT": script},
                                        stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def tearDown(self):
        self.program.terminate()
        try:
            self.program.wait(10)
        except subprocess.TimeoutExpired:
            self.program.kill()
        self.log.close()
        self.session.close()

    def test_h264_and_webm_show_the_frame_at_the_paused_playhead_and_an_undecodable_clip_says_so(self):
        s = self.session
        wid = s.wait_window(TITLE_PATTERN, pid=self.program.pid, timeout=60)
        report = wait_for(lambda: read_store(s, "editor-probe.json").get("media"), 120, what="the page's report")
        for frame in report["frames"]:
            self.assertTrue(all(abs(a - b) < 60 for a, b in zip(frame["shown"], frame["expected"])), frame)
        self.assertIsNotNone(report["previewError"], "no message over the preview")
        self.assertIn("broken.mp4", report["previewError"])
        self.assertEqual(report["clipWarnings"], ["c3"])
        if MEDIA_SHOT:
            s.screenshot(wid, MEDIA_SHOT)


def main():
    global EXE, SHOT, MEDIA_SHOT
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--shot")
    parser.add_argument("--media-shot")
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    SHOT = args.shot and os.path.abspath(args.shot)
    MEDIA_SHOT = args.media_shot and os.path.abspath(args.media_shot)
    if missing_tools():
        print("skipped: missing", ", ".join(missing_tools()))
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
