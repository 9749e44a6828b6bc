#!/usr/bin/env python3
"""A QAP peer on 127.0.0.1 for the socket tests, written from the wire format alone.

Header (22 bytes, big-endian): version, total length (4), system time (4), process id,
PDU type, request id (4), error status, error index, manager id, four reserved bytes.
Bindings: 0x30 len { 0xC2 len arcs-in-base-128 } { type len content }; a length below 127 is
one byte, 127 and more is 0x80+n followed by n big-endian bytes.

  qap_peer.py listen CASE        listens on an ephemeral port, prints it, serves one client
  qap_peer.py connect PORT files DIR
                                 connects and leaves message files for its own session in DIR

Every run ends by itself: it waits at most 15 seconds for its client.
"""
import os
import select
import socket
import struct
import sys
import time

MIB = 1048576


def length(n):
    if n < 127:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 + len(body)]) + body


def arcs(oid):
    out = bytearray()
    for part in oid.split("."):
        v = int(part)
        groups = [v & 0x7F]
        v >>= 7
        while v:
            groups.append(0x80 | (v & 0x7F))
            v >>= 7
        out += bytes(reversed(groups))
    return bytes(out)


def element(tag, content):
    return bytes([tag]) + length(len(content)) + content


def binding(oid, tag, content):
    inner = element(0xC2, arcs(oid)) + element(tag, content)
    return element(0x30, inner)


def header(total, pdu, version=1, status=0, pid=4, req=7, mgr=0, systime=1700000000):
    return struct.pack(">BIIBBIBBb4B", version, total, systime, pid, pdu, req, status, 0, mgr, 0, 0, 79, 0)


def message(pdu, bindings=b"", **kw):
    return header(22 + len(bindings), pdu, **kw) + bindings


def get_request():
    # GET 4.3.24.0 with INTEGER 5: 30 09 C2 04 04 03 18 00 02 01 05
    return message(3, binding("4.3.24.0", 0x02, b"\x05"))


def big_message(total):
    """A RESPONSE of exactly `total` bytes holding one N_PACKET binding."""
    oid = element(0xC2, arcs("4.1.1.0"))
    # Find the content size whose binding makes the message `total` bytes long.
    size = total - 22 - len(oid) - 12
    while True:
        vb = element(0x30, oid + element(0xC0, b"\xAB" * size))
        if 22 + len(vb) == total:
            return message(7, vb)
        size += (total - 22 - len(vb))


def recv_exact(conn, n):
    data = bytearray()
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


def wait_close(conn):
    conn.settimeout(15)
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


def serve(conn, case):
    if case == "header_only":
        conn.sendall(message(1))
    elif case == "version0":
        conn.sendall(message(1, version=0))
    elif case == "error_status_get":
        conn.sendall(message(3, binding("4.3.24.0", 0x05, b""), status=2))
    elif case == "error_status_response":
        conn.sendall(message(7, binding("4.3.24.0", 0x05, b""), status=2))
    elif case == "exact_max":
        conn.sendall(big_message(20 * MIB))
    elif case == "one_over_max":
        conn.sendall(header(20 * MIB + 1, 7))
    elif case == "below_header":
        conn.sendall(header(10, 7))
    elif case == "get":
        conn.sendall(get_request())
    elif case == "close_mid_body":
        m = message(7, binding("4.1.1.0", 0x04, b"x" * 100))
        conn.sendall(m[:22 + 30])
        conn.close()
        return
    elif case == "late_body":
        m = message(7, binding("4.1.1.0", 0x04, b"late"))
        conn.sendall(m[:22])
        time.sleep(0.3)
        conn.sendall(m[22:])
    elif case == "chunked":
        m = message(7, binding("4.1.1.0", 0x04, bytes(range(48, 123)) * 4))
        for i in range(0, len(m), 7):
            conn.sendall(m[i:i + 7])
            time.sleep(0.002)
    elif case in ("stall", "stall_mid_body"):
        # Read nothing, send nothing more; wait for the client's (abortive) close.
        if case == "stall_mid_body":
            conn.sendall(message(7, binding("4.1.1.0", 0x04, b"y" * 100))[:32])
        p = select.poll()
        p.register(conn, select.POLLHUP | select.POLLERR | getattr(select, "POLLRDHUP", 0x2000))
        p.poll(40000)
        return
    elif case == "reset":
        # Reset the connection once the first message has arrived.
        conn.settimeout(15)
        recv_exact(conn, 22)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()
        return
    elif case == "echo":
        # Echo every whole message back, framed by its total length.
        conn.settimeout(15)
        while True:
            try:
                head = recv_exact(conn, 22)
            except OSError:
                break
            if head is None:
                break
            total = struct.unpack(">I", head[1:5])[0]
            body = recv_exact(conn, total - 22) if total > 22 else b""
            if body is None:
                break
            conn.sendall(head + body)
        return
    else:
        sys.exit("unknown case " + case)
    wait_close(conn)


def leave_files(port, directory):
    """Connects to the reader and leaves files for its own session, named by this side's port:
    seq 0 a message of ours, seq 1 the same owned by another user, seq 2 still being written."""
    conn = socket.create_connection(("127.0.0.1", port), timeout=15)
    local = conn.getsockname()[1]
    stem = os.path.join(directory, "socket_data_%d_%d_%d_" % (local, os.getpid(), conn.fileno()))
    for name, owner in ((stem + "1", 65534), (stem + "2_t", None), (stem + "0", None)):
        with open(name, "wb") as f:
            f.write(get_request())
        if owner is not None:
            os.chown(name, owner, owner)
    print("ready", flush=True)
    wait_close(conn)


def main():
    if sys.argv[1] == "listen":
        srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        srv.bind(("127.0.0.1", 0))
        srv.listen(1)
        srv.settimeout(15)
        print(srv.getsockname()[1], flush=True)
        conn, _ = srv.accept()
        serve(conn, sys.argv[2])
    elif sys.argv[1] == "connect" and sys.argv[3] == "files":
        leave_files(int(sys.argv[2]), sys.argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
