#!/usr/bin/python3
"""Gateway figures: start-to-listening time and /execute round trip.

Runs the built gateway (gateway.py + the compiled module) and, side by side,
a baseline: a bare uvicorn + FastAPI app on the same interpreter with one
trivial route. Prints medians and the ratio gateway / baseline.

    /usr/bin/python3 bench/portico/gateway_bench.py [--scripts DIR] [--runs N]

DIR defaults to build-portico/stage/resources/python/Scripts.
Targets: start-to-listening median < 1.5 s (the host gives up after 10 s).
"""
import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

PYTHON = "/usr/bin/python3"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

BASELINE = """
import sys
from fastapi import FastAPI
import uvicorn
app = FastAPI()
@app.post("/execute")
async def execute():
    return {"status": "success", "data": {"success": 1, "result": "x", "message": ""}}
uvicorn.run(app, host="127.0.0.1", port=int(sys.argv[1]), log_level="warning")
"""

NODE = """
class Echo:
    INPUT_TYPES = staticmethod(lambda: {})
    def run(self, text="x"):
        return text
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(args, port):
    t0 = time.perf_counter()
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while True:
        if proc.poll() is not None:
            raise SystemExit(f"process ended early: {args}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return proc, time.perf_counter() - t0
        except OSError:
            time.sleep(0.005)


def post(port, body, n):
    data = json.dumps(body).encode()
    times = []
    for _ in range(n):
        req = urllib.request.Request(f"http://127.0.0.1:{port}/execute", data=data, method="POST")
        t0 = time.perf_counter()
        with urllib.request.urlopen(req) as r:
            r.read()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scripts", default=os.path.join(ROOT, "build-portico", "stage", "resources",
                                                      "python", "Scripts"))
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--requests", type=int, default=200)
    opts = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        node_dir = os.path.join(tmp, "python", "fennlow_nodes", "echo")
        os.makedirs(node_dir)
        with open(os.path.join(node_dir, "main.py"), "w") as f:
            f.write(NODE)
        baseline_py = os.path.join(tmp, "baseline.py")
        with open(baseline_py, "w") as f:
            f.write(BASELINE)

        figures = {}
        for label, make_args in (
            ("gateway", lambda p: [PYTHON, os.path.join(opts.scripts, "gateway.py"), "--port", str(p),
                                   "--user_root", os.path.join(tmp, "python"),
                                   "--parent_pid", str(os.getpid())]),
            ("baseline", lambda p: [PYTHON, baseline_py, str(p)]),
        ):
            starts, rtts = [], []
            for i in range(opts.runs):
                port = free_port()
                proc, took = start(make_args(port), port)
                starts.append(took)
                if i == 0:
                    post(port, {"plugin_id": "echo"}, 5)  # first call loads the extensions
                    rtts.append(post(port, {"plugin_id": "echo", "inputs": {"text": "x"}}, opts.requests))
                proc.kill()
                proc.wait()
            figures[label] = (statistics.median(starts), min(starts), max(starts), rtts[0])

    print(f"{'':10} {'start median':>13} {'min':>8} {'max':>8} {'/execute median':>16}")
    for label, (med, lo, hi, rtt) in figures.items():
        print(f"{label:10} {med * 1000:10.0f} ms {lo * 1000:5.0f} ms {hi * 1000:5.0f} ms {rtt * 1e6:13.0f} us")
    g, b = figures["gateway"], figures["baseline"]
    print(f"{'ratio':10} {g[0] / b[0]:13.2f} {'':8} {'':8} {g[3] / b[3]:16.2f}")
    print(f"start target < 1500 ms: {'met' if g[0] < 1.5 else 'MISSED'}")


if __name__ == "__main__":
    main()
