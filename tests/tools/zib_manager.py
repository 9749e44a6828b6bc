#!/usr/bin/env python3
"""A manager's status listener on 127.0.0.1 for zib_status_sender tests, TCP or UDP.

Packets: a 12-byte header ("XQ", process id, 32-bit big-endian data length, 32-bit time, a
reserved byte) and the data. The record file gets one line per packet: "<connection> <hex>"
(connection numbers from 1 for TCP, 0 for UDP datagrams).
"""
import argparse
import os
import socket
import struct


def note(path, line):
    with open(path, "a") as f:
        f.write(line + "\n")


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--record", required=True)
    p.add_argument("--udp", action="store_true")
    args = p.parse_args()
    kind = socket.SOCK_DGRAM if args.udp else socket.SOCK_STREAM
    sock = socket.socket(socket.AF_INET, kind)
    sock.bind(("127.0.0.1", 0))
    if not args.udp:
        sock.listen(4)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % sock.getsockname()[1])
    os.rename(tmp, args.port_file)
    if args.udp:
        while True:
            data, _ = sock.recvfrom(65536)
            note(args.record, "0 " + data.hex())
    number = 0
    while True:
        conn, _ = sock.accept()
        number += 1
        with conn:
            try:
                while True:
                    head = recv_exact(conn, 12)
                    if head is None:
                        break
                    (length,) = struct.unpack(">I", head[3:7])
                    body = recv_exact(conn, length) or b""
                    note(args.record, "%d %s" % (number, (head + body).hex()))
            except OSError:
                pass


if __name__ == "__main__":
    main()
