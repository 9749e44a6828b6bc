#!/usr/bin/env python3
"""Reference encoder and decoder of one QAP binding, written from the format's description
alone (not from the C++ code, and without an ASN.1 library: the format is BER-like but
differs: a content length of 127 takes the long form, identifiers carry tag 0xC2).

Prints one tab-separated line per case:
    name  oid  type(hex)  value(hex of the text's bytes)  encoding(hex)  read-back(hex of text)
The C++ test builds each binding, compares the bytes, decodes them and compares the text.
"""
import re
import struct
import sys


def length_field(n):
    if n <= 126:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 + len(body)]) + body


def tlv(tag, content):
    return bytes([tag]) + length_field(len(content)) + content


def number(text):
    """Signed 64-bit decimal: leading blanks, sign, digits; no number gives 0; saturating."""
    m = re.match(r"[ \t\n\v\f\r]*([+-]?)(\d*)", text)
    digits = m.group(2)
    if not digits:
        return 0
    v = int(digits) * (-1 if m.group(1) == "-" else 1)
    return max(-(2**63), min(2**63 - 1, v))


def unsigned_number(text):
    m = re.match(r"[ \t\n\v\f\r]*([+-]?)(\d*)", text)
    digits = m.group(2)
    if not digits:
        return 0
    v = min(int(digits), 2**64 - 1)
    return (-v) % 2**64 if m.group(1) == "-" else v


def base128(arc):
    groups = []
    while True:
        groups.append(arc & 0x7F)
        arc >>= 7
        if arc == 0:
            break
    groups.reverse()
    return bytes([g | 0x80 for g in groups[:-1]] + [groups[-1]])


def arcs(text):
    return [unsigned_number(p) for p in text.split(".") if p != ""]


def trim8(v):
    """8 big-endian bytes less the redundant leading pad bytes (0xFF when the top bit of the
    first byte is set, else 0x00); one pad byte stays when all are pads."""
    b = (v % 2**64).to_bytes(8, "big")
    pad = 0xFF if b[0] & 0x80 else 0x00
    i = 0
    while i < 7 and b[i] == pad:
        i += 1
    return b[i:]


def content(type_, value):
    t = value.decode("latin-1")
    if type_ == 0x02:
        n = number(t)
        c = trim8(n)
        if n > 0 and c[0] & 0x80:
            c = b"\x00" + c
        elif n < 0 and not c[0] & 0x80:
            c = b"\xff" + c
        return c
    if type_ in (0x42, 0x43):
        return trim8(number(t))
    if type_ == 0xC1:
        n = unsigned_number(t)
        c = n.to_bytes(8, "big").lstrip(b"\x00") or b"\x00"
        if n != 0 and c[0] & 0x80:
            c = b"\x00" + c
        return c
    if type_ == 0x09:
        m = re.match(r"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", t[:255])
        return struct.pack(">f", float(m.group(0)) if m else 0.0)
    if type_ == 0x01:
        return b"\xff" if t.startswith("1") else b"\x00"
    if type_ == 0x05:
        return b""
    if type_ == 0x06:
        a = arcs(t)
        if len(a) < 2:
            return b"".join(base128(x) for x in a)
        return base128(40 * a[0] + a[1]) + b"".join(base128(x) for x in a[2:])
    if type_ == 0xC2:
        return b"".join(base128(x) for x in arcs(t))
    if type_ == 0x40:
        return b"".join(trim8(unsigned_number(p)) for p in t.split(".") if p != "")
    return value  # OCTET_STRING and every other code: the bytes as they are


def encode(oid, type_, value):
    ident = tlv(0xC2, b"".join(base128(x) for x in arcs(oid)))
    return tlv(0x30, ident + tlv(type_, content(type_, value)))


def read_arcs(c, combined_first):
    out, acc = [], 0
    for byte in c:
        acc = ((acc << 7) | (byte & 0x7F)) & 0xFFFFFFFF
        if byte & 0x80:
            continue
        if combined_first and not out:
            top = 0 if acc < 40 else 1 if acc < 80 else 2
            out += [top, acc - 40 * top]
        else:
            out.append(acc)
        acc = 0
    return ".".join(str(x) for x in out)


