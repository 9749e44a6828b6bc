#!/usr/bin/env python3
"""Update server of the update tools' tests, on 127.0.0.1.

Serves the files of --root: a POST is served as a GET, a request line without a protocol
version (HTTP/0.9) gets the file's bytes at once without reading any header, and a connection
whose first line starts with "UP /" is a progress line: everything it carries is appended to
--up as one line (CR and LF inside shown as \\r and \\n). Every first line of a connection is
appended to --requests. The port it listens on is written to --port-file once it listens.

Pages under /agent/ (the configuration and result pages) are canned: the file of that path is
served (a "<path>.raw" file beside it, when there is one, is sent as the whole reply, status
line and header included), and the query is appended to --queries as one line, the path then
"<key>=<hex of the value's bytes>" for each value, decoded by urllib.parse.parse_qs. With
--idle, a connection that sends no first line for that many seconds is closed.
"""
import argparse
import email.message
import http.server
import os
import socket
import threading
import urllib.parse

LOCK = threading.Lock()


def append(path, line):
    with LOCK, open(path, "ab") as f:
        f.write(line + b"\n")


def escaped(data):
    return data.replace(b"\r", b"\\r").replace(b"\n", b"\\n")


class Handler(http.server.SimpleHTTPRequestHandler):
    args = None

    def log_message(self, *unused):
        pass

    def handle_one_request(self):
        self.close_connection = True
        self.connection.settimeout(self.args.idle)
        try:
            line = self.rfile.readline(65537)
        except socket.timeout:
            return
        self.connection.settimeout(None)
        if not line:
            return
        append(self.args.requests, escaped(line.rstrip(b"\n")))
        if line.startswith(b"UP /"):
            rest = self.rfile.read()
            append(self.args.up, escaped((line + rest).rstrip(b"\n")))
            return
        words = line.split()
        if len(words) == 2 and words[0] == b"GET":
            # HTTP/0.9: no header follows the request line and none goes back.
            self.raw_requestline = line
            self.requestline = line.decode("latin-1").rstrip("\r\n")
            self.request_version = "HTTP/0.9"
            self.command = "GET"
            self.path = words[1].decode("latin-1")
            self.headers = email.message.Message()
            self.do_GET()
            self.wfile.flush()
            return
        self.raw_requestline = line
        if not self.parse_request():
            return
        method = getattr(self, "do_" + self.command, None)
        if method is None:
            self.send_error(501)
            return
        method()
        self.wfile.flush()

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if not path.startswith("/agent/"):
            super().do_GET()
            return
        fields = urllib.parse.parse_qs(query, keep_blank_values=True, encoding="latin-1")
        record = path.encode("latin-1")
        for key, values in fields.items():
            for value in values:
                record += b" " + key.encode("latin-1") + b"=" + value.encode("latin-1").hex().encode()
        if self.args.queries:
            append(self.args.queries, record)
        raw = os.path.join(self.args.root, path.lstrip("/") + ".raw")
        if os.path.isfile(raw):
            with open(raw, "rb") as f:
                self.wfile.write(f.read())
            return
        super().do_GET()

    def do_POST(self):
        self.do_GET()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--requests", required=True)
    parser.add_argument("--up", required=True)
    parser.add_argument("--queries")
    parser.add_argument("--idle", type=float)
    args = parser.parse_args()
    Handler.args = args

    def handler(*a, **kw):
        return Handler(*a, directory=args.root, **kw)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
