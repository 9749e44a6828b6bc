#!/usr/bin/env python3
"""A QAP peer on 127.0.0.1 for the TCP manager unit's tests, written from the wire format.

Header (22 bytes, big-endian): version(1) total-length(4) system-time(4) process-id(1)
pdu-type(1) request-id(4) error-status(1) error-index(1) manager-id(1) reserved(4).
A binding: 0x30 len { 0xC2 len <identifier arcs, base 128> } { type len <value> }; a length
below 127 is one byte, otherwise 0x80+k followed by k bytes.

Modes (every event is one line on standard output):
  connect PORT KEY PID [--version V] [--silent] [--no-echo] [--full-values]
      Connects, sends the key-exchange request (unless --silent), prints the answer, then
      serves the session.
  listen KEY PID [--answer-key K] [--err E] [--req-delta D] [--version V] [--no-echo]
         [--port P] [--socket-dir DIR]
      Listens on a free port (or on P; prints "PORT n"), takes one connection, prints the
      request, answers it, then serves the session. With DIR, the socket-message files the
      peer leaves there for this session ("socket_data_<its port>_*", not ending in "t") are
      read, printed as "FILEPKT ..." and deleted whenever the session is quiet for 50 ms.
  hold PORT
      Listens on PORT, prints "READY", and lets go of it when standard input closes.

Serving a session: an alive packet of another process id is sent back unchanged (unless
--no-echo) and printed as "ALIVE ..."; other packets print as "PKT ...". Standard input takes
"ping" (send an alive packet of our own), "close", and
"send PID PDU REQ MGR [COUNT] [STIME] [SIZE]": COUNT packets (request ids REQ, REQ+1, ...) to
process id PID with manager id MGR, each with the binding 4.1.1.0 = "v<req>" padded to SIZE
bytes, and reserved byte 1 = STIME (-1: none); "SENT n" follows. "file DIR PID PDU REQ MGR SIZE"
writes that packet (SIZE: length of its value) as a module agent's message file into DIR, named
by the session's local port, and prints "FILED name".
"ask PID PDU REQ MGR OID..." sends one packet with a NULL binding per identifier; "SENT 1".
"set PID REQ MGR OID TYPE VALUE [OID TYPE VALUE]..." sends one SET with those bindings (TYPE in
decimal: 1 boolean (one byte), 2 signed number, 4 text, 5 NULL, 66 unsigned number, 64 dotted address,
192 N_PACKET (VALUE its bytes in hex), 193 N_LONG64 (an unsigned number); a TYPE with "x" after it
("4x", "192x") takes its VALUE in hex, for bytes a command line can't carry; VALUE "-" is empty);
"SENT 1".
"respond PID REQ MGR OID TYPE VALUE [OID TYPE VALUE]..." sends a RESPONSE of request id REQ with those bindings
(the answer a manager gives to what the agent asked of it); "SENT 1". With
--cut-after K the peer stops reading after K packets, waits 0.3 s and resets the connection. With --full-values
every value is printed whole (otherwise a value of 64 bytes or more shows its first 16).
The end of the session prints "CLOSED".
"""
import os
import select
import socket
import struct
import sys
import time

# The binding encoder of the codec tests: tag-length-value elements and base-128 arcs.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "messaging"))
from binding_reference import base128, tlv  # noqa: E402

HEADER = 22
# --full-values: every value printed whole (otherwise values of 64 bytes or more show their
# first 16 bytes).
FULL_VALUES = False


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def binding(oid, type_, value):
    ident = tlv(0xC2, b"".join(base128(int(a)) for a in oid.split(".")))
    return tlv(0x30, ident + tlv(type_, value))


def packet(version, pid, pdu, req, err=0, bindings=b"", systime=None, mgr=0, reserved=b"\0\0\0\0"):
    systime = int(time.time()) if systime is None else systime
    total = HEADER + len(bindings)
    head = struct.pack(">bIIBBIBBB4s", version, total, systime & 0xFFFFFFFF, pid & 0xFF, pdu, req & 0xFFFFFFFF,
                       err, 0, mgr & 0xFF, reserved)
    return head + bindings


def send_command(sock, words):
    pid, pdu, req, mgr = (int(w) for w in words[:4])
    count = int(words[4]) if len(words) > 4 else 1
    stime = int(words[5]) if len(words) > 5 else -1
    size = int(words[6]) if len(words) > 6 else 0
    reserved = b"\0" + bytes([stime & 0xFF]) + b"\0\0" if stime >= 0 else b"\0\0\0\0"
    for n in range(count):
        value = ("v%d" % (req + n)).encode().ljust(size, b"x")
        sock.sendall(packet(1, pid, pdu, req + n, bindings=binding("4.1.1.0", 4, value), mgr=mgr,
                            reserved=reserved))
    say("SENT %d" % count)


