#!/usr/bin/env python3
"""A user-event receiver on 127.0.0.1 for evsend tests, written from the datagram layout.

Head datagram: marker 0x0F0F0F0F, text length, 30-byte event id, fault level (32-bit host-order
integers, 42 bytes); then the text as a second datagram when the length is above 0. Answer: 12
bytes, marker 0x0FFF0F0F, the length echo and the result, sent twice. The record file gets one
line per event: "marker length idhex level texthex".
"""
import argparse
import os
import socket
import struct


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--record", required=True)
    p.add_argument("--result", type=int, default=1)
    p.add_argument("--no-answer", action="store_true")
    p.add_argument("--wrong-echo-first", action="store_true")
    p.add_argument("--stranger-first", action="store_true")
    args = p.parse_args()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % sock.getsockname()[1])
    os.rename(tmp, args.port_file)
    while True:
        head, peer = sock.recvfrom(65536)
        if len(head) != 42:
            continue
        marker, length = struct.unpack("<ii", head[:8])
        event_id = head[8:38]
        (level,) = struct.unpack("<i", head[38:42])
        text = b""
        if length > 0:
            sock.settimeout(2)
            try:
                text, _ = sock.recvfrom(65536)
            except socket.timeout:
                pass
            sock.settimeout(None)
        with open(args.record, "a") as f:
            f.write("%08x %d %s %d %s\n" % (marker, length, event_id.hex(), level, text.hex()))
        if args.no_answer:
            continue
        answer = struct.pack("<iii", 0x0FFF0F0F, length, args.result)
        if args.wrong_echo_first:
            sock.sendto(struct.pack("<iii", 0x0FFF0F0F, length + 1, 1), peer)
        if args.stranger_first:
            other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            other.sendto(struct.pack("<iii", 0x0FFF0F0F, length, 1), peer)
            other.close()
        sock.sendto(answer, peer)
        sock.sendto(answer, peer)


if __name__ == "__main__":
    main()