def read_back(type_, c):
    if not c:
        return b""
    if type_ == 0x01:
        return b"1" if c[0] else b"0"
    if type_ == 0x02:
        if len(c) > 4:
            return b"0"
        return str(int.from_bytes(c, "big", signed=True)).encode()
    if type_ in (0x04, 0x44, 0xC0):
        return c
    if type_ == 0x05:
        return b""
    if type_ == 0x06:
        return read_arcs(c, True).encode()
    if type_ == 0x09:
        return (b"%f" % struct.unpack(">f", c)[0]) if len(c) == 4 else b"0"
    if type_ == 0x40:
        return ".".join(str(x) for x in c).encode() if len(c) == 4 else b"0"
    if type_ in (0x41, 0x42, 0x43):
        return str(int.from_bytes(c[-4:], "big")).encode()
    if type_ in (0x46, 0xC1):
        if len(c) == 9 and c[0] == 0:
            c = c[1:]
        return str(int.from_bytes(c, "big")).encode() if len(c) <= 8 else b"0"
    if type_ == 0xC2:
        return read_arcs(c, False).encode()
    return b"UNKNOWN"


def value_content(encoded):
    """Content of the value element of an encoded binding (the format's own lengths)."""
    def element(b):
        n = b[1]
        if n < 0x80:
            return 2, n
        k = n & 0x7F
        return 2 + k, int.from_bytes(b[2:2 + k], "big")

    h, _ = element(encoded)
    body = encoded[h:]
    h2, n2 = element(body)
    value = body[h2 + n2:]
    h3, n3 = element(value)
    return value[h3:h3 + n3]


