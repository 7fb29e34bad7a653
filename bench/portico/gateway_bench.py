#!/usr/bin/python3
"""Gateway figures: start-to-listening time and /execute round trip.

Runs the built gateway (gateway.py + the compiled module) and, side by side,
a baseline: a bare uvicorn + FastAPI app on the same interpreter with one
trivial route, the two started in turn. Prints min / median / max and the
ratio gateway / baseline run by run.

    /usr/bin/python3 bench/portico/gateway_bench.py [--scripts DIR] [--runs N]

DIR defaults to build/stage/resources/python/Scripts (what scripts/build.sh stages).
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


def spread(values, scale=1.0):
    """min / median / max of a list, scaled."""
    return min(values) * scale, statistics.median(values) * scale, max(values) * scale


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scripts", default=os.path.join(ROOT, "build", "stage", "resources", "python", "Scripts"))
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--requests", type=int, default=200)
    opts = ap.parse_args()
    gateway_py = os.path.join(opts.scripts, "gateway.py")
    if not os.path.isfile(gateway_py):
        raise SystemExit(f"{gateway_py} does not exist: build first (bash scripts/build.sh) or pass --scripts DIR")

    with tempfile.TemporaryDirectory() as tmp:
        node_dir = os.path.join(tmp, "python", "fennlow_nodes", "echo")
        os.makedirs(node_dir)
        with open(os.path.join(node_dir, "main.py"), "w") as f:
            f.write(NODE)
        baseline_py = os.path.join(tmp, "baseline.py")
        with open(baseline_py, "w") as f:
            f.write(BASELINE)

        commands = {
            "gateway": lambda p: [PYTHON, gateway_py, "--port", str(p), "--user_root", os.path.join(tmp, "python"),
                                  "--parent_pid", str(os.getpid())],
            "baseline": lambda p: [PYTHON, baseline_py, str(p)],
        }
        # A and B in turn, so a change in the machine's load hits both alike;
        # one start and one round-trip series per process.
        starts = {label: [] for label in commands}
        rtts = {label: [] for label in commands}
        for _ in range(opts.runs):
            for label, make_args in commands.items():
                port = free_port()
                proc, took = start(make_args(port), port)
                try:
                    post(port, {"plugin_id": "echo"}, 5)  # the gateway's first call loads the extensions
                    rtts[label].append(post(port, {"plugin_id": "echo", "inputs": {"text": "x"}}, opts.requests))
                finally:
                    proc.kill()
                    proc.wait()
                starts[label].append(took)

    print(f"{opts.runs} interleaved runs each (gateway, baseline, gateway, ...); "
          f"/execute: median of {opts.requests} sequential requests per run")
    print(f"{'':10} {'start min':>10} {'median':>8} {'max':>8}   {'/execute min':>12} {'median':>8} {'max':>8}")
    for label in commands:
        s_lo, s_med, s_hi = spread(starts[label], 1000)
        r_lo, r_med, r_hi = spread(rtts[label], 1e6)
        print(f"{label:10} {s_lo:7.0f} ms {s_med:5.0f} ms {s_hi:5.0f} ms   {r_lo:9.0f} us {r_med:5.0f} us {r_hi:5.0f} us")
    start_ratio = spread([g / b for g, b in zip(starts["gateway"], starts["baseline"])])
    rtt_ratio = spread([g / b for g, b in zip(rtts["gateway"], rtts["baseline"])])
    print(f"{'ratio':10} {start_ratio[0]:10.2f} {start_ratio[1]:8.2f} {start_ratio[2]:8.2f}   "
          f"{rtt_ratio[0]:12.2f} {rtt_ratio[1]:8.2f} {rtt_ratio[2]:8.2f}   (gateway / baseline, run by run)")
    print(f"start target < 1500 ms: {'met' if statistics.median(starts['gateway']) < 1.5 else 'MISSED'}")


if __name__ == "__main__":
    main()
