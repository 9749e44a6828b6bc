"""The manager side of the latency bench: a run-time tree with both agents, and a QAP client
with one persistent manager session, written from the wire format.

Header (22 bytes, big-endian): version(1) total-length(4) system-time(4) process-id(1)
pdu-type(1) request-id(4) error-status(1) error-index(1) manager-id(1) reserved(4).
A binding: 0x30 len { 0xC2 len <identifier arcs, base 128> } { type len <value> }.
"""
import os
import socket
import struct
import subprocess
import time

import pipeline
from qap_peer import HEADER, binding, packet  # noqa: E402  (path set by pipeline)

STATUS = struct.Struct("=ii256s")


class QapClient(pipeline.Pipelined):
    """One manager session (process id 1) to the master agent; GETs addressed to process id pid
    (4: relayed to the monitoring agent; 2: answered by the master itself)."""

    def __init__(self, host, port, key, oid, pid=4):
        self.pid = pid
        self.addr = (host, port)
        self.key = key.encode()
        self.get_body = binding(oid, 5, b"")
        self.sock = None
        self.buf = b""
        self.last_err = None

    def connect(self):
        self.close()
        s = socket.create_connection(self.addr, timeout=5)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s.sendall(packet(1, 1, 2, int(time.time()), bindings=binding("2.1.4.0", 4, self.key)))
        head = b""
        while len(head) < HEADER:
            chunk = s.recv(HEADER - len(head))
            if not chunk:
                raise OSError("closed during the key exchange")
            head += chunk
        total = struct.unpack(">I", head[1:5])[0]
        rest = total - HEADER
        while rest > 0:
            chunk = s.recv(rest)
            if not chunk:
                raise OSError("closed during the key exchange")
            rest -= len(chunk)
        if head[16] != 0:
            raise OSError("key refused")
        s.setblocking(False)
        self.sock = s
        self.buf = b""

    def fileobjs(self):
        return [self.sock]

    def send(self, req_id):
        self.sock.sendall(packet(1, self.pid, 3, req_id, bindings=self.get_body))
        return self.sock

    def on_readable(self, sock):
        try:
            chunk = sock.recv(262144)
        except BlockingIOError:
            return []
        if not chunk:
            raise OSError("the master agent closed the session")
        self.buf += chunk
        done = []
        while len(self.buf) >= HEADER:
            total = struct.unpack(">I", self.buf[1:5])[0]
            if len(self.buf) < total:
                break
            raw, self.buf = self.buf[:total], self.buf[total:]
            pdu, req, err = raw[10], struct.unpack(">I", raw[11:15])[0], raw[15]
            if pdu == 1:
                if raw[9] != 1:
                    self.sock.setblocking(True)
                    self.sock.sendall(raw)  # the master's alive check: sent back unchanged
                    self.sock.setblocking(False)
                continue
            if pdu == 7:
                self.last_err = err
                done.append(req)
        return done

    def prepare(self):
        if self.sock is None:
            self.connect()

    def answered_well(self):
        # Error status 0: the monitoring agent's session to the master is up.
        return self.last_err == 0

    def close(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None


class AgentTree:
    """The run-time tree of a build installed into a temporary folder, with configuration files
    for the bench: the master agent listening on a free port of all interfaces (the bench talks
    to it on 127.0.0.1), one manager that connects in, the monitoring agent as module agent 4."""

    def __init__(self, work, build, manager_key, log_mode="ERROR", cpu_str_gather=None, master_lines=()):
        self.root = os.path.join(work, "tree")
        self.build = build
        self.manager_key = manager_key
        self.log_mode = log_mode
        # None: the setting is left out, as scripts/setup.sh leaves it (the agents' default 0).
        self.cpu_str_gather = cpu_str_gather
        # Further KEY=VALUE lines for the master agent's settings file only.
        self.master_lines = list(master_lines)
        self.master_key = "bench-master-key"
        self.port = 0
        self.procs = {}

    def install(self):
        r = subprocess.run(["cmake", "--install", self.build, "--prefix", self.root],
                           stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            return False
        if not all(os.path.exists(self.program(p)) for p in ("Orvane", "TAVAgent")):
            return False
        self._configure()
        return True

    def program(self, agent):
        return os.path.join(self.root, agent, "bin", "ORVANE" if agent == "Orvane" else "TAVAGENT")

    def _write(self, path, text, mode=0o600):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)

    def _configure(self):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        self.port = s.getsockname()[1]
        s.close()
        orvane = os.path.join(self.root, "Orvane") + "/"
        tav = os.path.join(self.root, "TAVAgent") + "/"
        extra = "" if self.cpu_str_gather is None else "CPU_STR_GATHER=%d\n" % self.cpu_str_gather
        for d in ("Orvane/aproc/shell/socket", "Orvane/aproc/inv", "Orvane/aproc/buf", "Orvane/log",
                  "TAVAgent/aproc/shell", "TAVAgent/aproc/inv", "TAVAgent/aproc/temp", "TAVAgent/aproc/buf",
                  "TAVAgent/buffer", "TAVAgent/log"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        self._write(orvane + "conf/MasterAgent.conf",
                    "MASTER_AGENT_HOME_PATH=%s\nMASTER_AGENT_KEY=%s\nMASTER_AGENT_LISTEN_PORT=%d\n"
                    "MASTER_AGENT_ID=2\nLOG_PATH=%slog/\nLOG_MODE=%s\nCHECK_INTERVAL=-1\n"
                    "AUTO_UPDATE_TIME=864000\n"
                    "MODULE1_AGENT_ID=4\nMODULE1_AGENT_NAME=TAVAgent\nMODULE1_AGENT_HOME_PATH=%s\n"
                    "MODULE1_AGENT_AUTO_RUN=FALSE\n%s%s"
                    % (orvane, self.master_key, self.port, orvane, self.log_mode, tav, extra,
                       "".join(line + "\n" for line in self.master_lines)))
        self._write(orvane + "conf/ManagerInfo.conf",
                    "MANAGER1_KEY=%s\nMANAGER1_ID=1\nMANAGER1_IP=127.0.0.1\nMANAGER1_PORT=0\n"
                    "MANAGER1_CONNECT_TYPE=2\nMANAGER1_EVENT_FLAG=0\n" % self.manager_key)
        self._write(tav + "conf/TAVAgent.conf",
                    "TAV_AGENT_HOME_PATH=%s\nLOG_PATH=%slog/\nLOG_MODE=%s\nCHECK_INTERVAL=-1\n%s"
                    % (tav, tav, self.log_mode, extra))

    def start(self):
        for agent in ("Orvane", "TAVAgent"):
            binary = self.program(agent)
            self.procs[agent] = subprocess.Popen([binary], cwd=os.path.dirname(binary),
                                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                 stderr=subprocess.DEVNULL)
            if agent == "Orvane":
                deadline = time.time() + 15
                while time.time() < deadline:  # the master binds before the agent connects
                    try:
                        socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                        break
                    except OSError:
                        time.sleep(0.2)

    def pids(self):
        return [p.pid for p in self.procs.values() if p.poll() is None]

    def _status_file(self, agent, proc):
        folder = os.path.join(self.root, agent, "bin")
        prefix = "orvane_status" if agent == "Orvane" else "tavagent_status"
        for name in os.listdir(folder):
            if name.startswith(prefix):
                return os.path.join(folder, name)
        return None

    def stop(self):
        """Writes the control programs' stop record (0, 0, "") into each status file, then waits."""
        for agent in ("TAVAgent", "Orvane"):
            proc = self.procs.get(agent)
            if proc is None or proc.poll() is not None:
                continue
            path = self._status_file(agent, proc)
            if path is not None:
                tmp = path + ".bench"
                with open(tmp, "wb") as f:
                    f.write(STATUS.pack(0, 0, b""))
                os.rename(tmp, path)
            try:
                proc.wait(20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
