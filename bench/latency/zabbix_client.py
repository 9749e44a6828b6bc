"""A small client of zabbix_agentd's passive checks, written from the protocol: a TCP
connection per request; the request is "ZBXD", flag 1, the key's length as 8 little-endian bytes
and the key; the answer has the same header and the value, and the agent then closes."""
import socket
import struct

import pipeline


class ZabbixClient(pipeline.Pipelined):
    def __init__(self, host, port, key):
        self.addr = (host, port)
        self.key = key.encode()
        self.payload = b"ZBXD\x01" + struct.pack("<Q", len(self.key)) + self.key
        self.conns = {}  # socket -> [request id, bytes received]

    def fileobjs(self):
        return []

    def send(self, req_id):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s.connect(self.addr)
        s.sendall(self.payload)
        s.setblocking(False)
        self.conns[s] = [req_id, b""]
        return s

    def on_readable(self, sock):
        req_id, data = self.conns[sock]
        try:
            chunk = sock.recv(65536)
        except BlockingIOError:
            return []
        if chunk:
            self.conns[sock][1] = data + chunk
            data += chunk
            if len(data) < 13 or len(data) < 13 + struct.unpack("<Q", data[5:13])[0]:
                return []
        self.unwatch(sock)
        del self.conns[sock]
        sock.close()
        return [req_id] if data.startswith(b"ZBXD") else []

    def close(self):
        for s in list(self.conns):
            s.close()
        self.conns.clear()
