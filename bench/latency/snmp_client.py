"""A small SNMPv2c GET client over UDP, written from the protocol: enough BER to ask for one
object and to read the request id and the error status of the answer."""
import socket

import pipeline
from binding_reference import base128, tlv as _tlv  # noqa: E402  (path set by pipeline)
from qap_peer import read_element  # noqa: E402


def _integer(value):
    raw = value.to_bytes(max(1, (value.bit_length() + 8) // 8), "big", signed=True)
    return _tlv(0x02, raw)


def _oid(text):
    arcs = [int(a) for a in text.strip(".").split(".")]
    return _tlv(0x06, bytes([arcs[0] * 40 + arcs[1]]) + b"".join(base128(a) for a in arcs[2:]))


class SnmpClient(pipeline.Pipelined):
    def __init__(self, host, port, community, oid):
        self.addr = (host, port)
        self.community = community.encode()
        self.varbind = _tlv(0x30, _tlv(0x30, _oid(oid) + b"\x05\x00"))
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setblocking(False)
        self.next_id = 1

    def request(self, req_id):
        pdu = _tlv(0xA0, _integer(req_id) + _integer(0) + _integer(0) + self.varbind)
        return _tlv(0x30, _integer(1) + _tlv(0x04, self.community) + pdu)

    @staticmethod
    def answer_id(data):
        """(request id, error status) of a GetResponse, or None."""
        try:
            _, message, _ = read_element(data, 0)
            _, _, pos = read_element(message, 0)      # version
            _, _, pos = read_element(message, pos)    # community
            tag, pdu, _ = read_element(message, pos)
            if tag != 0xA2:
                return None
            _, req, pos = read_element(pdu, 0)
            _, err, _ = read_element(pdu, pos)
            return int.from_bytes(req, "big", signed=True), int.from_bytes(err, "big")
        except IndexError:
            return None

    # --- pipeline hooks: one UDP socket, requests matched by id ---
    def fileobjs(self):
        return [self.sock]

    def send(self, req_id):
        self.sock.sendto(self.request(req_id), self.addr)
        return self.sock

    def on_readable(self, sock):
        done = []
        while True:
            try:
                data = sock.recv(65536)
            except BlockingIOError:
                return done
            got = self.answer_id(data)
            if got is not None:
                done.append(got[0])

    def close(self):
        self.sock.close()
