#!/usr/bin/env python3
"""A stand-in for the master agent's control program, for the tests: it writes the 264-byte
status record (first value, state, 256-byte text; native 32-bit integers) the way the
control program does.

  orvanectl_standin.py stop FILE         waits for FILE, writes (0, 0, ""), then waits for the
                                         first value to turn non-zero (or the file to go); prints "stopped" or
                                         "timeout"
  orvanectl_standin.py print FILE TTY    writes (-1, 1, TTY)
  orvanectl_standin.py print FILE off    writes (-1, 1, "OFF")
  orvanectl_standin.py log FILE MODE     writes (-2, 1, "LOGMODE MODE")
  orvanectl_standin.py raw FILE A B TEXT writes (A, B, TEXT)

Every wait ends by itself within 15 seconds.
"""
import os
import struct
import sys
import time

RECORD = struct.Struct("=ii256s")


def write(path, first, state, text):
    tmp = "%s.ctl%d" % (path, os.getpid())
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(RECORD.pack(first, state, text.encode()[:256]))
    os.rename(tmp, path)


def read(path):
    try:
        with open(path, "rb") as f:
            data = f.read(RECORD.size)
    except OSError:
        return None
    return RECORD.unpack(data) if len(data) == RECORD.size else None


def wait_for(cond, seconds=15.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if cond():
            return True
        time.sleep(0.05)
    return False


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    if cmd == "stop":
        if not wait_for(lambda: read(path) is not None):
            print("timeout", flush=True)
            return
        write(path, 0, 0, "")
        # The master writes (pid, 1, "") and then removes the file: either ends the wait.
        ok = wait_for(lambda: (read(path) or (1,))[0] != 0)
        print("stopped" if ok else "timeout", flush=True)
    elif cmd == "print":
        write(path, -1, 1, "OFF" if sys.argv[3] == "off" else sys.argv[3])
    elif cmd == "log":
        write(path, -2, 1, "LOGMODE " + sys.argv[3])
    elif cmd == "raw":
        write(path, int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] if len(sys.argv) > 5 else "")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
