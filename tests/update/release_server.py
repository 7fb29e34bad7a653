#!/usr/bin/python3
"""A stand-in release server on 127.0.0.1 for the updater's tests.

Serves the files under ROOT. ROOT/routes.json (read on every request, so a
test may rewrite it between calls) gives some paths a behaviour:
  {"/a": {"redirect": "http://example.invalid/b"}}   answer 302 to that address
  {"/a": {"truncate": 1000}}                        announce the whole file, send 1000 bytes, close
  {"/a": {"rate": 200000}}                          send about that many bytes per second
Prints "PORT=<n>" once listening.
"""
import http.server
import json
import os
import socketserver
import sys
import time

ROOT = os.path.abspath(sys.argv[1])


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        try:
            with open(os.path.join(ROOT, "routes.json")) as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        path = self.path.split("?")[0]
        rule = routes.get(path, {})
        if "redirect" in rule:
            self.send_response(302)
            self.send_header("Location", rule["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        file = os.path.normpath(os.path.join(ROOT, path.lstrip("/")))
        if not file.startswith(ROOT + os.sep) or not os.path.isfile(file):
            self.send_error(404)
            return
        with open(file, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if "truncate" in rule:
            self.wfile.write(body[: rule["truncate"]])
            self.wfile.flush()
            self.close_connection = True
            return
        rate = rule.get("rate")
        step = max(1, rate // 20) if rate else len(body)
        try:
            for i in range(0, len(body), step):
                self.wfile.write(body[i : i + step])
                if rate:
                    self.wfile.flush()
                    time.sleep(0.05)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", int(sys.argv[2]) if len(sys.argv) > 2 else 0), Handler)
print(f"PORT={server.server_address[1]}", flush=True)
server.serve_forever()
