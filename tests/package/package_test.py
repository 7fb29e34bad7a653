#!/usr/bin/python3
"""The Debian package from scripts/package.sh, on this machine, as root.

Builds release N (the project's version) and N+1 in one release tree, checks
them with lintian, desktop-file-validate and appstreamcli, installs N with
apt-get, starts the installed program headless, loads its page and runs a
command, then updates N -> N+1 through the program's own update commands
from a release server on 127.0.0.1 (manifest signed with the tests' release
key), restarts it into N+1, and purges: nothing may be left under /usr or
/opt. Skips (77) unless root with apt, and when a fennlow package is already
installed (it is not this test's to remove).

  package_test.py <source root> <work dir>
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT, WORK = sys.argv[1], sys.argv[2]
SKIP = 77
started = time.monotonic()
children = []


def log(text):
    print(f"[package-test {time.monotonic() - started:6.1f}s] {text}", flush=True)


def run(argv, **kw):
    log("$ " + " ".join(argv))
    return subprocess.run(argv, check=True, text=True, **kw)


def installed(name="fennlow"):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Status}", name], capture_output=True, text=True)
    return "install ok installed" in r.stdout


def purge():
    if installed():
        subprocess.run(["apt-get", "purge", "-y", "-qq", "-o", "DPkg::Lock::Timeout=300", "fennlow"],
                       env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"}, check=False)


def read_url_line(proc, deadline_s=60):
    """The next FENNLOW_URL=... line of a --serve host."""
    end = time.monotonic() + deadline_s
    while time.monotonic() < end:
        line = proc.stdout.readline()
        if not line:
            raise RuntimeError(f"the program ended ({proc.poll()}) before printing its address")
        m = re.match(r"FENNLOW_URL=(\S+)", line.strip())
        if m:
            return m.group(1)
    raise RuntimeError("no FENNLOW_URL")


class Page:
    def __init__(self, url):
        m = re.match(r"(http://127\.0\.0\.1:\d+)/\?token=(\S+)", url)
        assert m, url
        self.base, self.token = m.group(1), m.group(2)

    def html(self):
        with urllib.request.urlopen(self.base + "/", timeout=10) as r:
            return r.status, r.read().decode()

    def call(self, command, args=None, timeout=600):
        req = urllib.request.Request(self.base + "/ipc/" + command, data=json.dumps(args or {}).encode(),
                                     headers={"Authorization": "Bearer " + self.token,
                                              "Content-Type": "application/json"}, method="POST")
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"{command}: {e.code} {e.read().decode(errors='replace')}") from None


def package(version=None):
    argv = ["bash", os.path.join(ROOT, "scripts/package.sh"), "--test-key", "--out", os.path.join(WORK, "dist"),
            "--build-dir", os.path.join(WORK, "build-release")]
    if version:
        argv += ["--version", version]
    t0 = time.monotonic()
    out = run(argv, capture_output=True, env={**os.environ, "FENNLOW_DEB_COMPRESSION": "gzip"}).stdout.strip().splitlines()
    log(f"{out[-2]} ({time.monotonic() - t0:.0f} s)")
    return out[-1]


def main():
    if os.geteuid() != 0 or not shutil.which("apt-get"):
        print("skipped: needs root and apt-get")
        return SKIP
    if installed():
        print("skipped: a fennlow package is installed on this machine")
        return SKIP
    os.makedirs(WORK, exist_ok=True)

    deb_n = package()
    version_n = re.search(r"fennlow_(.+)_amd64\.deb$", deb_n).group(1)
    major, minor, patch = map(int, version_n.split("."))
    version_n1 = f"{major}.{minor}.{patch + 1}"
    deb_n1 = package(version_n1)

    # Debian's checks of the package, its desktop entry and its metainfo.
    run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", deb_n])
    tree = tempfile.mkdtemp(dir=WORK)
    run(["dpkg-deb", "-x", deb_n, tree])
    run(["desktop-file-validate", os.path.join(tree, "usr/share/applications/com.fennlow.video.desktop")])
    run(["appstreamcli", "validate", "--no-net", "--pedantic",
         os.path.join(tree, "usr/share/metainfo/com.fennlow.video.metainfo.xml")])
    files = subprocess.run(["dpkg-deb", "-c", deb_n], capture_output=True, text=True, check=True).stdout
    for path in ("./usr/lib/fennlow/fennlow", "./usr/bin/fennlow -> ../lib/fennlow/fennlow",
                 "./usr/share/mime/packages/com.fennlow.video.xml",
                 "./usr/share/icons/hicolor/256x256/apps/com.fennlow.video.png"):
        assert path in files, f"{path} missing from the package"

    home = tempfile.mkdtemp(dir=WORK)
    site = tempfile.mkdtemp(dir=WORK)
    env = {**os.environ, "HOME": home, "XDG_DATA_HOME": f"{home}/data", "XDG_CACHE_HOME": f"{home}/cache",
           "XDG_RUNTIME_DIR": f"{home}/run", "LANG": "C.UTF-8"}
    os.makedirs(f"{home}/run", mode=0o700)
    try:
        run(["apt-get", "install", "-y", "-qq", "-o", "DPkg::Lock::Timeout=300", deb_n],
            env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
        listed = subprocess.run(["dpkg", "-L", "fennlow"], capture_output=True, text=True, check=True).stdout.split()
        assert run(["fennlow", "--version"], capture_output=True).stdout.strip() == f"Fennlow {version_n}"
        assert shutil.which("fennlow") == "/usr/bin/fennlow"

        # The release server: N+1's manifest, its signature and the package.
        shutil.copy(deb_n1, os.path.join(site, os.path.basename(deb_n1)))
        server = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tests/update/release_server.py"), site],
                                  stdout=subprocess.PIPE, text=True)
        children.append(server)
        port = int(server.stdout.readline().strip().split("=")[1])
        base = f"http://127.0.0.1:{port}"
        os.makedirs(os.path.join(site, "update"))
        data = open(deb_n1, "rb").read()
        manifest = os.path.join(site, "update", "update.json")
        with open(manifest, "w") as f:
            json.dump({"version": version_n1, "date": "2026-12-14", "notes": "The next release.",
                       "minimum_version": version_n,
                       "platforms": {"linux-x86_64-deb": {"url": f"{base}/{os.path.basename(deb_n1)}",
                                                          "size": len(data),
                                                          "sha256": hashlib.sha256(data).hexdigest()}}}, f)
        run(["minisign", "-S", "-s", os.path.join(ROOT, "tests/update/release-test.key"), "-m", manifest,
             "-t", "fennlow release"], capture_output=True)

        # The installed program, headless: its page and one command.
        host = subprocess.Popen(["fennlow", "--serve"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                env={**env, "FENNLOW_UPDATE_URL": f"{base}/update/update.json"}, cwd=home)
        children.append(host)
        page = Page(read_url_line(host))
        status, html = page.html()
        assert status == 200 and "<html" in html.lower(), html[:200]
        info = page.call("host.update.info")
        assert info["current"] == version_n and info["installer"] == "apt-get", info

        # N -> N+1 through the program's own commands, then its restart.
        offer = page.call("host.update.check")
        assert offer["available"] and offer["release"]["version"] == version_n1, offer
        downloaded = page.call("host.update.download")
        assert open(downloaded["path"], "rb").read() == data
        outcome = page.call("host.update.install")
        assert outcome == {"method": "apt-get", "installed": True}, outcome
        assert run(["fennlow", "--version"], capture_output=True).stdout.strip() == f"Fennlow {version_n1}"
        try:
            page.call("host.restart")
        except (RuntimeError, OSError) as e:  # the answer may lose the race with the restart
            log(f"host.restart: {e}")
        page = Page(read_url_line(host))
        status, html = page.html()
        assert status == 200 and "<html" in html.lower()
        assert page.call("host.update.info")["current"] == version_n1
        # Now the newest: the same manifest is no offer.
        assert page.call("host.update.check")["available"] is False
        host.terminate()
        host.wait(timeout=30)
        log(f"updated {version_n} -> {version_n1} through the program and restarted into it")
    finally:
        for c in children:
            if c.poll() is None:
                c.kill()
                c.wait()
        purge()
    left = [p for p in listed if p.startswith(("/usr/lib/fennlow", "/usr/bin/fennlow")) and os.path.lexists(p)]
    left += [p for p in ("/usr/lib/fennlow", "/opt/fennlow", "/usr/bin/fennlow") if os.path.lexists(p)]
    left += [p for p in listed if os.path.isfile(p) or os.path.islink(p)]
    assert not left, f"left after purge: {left}"
    log("purged; nothing left under /usr or /opt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
