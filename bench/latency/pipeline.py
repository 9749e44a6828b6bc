"""Keeps a number of requests in flight and times each from its send to its answer, and
puts the wire-format helpers of the project's test peers on the import path."""
import os
import selectors
import sys
import time

_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests")
for _folder in ("messaging", "unit"):
    sys.path.insert(0, os.path.join(_TESTS, _folder))


class Pipelined:
    """Subclasses supply send(req_id) -> the object to watch for the answer, on_readable(obj)
    -> the request ids answered, and fileobjs(): objects watched for the whole run."""

    def prepare(self):
        """Called before each try of wait_ready (a session client connects here)."""

    def answered_well(self):
        """Whether the last answer was a good one (wait_ready's test)."""
        return True

    def wait_ready(self, seconds):
        """True once one request is answered well within the seconds."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            try:
                self.prepare()
                if len(self.run(1, 1, timeout=1.0)) == 1 and self.answered_well():
                    return True
            except OSError:
                self.close()
            time.sleep(0.2)
        return False

    def close(self):
        """Lets go of the client's sockets."""

    def watch(self, obj):
        if obj not in self._watched:
            self._sel.register(obj, selectors.EVENT_READ)
            self._watched.add(obj)

    def unwatch(self, obj):
        if obj in self._watched:
            self._sel.unregister(obj)
            self._watched.discard(obj)

    def run(self, count, inflight, timeout=5.0):
        """Latencies in seconds of the requests answered (a request without an answer within
        timeout seconds is given up)."""
        self._sel = selectors.DefaultSelector()
        self._watched = set()
        for obj in self.fileobjs():
            self.watch(obj)
        if not hasattr(self, "next_id"):
            self.next_id = 1
        sent_at = {}
        latencies = []
        started = 0
        try:
            while len(latencies) < count:
                while started < count and len(sent_at) < inflight:
                    req_id = self.next_id
                    self.next_id = self.next_id + 1 if self.next_id < 0x7FFFFFF0 else 1
                    sent_at[req_id] = time.perf_counter()
                    self.watch(self.send(req_id))
                    started += 1
                events = self._sel.select(timeout)
                now = time.perf_counter()
                if not events:
                    # Nothing answered in time: the outstanding requests are given up.
                    for req_id in list(sent_at):
                        if now - sent_at[req_id] >= timeout:
                            del sent_at[req_id]
                            count -= 1
                    continue
                for key, _ in events:
                    for req_id in self.on_readable(key.fileobj):
                        t = sent_at.pop(req_id, None)
                        if t is not None:
                            latencies.append(now - t)
        finally:
            for obj in list(self._watched):
                self.unwatch(obj)
            self._sel.close()
        return latencies
