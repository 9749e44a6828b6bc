#!/usr/bin/env python3
"""A manager's file server for the transfer clients xfersend and xferrecv, on 127.0.0.1.

Every message is an 8-byte header (code, transfer id, length; big-endian 16/32/16 bits) and
length body bytes. A connection that starts with code 1 is a client sending a file: the server
reads messages until code 6 or the end, hashing the bodies. One that starts with code 2 is a
client receiving: the server sends its data in packets (code 4, the last code 5) and then reads
until code 6 or the end. The record file gets one line per header the client sent ("code
length"), then "sha <hex> <bytes>" for what a sender delivered or "sent <hex> <bytes>" for what
the server sent. Nothing is stored on disk: what a sender delivered is kept in memory up to
--keep-limit bytes and served to the next receiver; above that the next receiver gets as many
zero bytes (the content of a sparse file).
"""
import argparse
import hashlib
import os
import select
import socket
import struct


def recv_exact(conn, n):
    data = bytearray()
    while len(data) < n:
        chunk = conn.recv(min(n - len(data), 1 << 20))
        if not chunk:
            break
        data += chunk
    return bytes(data)


def header(code, tsid, length):
    return struct.pack(">HIH", code, tsid, length)


class Server:
    def __init__(self, args):
        self.args = args
        self.kept = None
        self.kept_len = 0

    def note(self, line):
        with open(self.args.record, "a") as f:
            f.write(line + "\n")

    def read_messages(self, conn, first=None):
        """Reads messages to code 6 or the end; returns (sha256, byte count) of the bodies."""
        digest = hashlib.sha256()
        total = 0
        keep = bytearray()
        while True:
            head = first if first is not None else recv_exact(conn, 8)
            first = None
            if len(head) < 8:
                break
            code, _tsid, length = struct.unpack(">HIH", head)
            self.note("%d %d" % (code, length))
            if code == 6:
                break
            body = recv_exact(conn, length)
            digest.update(body)
            total += len(body)
            if total <= self.args.keep_limit:
                keep += body
            if len(body) < length:
                break
        return digest, total, keep

    def serve(self, conn, tsid):
        if self.args.answer_code4:
            conn.sendall(header(4, tsid, 0))
            return
        if self.args.serve_size is not None:
            data, size = None, self.args.serve_size
        elif self.kept is not None:
            data, size = self.kept, len(self.kept)
        else:
            data, size = None, self.kept_len
        digest = hashlib.sha256()
        packet = self.args.packet
        zeros = bytes(packet)
        at = 0
        while at < size:
            n = min(packet, size - at)
            if data is not None:
                body = bytes(data[at:at + n])
            elif self.args.serve_size is not None:
                body = bytes((at + i) % 251 for i in range(n))
            else:
                body = zeros[:n]
            code = 5 if at + n >= size else 4
            try:
                conn.sendall(header(code, tsid, n) + body)
            except OSError as e:
                # A receiver that stopped early may close before the rest arrives; what it
                # sent before (its end message) is still read below.
                self.note("send error %s" % e)
                return
            digest.update(body)
            at += n
        self.note("sent %s %d" % (digest.hexdigest(), size))

    def handle(self, conn):
        head = recv_exact(conn, 8)
        if len(head) < 8:
            return
        code, tsid, length = struct.unpack(">HIH", head)
        if self.args.silent:
            # Takes the start message and then neither reads nor answers until the client goes.
            self.note("%d %d" % (code, length))
            # The client's close (or 30 s) ends the wait; the data it sent stays unread.
            poller = select.poll()
            poller.register(conn, select.POLLRDHUP)
            poller.poll(30000)
            return
        if code == 2:
            self.note("%d %d" % (code, length))
            self.serve(conn, tsid)
            self.read_messages(conn)
            return
        digest, total, keep = self.read_messages(conn, first=head)
        self.note("sha %s %d" % (digest.hexdigest(), total))
        self.kept = keep if total <= self.args.keep_limit else None
        self.kept_len = total


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--record", required=True)
    p.add_argument("--packet", type=int, default=4096)
    p.add_argument("--serve-size", type=int, default=None)
    p.add_argument("--answer-code4", action="store_true")
    p.add_argument("--silent", action="store_true")
    p.add_argument("--keep-limit", type=int, default=64 << 20)
    args = p.parse_args()
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % srv.getsockname()[1])
    os.rename(tmp, args.port_file)
    server = Server(args)
    while True:
        conn, _ = srv.accept()
        with conn:
            try:
                server.handle(conn)
            except OSError as e:
                server.note("error %s" % e)


if __name__ == "__main__":
    main()
