// Codes of the QAP message format: value types (the tag of a binding's value) and PDU types.
#pragma once

// Value types. The codes above 0x7F read back as negative char values; compare them as char.
constexpr char D_VB_BOOLEAN = 0x01;
constexpr char D_VB_INTEGER = 0x02;
constexpr char D_VB_OCTETSTRING = 0x04;
constexpr char D_VB_NULL = 0x05;
constexpr char D_VB_OBJECTID = 0x06;
constexpr char D_VB_REAL = 0x09;
constexpr char D_VB_IPADDRESS = 0x40;
constexpr char D_VB_UNSIGNED32 = 0x42;
constexpr char D_VB_TIMETICKS = 0x43;
constexpr char D_VB_NPACKET = static_cast<char>(0xC0);
constexpr char D_VB_NLONG64 = static_cast<char>(0xC1);
constexpr char D_VB_NOBJECTID = static_cast<char>(0xC2);
// Written as given and read as numbers or bytes; they arrive only from peers.
constexpr char D_VB_PEER_UNSIGNED = 0x41;
constexpr char D_VB_PEER_BYTES = 0x44;
constexpr char D_VB_PEER_UNSIGNED64 = 0x46;

// Tag of the SEQUENCE that wraps one binding.
constexpr char D_VB_SEQUENCE = 0x30;

// PDU types (header byte 10).
constexpr char D_PDU_ALIVE = 1;
constexpr char D_PDU_AUTH = 2;
constexpr char D_PDU_GET = 3;
constexpr char D_PDU_GETNEXT = 4;
constexpr char D_PDU_WALK = 5;
constexpr char D_PDU_PUSHGET = 6;
constexpr char D_PDU_RESPONSE = 7;
constexpr char D_PDU_SET = 8;
constexpr char D_PDU_EVENT = 9;
constexpr char D_PDU_RGET = 11;
constexpr char D_PDU_RGETNEXT = 12;
constexpr char D_PDU_RWALK = 13;
