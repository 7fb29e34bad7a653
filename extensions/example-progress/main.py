"""A slow node: counts through its steps, reports progress after each one and
stops at once when the run is cancelled."""
import time


class ExampleCountdown:
    RETURN_TYPES = ["STRING"]
    RETURN_NAMES = ["report"]

    @classmethod
    def INPUT_TYPES(cls):
        return {
            "required": {
                "steps": ["INT", {"default": 20, "min": 1, "max": 1000}],
                "delay": ["FLOAT", {"default": 0.25, "min": 0.01, "max": 5.0, "step": 0.01}],
            },
            "optional": {
                "label": ["STRING", {"default": "Step"}],
            },
        }

    def run(self, steps, delay=0.25, label="Step", progress=None):
        started = time.monotonic()
        for i in range(1, int(steps) + 1):
            # Cancellation arrives as SystemExit between two Python
            # statements: short sleeps keep the node responsive to it, and no
            # `except BaseException` may swallow it.
            time.sleep(float(delay))
            if progress:
                progress(f"{label} {i}/{steps}", i * 100 // int(steps))
        return f"{steps} steps in {time.monotonic() - started:.2f} s"
