"""Helpers the by-hand benchmark scripts share."""
import os
import time


def write(path, text, mode=0o644):
    """Writes text to path, making its folders, and gives it mode."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def wait_for(cond, seconds, step):
    """Polls cond every step seconds until it gives a true value, which is returned; ends the
    script with "timed out" after seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        got = cond()
        if got:
            return got
        time.sleep(step)
    raise SystemExit("timed out")
