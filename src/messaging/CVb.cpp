// Encoding and decoding of one QAP binding.
#include "messaging/CVb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/NStringLib.h"
#include "messaging/CAsnUtil.h"
#include "messaging/QapTypes.h"

CVb::CVb(const char* oid, const char* value, char type)
    : m_value(value != nullptr ? value : ""), m_oid(oid != nullptr ? oid : ""), m_type(type) {
  m_vlen = m_value.length;
}

CVb::CVb(const char* oid, const char* bytes, char type, int len)
    : m_value(bytes, len), m_oid(oid != nullptr ? oid : ""), m_type(type), m_pv(bytes, len) {
  m_vlen = len < 0 ? 0 : len;
}

CVb::CVb(const char* oid, const char* bytes, int len)
    : m_oid(oid != nullptr ? oid : ""), m_type(D_VB_NPACKET), m_pv(bytes, len) {
  m_vlen = len < 0 ? 0 : len;
}

CVb::CVb(const char* buf, int len) : m_packet(buf, len) { decode(m_packet.data, m_packet.length); }

CVb::CVb(const char* buf, int len, ReadOnly) { decode(buf, len); }

void CVb::decode(const char* buf, int len) {
  const char* body = nullptr;
  int body_len = 0, elen = 0;
  if (CAsnUtil::parseElement(buf, len, &body, &body_len, &elen) == 0 || elen != len) {
    return;  // empty identifier, type 0, empty value
  }
  const char* oid = nullptr;
  int oid_len = 0, oid_elen = 0;
  char oid_tag = CAsnUtil::parseElement(body, body_len, &oid, &oid_len, &oid_elen);
  const char* val = nullptr;
  int val_len = 0, val_elen = 0;
  char val_tag = 0;
  if (oid_tag != 0) {
    CAsnUtil::decodeValue(oid_tag, oid, oid_len, m_oid);
    val_tag = CAsnUtil::parseElement(body + oid_elen, body_len - oid_elen, &val, &val_len, &val_elen);
  }
  if (val_tag == 0 || val_elen != body_len - oid_elen) {
    std::printf("UNKNOWN TYPE parsing...%d\n", 0);
    m_type = 0;
    m_value = "UNKNOWN";
    return;
  }
  m_type = val_tag;
  m_vlen = val_len;
  if (m_type == D_VB_NPACKET) {
    m_pv.append(val, val_len);
  } else {
    CAsnUtil::decodeValue(m_type, val, val_len, m_value);
  }
}

void CVb::makePacket() {
  // Identifier element.
  CPacket oid_content;
  CAsnUtil::oid2b(m_oid.data, false, oid_content);

  // Value element: header and content. Large contents (OCTET_STRING, N_PACKET) are copied
  // once, straight into the encoded binding.
  CPacket value_elem;
  const char* tail = nullptr;  // content appended after value_elem's header
  int tail_len = 0;
  switch (static_cast<unsigned char>(m_type)) {
    case 0xC0:
      CAsnUtil::makeLength(m_type, m_pv.length, value_elem);
      tail = m_pv.data;
      tail_len = m_pv.length;
      break;
    case 0x02:
    case 0x42:
    case 0x43:
      CAsnUtil::makeTLV(m_type, NStrToLL(m_value.data), value_elem);
      break;
    case 0xC1: {
      // Non-negative 64-bit numbers, read unsigned so that 2^63 and above keep their value.
      CAsnUtil::makeTLV(m_type, NStrToULL(m_value.data), value_elem);
      break;
    }
    case 0x09: {
      // The first 255 characters read as sscanf's "%f" reads them (0 when no number starts).
      char text[256];
      const size_t n = m_value.data != nullptr ? strnlen(m_value.data, sizeof text - 1) : 0;
      if (n > 0) std::memcpy(text, m_value.data, n);
      text[n] = '\0';
      char* end = nullptr;
      float f = std::strtof(text, &end);
      if (end == text) f = 0;
      CAsnUtil::makeTLV(m_type, f, value_elem);
      break;
    }
    case 0x01:
    case 0x05:
    case 0x06:
    case 0x40:
    case 0xC2:
      CAsnUtil::makeTLV(m_type, m_value, value_elem);
      break;
    default:  // OCTET_STRING and every other code: the value's bytes
      CAsnUtil::makeLength(m_type, m_value.length, value_elem);
      tail = m_value.data;
      tail_len = m_value.length;
      break;
  }

  int oid_elem_len = 0;
  {
    CPacket hdr;
    CAsnUtil::makeLength(D_VB_NOBJECTID, oid_content.length, hdr);
    oid_elem_len = hdr.length + oid_content.length;
    long long body_len = static_cast<long long>(oid_elem_len) + value_elem.length + tail_len;
    CPacket outer;
    CAsnUtil::makeLength(D_VB_SEQUENCE, body_len, outer);
    m_packet.init();
    m_packet.reserve(static_cast<int>(outer.length + body_len));
    m_packet.append(outer.data, outer.length);
    m_packet.append(hdr.data, hdr.length);
    m_packet.append(oid_content.data, oid_content.length);
  }
  m_packet.append(value_elem.data, value_elem.length);
  m_packet.append(tail, tail_len);

  // Content length of the value element.
  if (tail != nullptr || value_elem.length == 0) {
    m_vlen = tail_len;
  } else {
    const char* c = nullptr;
    int clen = 0, elen = 0;
    CAsnUtil::parseElement(value_elem.data, value_elem.length, &c, &clen, &elen);
    m_vlen = clen;
  }
}

const char* CVb::getValue() const {
  return m_type == D_VB_NPACKET ? m_pv.data : m_value.data;
}

int CVb::getvaluelength() const {
  if (m_type == D_VB_NPACKET || m_type == D_VB_OCTETSTRING) return m_vlen;
  return m_value.length;
}