def file_command(sock, words):
    """A message file as the module agent writes it: the packet's bytes under a name ending
    in "_t", then renamed to socket_data_<local port>_<pid>_<descriptor>_<lowest free seq>."""
    folder = words[0]
    pid, pdu, req, mgr, size = (int(w) for w in words[1:6])
    data = packet(1, pid, pdu, req, bindings=binding("4.1.1.0", 4, b"v".ljust(size, b"x")), mgr=mgr)
    for seq in range(20):
        name = "socket_data_%d_%d_%d_%d" % (sock.getsockname()[1], os.getpid(), sock.fileno(), seq)
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            break
    with open(path + "_t", "wb") as f:
        f.write(data)
    os.rename(path + "_t", path)
    say("FILED " + name)


def ask_command(sock, words):
    pid, pdu, req, mgr = (int(w) for w in words[:4])
    bindings = b"".join(binding(oid, 5, b"") for oid in words[4:])
    sock.sendall(packet(1, pid, pdu, req, bindings=bindings, mgr=mgr))
    say("SENT 1")


def value_bytes(type_, text, hex_value=False):
    text = "" if text == "-" else text
    if hex_value:
        return bytes.fromhex(text)
    if type_ == 1:
        return bytes([int(text) & 0xFF])
    if type_ == 5:
        return b""
    if type_ == 2:
        n = int(text)
        return n.to_bytes(max(1, (n.bit_length() + 8) // 8), "big", signed=True)
    if type_ == 192:
        return bytes.fromhex(text)
    if type_ in (66, 193):
        n = int(text)
        return n.to_bytes(max(1, (n.bit_length() + 8) // 8), "big")
    if type_ == 64:
        return bytes(int(p) for p in text.split("."))
    return text.encode()


def set_command(sock, words, pdu=8):
    """A SET (or, with pdu 7, a RESPONSE) of the bindings "OID TYPE VALUE" that follow."""
    pid, req, mgr = (int(w) for w in words[:3])
    rest = words[3:]
    bindings = b""
    for i in range(0, len(rest) - 2, 3):
        word = rest[i + 1]
        type_ = int(word.rstrip("x"))
        bindings += binding(rest[i], type_, value_bytes(type_, rest[i + 2], word.endswith("x")))
    sock.sendall(packet(1, pid, pdu, req, bindings=bindings, mgr=mgr))
    say("SENT 1")


def parse_message(data):
    version, total, systime, pid, pdu, req, err, _, mgr, _ = struct.unpack(">bIIBBIBBB4s", data[:HEADER])
    return {"ver": version, "pid": pid, "pdu": pdu, "req": req, "err": err, "mgr": mgr,
            "time": systime, "raw": data, "vbs": parse_bindings(data[HEADER:total])}


def take_files(sock, directory):
    """Reads and deletes the finished message files the peer left for this session."""
    prefix = "socket_data_%d_" % sock.getpeername()[1]
    for name in sorted(os.listdir(directory)):
        if not name.startswith(prefix) or name.endswith("t"):
            continue
        path = os.path.join(directory, name)
        with open(path, "rb") as f:
            data = f.read()
        os.unlink(path)
        if len(data) >= HEADER:
            say("FILEPKT " + describe(parse_message(data)))


def read_element(buf, pos):
    tag = buf[pos]
    n = buf[pos + 1]
    pos += 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(buf[pos:pos + k], "big")
        pos += k
    return tag, buf[pos:pos + n], pos + n


def parse_bindings(body):
    out, pos = [], 0
    while pos < len(body):
        _, seq, pos = read_element(body, pos)
        _, ident, p = read_element(seq, 0)
        type_, value, _ = read_element(seq, p)
        arcs, acc = [], 0
        for byte in ident:
            acc = (acc << 7) | (byte & 0x7F)
            if not byte & 0x80:
                arcs.append(str(acc))
                acc = 0
        out.append((".".join(arcs), type_, value))
    return out


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_packet(sock):
    head = recv_exact(sock, HEADER)
    if head is None:
        return None
    total = struct.unpack(">I", head[1:5])[0]
    body = recv_exact(sock, total - HEADER) if total > HEADER else b""
    if body is None:
        return None
    return parse_message(head + body)


def describe(p):
    text = "ver=%d pid=%d pdu=%d req=%d err=%d mgr=%d vbs=%d" % (p["ver"], p["pid"], p["pdu"], p["req"], p["err"],
                                                                 p["mgr"], len(p["vbs"]))
    for oid, type_, value in p["vbs"]:
        whole = len(value) < 64 or FULL_VALUES
        text += " oid=%s type=%d key=%s" % (oid, type_, (value.hex() or "-") if whole else value[:16].hex())
        if 64 <= len(value) < 4096:
            # A long value whole as well, after its first bytes (not the bulk values of the
            # throughput tests, whose lines would slow the peer's reads).
            text += " val=%s" % value.hex()
    return text + " raw=" + (p["raw"].hex() if len(p["raw"]) < 256 else "-") + " total=%d" % len(p["raw"])


def serve(sock, own_pid, echo, cut_after=-1, socket_dir=None):
    req = 1000
    seen = 0
    pending = ""
    while True:
        ready, _, _ = select.select([sock, sys.stdin], [], [], 0.05 if socket_dir else None)
        if not ready and socket_dir:
            take_files(sock, socket_dir)
        if sys.stdin in ready:
            # Unbuffered: several command lines may arrive in one read.
            chunk = os.read(sys.stdin.fileno(), 65536)
            pending += chunk.decode() if chunk else "\n"
        while "\n" in pending:
            line, pending = pending.split("\n", 1)
            line = line.strip()
            if line == "ping":
                req += 1
                sock.sendall(packet(1, own_pid, 1, req))
            elif line.startswith("send "):
                send_command(sock, line.split()[1:])
            elif line.startswith("file "):
                file_command(sock, line.split()[1:])
            elif line.startswith("ask "):
                ask_command(sock, line.split()[1:])
            elif line.startswith("set "):
                set_command(sock, line.split()[1:])
            elif line.startswith("respond "):
                set_command(sock, line.split()[1:], pdu=7)
            elif line in ("close", ""):
                sock.close()
                say("CLOSED")
                return
        if sock in ready:
            try:
                p = read_packet(sock)
            except OSError:
                p = None
            if p is None:
                say("CLOSED")
                return
            if p["pdu"] == 1:
                say("ALIVE " + describe(p))
                if echo and p["pid"] != own_pid:
                    sock.sendall(p["raw"])
            else:
                say("PKT " + describe(p))
                seen += 1
                if seen == cut_after:
                    time.sleep(0.3)
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    sock.close()
                    say("CLOSED")
                    return


def option(args, name, default=None):
    if name in args:
        return args[args.index(name) + 1]
    return default


def main():
    global FULL_VALUES
    mode, args = sys.argv[1], sys.argv[2:]
    FULL_VALUES = "--full-values" in args
    echo = "--no-echo" not in args
    if mode == "hold":
        s = socket.socket()
        s.bind(("0.0.0.0", int(args[0])))
        s.listen(1)
        say("READY")
        sys.stdin.read()
        s.close()
        return
    if mode == "connect":
        port, key, pid = int(args[0]), args[1].encode(), int(args[2])
        s = socket.create_connection(("127.0.0.1", port))
        # Each packet leaves at once: what the peer reports as sent is on its way, not held
        # back until the master acknowledges the one before.
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        say("CONNECTED %d" % s.getsockname()[1])
        if "--silent" not in args:
            version = int(option(args, "--version", "1"))
            s.sendall(packet(version, pid, 2, 4242, bindings=binding("2.1.4.0", 4, key)))
            answer = read_packet(s)
            if answer is None:
                say("CLOSED")
                return
            say("ANSWER " + describe(answer))
        serve(s, pid, echo, int(option(args, "--cut-after", "-1")))
        return
    if mode == "listen":
        key, pid = args[0].encode(), int(args[1])
        answer_key = option(args, "--answer-key", args[0]).encode()
        err = int(option(args, "--err", "0"))
        delta = int(option(args, "--req-delta", "0"))
        version = int(option(args, "--version", "1"))
        srv = socket.socket()
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        srv.bind(("127.0.0.1", int(option(args, "--port", "0"))))
        srv.listen(1)
        say("PORT %d" % srv.getsockname()[1])
        s, _ = srv.accept()
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        request = read_packet(s)
        if request is None:
            say("CLOSED")
            return
        say("REQUEST " + describe(request))
        s.sendall(packet(version, pid, 2, request["req"] + delta, err=err,
                         bindings=binding("2.1.4.0", 4, answer_key)))
        serve(s, pid, echo, socket_dir=option(args, "--socket-dir"))
        return
    raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    try:
        main()
    except (BrokenPipeError, ConnectionResetError):
        say("CLOSED")
    os._exit(0)
