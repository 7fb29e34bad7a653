"""A stand-in for the gateway start-up script, to drive the host's
supervision through what a real gateway can do wrong. Behaviour by the
FENNLOW_STAND_IN mode in <user_root>/stand_in.txt:

  traceback   a traceback on standard error, then exit status 1
  silent      never listens, says nothing
  chatty      one line on standard error, then never listens
  records     a bad record, one nested 60,000 deep, a good record, a line
              that is not UTF-8, exit 1
  serve       serves /task_status with the text of <user_root>/task_status.txt
              ("hang": accept and never answer)
"""
import argparse
import http.server
import os
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("--port", type=int)
parser.add_argument("--user_root")
parser.add_argument("--parent_pid", type=int)
parser.add_argument("--state_dir")
parser.add_argument("--token_fd", type=int)
args = parser.parse_args()
mode = open(os.path.join(args.user_root, "stand_in.txt")).read().strip()

if mode == "traceback":
    for i in range(80):
        print(f"noise {i}", file=sys.stderr)
    print("Traceback (most recent call last):", file=sys.stderr)
    print('  File "gateway.py", line 1, in <module>', file=sys.stderr)
    print("ValueError: boom", file=sys.stderr, flush=True)
    sys.exit(1)
if mode == "silent":
    time.sleep(120)
if mode == "chatty":
    print("still thinking", file=sys.stderr, flush=True)
    time.sleep(120)
if mode == "records":
    sys.stderr.write('__PY_EVENT__:{"broken\n')
    sys.stderr.write("__PY_EVENT__:" + "[" * 60000 + "]" * 60000 + "\n")
    sys.stderr.write('__PY_EVENT__:{"event": "python-progress", "data": {"message": "好", "value": 1}}\n')
    sys.stderr.flush()
    sys.stderr.buffer.write(b"bad \xff\xfe bytes\n")
    sys.stderr.buffer.flush()
    sys.exit(1)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def do_GET(self):
        with open(os.path.join(args.user_root, "task_status.txt")) as f:
            body = f.read()
        if body == "hang":
            time.sleep(60)
            return
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
server.daemon_threads = True
server.serve_forever()