CASES = [
    # name, oid, type, value text
    ("int_zero", "4.3.24.0", 0x02, "0"),
    ("int_127", "4.3.24.0", 0x02, "127"),
    ("int_128", "4.3.24.0", 0x02, "128"),
    ("int_255", "4.3.24.0", 0x02, "255"),
    ("int_256", "4.3.24.0", 0x02, "256"),
    ("int_max31", "4.3.24.0", 0x02, "2147483647"),
    ("int_min31", "4.3.24.0", 0x02, "-2147483648"),
    ("int_2p32m1", "4.3.24.0", 0x02, "4294967295"),
    ("int_2p63", "4.3.24.0", 0x02, "9223372036854775808"),
    ("int_m1", "4.3.24.0", 0x02, "-1"),
    ("int_m128", "4.3.24.0", 0x02, "-128"),
    ("int_m129", "4.3.24.0", 0x02, "-129"),
    ("int_m256", "4.3.24.0", 0x02, "-256"),
    ("int_blank", "4.3.24.0", 0x02, "  42abc"),
    ("int_text", "4.3.24.0", 0x02, "abc"),
    ("int_empty", "4.3.24.0", 0x02, ""),
    ("u32_zero", "4.3.1.0", 0x42, "0"),
    ("u32_127", "4.3.1.0", 0x42, "127"),
    ("u32_128", "4.3.1.0", 0x42, "128"),
    ("u32_200", "4.3.1.0", 0x42, "200"),
    ("u32_255", "4.3.1.0", 0x42, "255"),
    ("u32_256", "4.3.1.0", 0x42, "256"),
    ("u32_max31", "4.3.1.0", 0x42, "2147483647"),
    ("u32_2p31", "4.3.1.0", 0x42, "2147483648"),
    ("u32_max", "4.3.1.0", 0x42, "4294967295"),
    ("ticks_max", "4.3.1.0", 0x43, "4294967295"),
    ("ticks_zero", "4.3.1.0", 0x43, "0"),
    ("l64_zero", "4.3.2.0", 0xC1, "0"),
    ("l64_127", "4.3.2.0", 0xC1, "127"),
    ("l64_128", "4.3.2.0", 0xC1, "128"),
    ("l64_200", "4.3.2.0", 0xC1, "200"),
    ("l64_255", "4.3.2.0", 0xC1, "255"),
    ("l64_256", "4.3.2.0", 0xC1, "256"),
    ("l64_max31", "4.3.2.0", 0xC1, "2147483647"),
    ("l64_max32", "4.3.2.0", 0xC1, "4294967295"),
    ("l64_max63", "4.3.2.0", 0xC1, "9223372036854775807"),
    ("l64_2p63", "4.3.2.0", 0xC1, "9223372036854775808"),
    ("l64_max64", "4.3.2.0", 0xC1, "18446744073709551615"),
    ("octet_abc", "4.3.24.0", 0x04, "abc"),
    ("octet_empty", "4.3.24.0", 0x04, ""),
    ("octet_126", "4.3.24.0", 0x04, "x" * 126),
    ("octet_127", "4.3.24.0", 0x04, "y" * 127),
    ("octet_255", "4.3.24.0", 0x04, "z" * 255),
    ("octet_256", "4.3.24.0", 0x04, "w" * 256),
    ("octet_300", "4.3.24.0", 0x04, "v" * 300),
    ("octet_65536", "4.3.24.0", 0x04, "u" * 65536),
    ("null", "4.3.24.0", 0x05, ""),
    ("bool_one", "4.3.24.0", 0x01, "1"),
    ("bool_yes", "4.3.24.0", 0x01, "yes"),
    ("bool_empty", "4.3.24.0", 0x01, ""),
    ("objid_1361", "4.3.24.0", 0x06, "1.3.6.1"),
    ("objid_1305", "4.3.24.0", 0x06, "1.3.0.5"),
    ("objid_2_100", "4.3.24.0", 0x06, "2.100.3"),
    ("objid_arcs", "4.3.24.0", 0x06, "1.3.127.128.16383.16384"),
    ("objid_one_arc", "4.3.24.0", 0x06, "7"),
    ("nobjid", "4.3.24.0", 0xC2, "4.0.127.128.16384.2097151"),
    ("nobjid_max32", "4.3.24.0", 0xC2, "4.4294967295"),
    ("real_1_5", "4.3.24.0", 0x09, "1.5"),
    ("real_neg", "4.3.24.0", 0x09, "-0.25"),
    ("real_text", "4.3.24.0", 0x09, "abc"),
    ("real_zero", "4.3.24.0", 0x09, "0"),
    ("ip_10001", "4.3.24.0", 0x40, "10.0.0.1"),
    ("ip_255", "4.3.24.0", 0x40, "255.255.255.0"),
    ("ip_128", "4.3.24.0", 0x40, "128.0.127.1"),
    ("peer_41", "4.3.24.0", 0x41, "ab"),
    ("peer_44", "4.3.24.0", 0x44, "raw"),
    ("peer_46", "4.3.24.0", 0x46, "xyz"),
    ("unknown_tag", "4.3.24.0", 0x30, "seq"),
    ("oid_zero_arcs", "4.0.0", 0x05, ""),
    ("oid_boundaries", "4.127.128.255.256.16383.16384", 0x05, ""),
    ("oid_2p31", "4.3.2147483647", 0x05, ""),
    ("oid_2p32m1", "4.3.4294967295", 0x05, ""),
    ("oid_leading_dot", ".4.3", 0x05, ""),
    ("oid_double_dot", "4..3", 0x05, ""),
    ("oid_long", ".".join(["4", "3"] + [str(i * 1000) for i in range(30)]), 0x05, ""),
]


def main():
    for name, oid, type_, text in CASES:
        value = text.encode("latin-1")
        enc = encode(oid, type_, value)
        back = read_back(type_, value_content(enc))
        sys.stdout.write("\t".join([name, oid, "%02x" % type_, value.hex(), enc.hex(), back.hex()]) + "\n")


if __name__ == "__main__":
    main()
