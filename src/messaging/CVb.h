// One variable binding of a QAP message: an identifier in dotted text and a typed value,
// with its encoded bytes (SEQUENCE of an N_OBJECT_ID element and the value element).
#pragma once

#include "messaging/CPacket.h"

// Link record the message classes derive from; messages keep bindings in an array and do
// not use the link.
class CQAPList {
 public:
  CQAPList* next = nullptr;
  char mode = 1;
  virtual ~CQAPList() = default;
};

// A binding owns its encoded bytes, its identifier text and its value. Built from parts it
// holds no encoded bytes until makePacket(); decoded from bytes it holds all of them.
class CVb : public CQAPList {
 public:
  CPacket m_packet;  // the whole encoded binding
  CString m_value;   // value text; for OCTET_STRING (and 0x44) the bytes with their length
  CString m_oid;     // identifier text
  char m_type = 0;   // value type
  CPacket m_pv;      // raw bytes of an N_PACKET or protected value
  int m_vlen = 0;    // value length in bytes (the encoded content length once made)

  // A value given as text of the given type.
  CVb(const char* oid, const char* value, char type);
  // A value of len raw bytes (a protected OCTET_STRING): held in m_value and m_pv.
  CVb(const char* oid, const char* bytes, char type, int len);
  // An N_PACKET value of len raw bytes.
  CVb(const char* oid, const char* bytes, int len);
  // Decodes the len bytes of one encoded binding. Bytes that do not decode leave an empty
  // identifier, type 0 and an empty value (outer element), or type 0 with the value text
  // "UNKNOWN" (value element); nothing is read past len.
  CVb(const char* buf, int len);
  // The same without keeping the encoded bytes (getData() is then empty): for reading the
  // identifier and value of bytes that stay where they are.
  struct ReadOnly {};
  CVb(const char* buf, int len, ReadOnly);
  ~CVb() override = default;

  // Encodes the binding into m_packet.
  void makePacket();

  const char* getData() const { return m_packet.data; }
  int getLength() const { return m_packet.length; }
  const char* getOid() const { return m_oid.data; }
  char getType() const { return m_type; }
  // The bytes of m_pv for N_PACKET, else the bytes of m_value.
  const char* getValue() const;
  // m_vlen for N_PACKET and OCTET_STRING, the length of the value text for other types.
  int getvaluelength() const;

 private:
  // Decodes identifier, type and value from the len bytes of one encoded binding.
  void decode(const char* buf, int len);
};
