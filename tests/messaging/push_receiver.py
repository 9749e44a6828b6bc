#!/usr/bin/env python3
"""Push receiver on 127.0.0.1, written from the push packet format alone.

A packet: "XQ", one byte process id, payload length n (4 bytes, big-endian, at least 1),
time (4 bytes, big-endian), one reserved byte, then n payload bytes. Packets follow each
other on the stream without separators.

Usage: push_receiver.py read|stall [rcvbuf]
Prints "PORT <n>" once listening, then:
  read   accepts one connection and prints, per packet,
         "XQ <pid> <length> <time> <reserved> <payload hex>"; at the end of the stream it
         prints "END <bytes left over>", or "BAD <offset>" at the first malformed header.
  stall  accepts one connection and never reads from it; prints "END" when the sender goes
         away or after 30 seconds.
"""
import select
import socket
import struct
import sys
import time

HEADER = struct.Struct(">2sBIIB")  # 12 bytes


def out(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def read_packets(conn):
    buf = b""
    offset = 0
    while True:
        try:
            chunk = conn.recv(65536)
        except ConnectionResetError:  # the sender closes with a reset
            chunk = b""
        if not chunk:
            out("END %d" % len(buf))
            return
        buf += chunk
        while len(buf) >= HEADER.size:
            key, pid, length, when, reserved = HEADER.unpack_from(buf)
            if key != b"XQ" or length < 1:
                out("BAD %d" % offset)
                return
            if len(buf) < HEADER.size + length:
                break
            payload = buf[HEADER.size:HEADER.size + length]
            out("XQ %d %d %d %d %s" % (pid, length, when, reserved, payload.hex()))
            buf = buf[HEADER.size + length:]
            offset += HEADER.size + length


def stall(conn):
    poller = select.poll()
    poller.register(conn, select.POLLRDHUP | select.POLLHUP | select.POLLERR)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if poller.poll(200):
            break
    out("END")


def main():
    mode = sys.argv[1]
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if len(sys.argv) > 2:
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(sys.argv[2]))
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    srv.settimeout(30)
    out("PORT %d" % srv.getsockname()[1])
    conn, _ = srv.accept()
    conn.settimeout(30)
    if mode == "read":
        read_packets(conn)
    else:
        stall(conn)
    conn.close()


if __name__ == "__main__":
    main()
