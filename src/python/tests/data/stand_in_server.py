"""Local stand-ins for the network, on 127.0.0.1 only.

    stand_in_server.py --root DIR [--git-root DIR]

Prints "PORT <n>" once listening. Serves:
  /git/<repo>/...     git's smart HTTP protocol through `git http-backend`
  /hang               accepts and never answers
  /status/<code>      a JSON body with that status
  /redirect?to=<url>  302 to <url>
  /big                a body of 17 MiB
  anything else       files and folder listings of --root (a folder of
                      <name>/<wheel> is a simple package index)
"""
import argparse
import http.server
import os
import subprocess
import sys
import time
import urllib.parse


BIG = b"[" + b"0," * (17 << 19) + b"0]"


class Handler(http.server.SimpleHTTPRequestHandler):
    git_root = None

    def log_message(self, *args):
        pass

    def _git(self):
        path, _, query = self.path.partition("?")
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        env = dict(os.environ, GIT_PROJECT_ROOT=self.git_root, GIT_HTTP_EXPORT_ALL="1",
                   PATH_INFO=urllib.parse.unquote(path[len("/git"):]), QUERY_STRING=query,
                   REQUEST_METHOD=self.command, CONTENT_TYPE=self.headers.get("Content-Type", ""),
                   CONTENT_LENGTH=str(len(body)), REMOTE_ADDR="127.0.0.1")
        if self.headers.get("Content-Encoding"):
            env["HTTP_CONTENT_ENCODING"] = self.headers["Content-Encoding"]
        if self.headers.get("Git-Protocol"):
            env["GIT_PROTOCOL"] = self.headers["Git-Protocol"]
        out = subprocess.run(["git", "http-backend"], input=body, env=env, capture_output=True).stdout
        head, _, payload = out.partition(b"\r\n\r\n")
        status = 200
        headers = []
        for line in head.decode("latin-1").split("\r\n"):
            key, _, value = line.partition(":")
            if key.lower() == "status":
                status = int(value.strip().split()[0])
            elif key:
                headers.append((key, value.strip()))
        self.send_response(status)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def _answer(self, status, body, ctype="application/json", extra=()):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        for key, value in extra:
            self.send_header(key, value)
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        if self.path.startswith("/git/"):
            return self._git()
        self._answer(405, "{}")

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path.startswith("/git/"):
            return self._git()
        if path == "/hang":
            time.sleep(60)
            return
        if path.startswith("/status/"):
            code = int(path.rsplit("/", 1)[1])
            return self._answer(code, '{"error": "stand-in"}')
        if path == "/redirect":
            to = urllib.parse.parse_qs(query)["to"][0]
            return self._answer(302, "", extra=[("Location", to)])
        if path == "/big":
            return self._answer(200, BIG)
        return super().do_GET()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--git-root", default=None)
    args = parser.parse_args()
    Handler.git_root = args.git_root
    handler = lambda *a, **k: Handler(*a, directory=args.root, **k)  # noqa: E731
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
