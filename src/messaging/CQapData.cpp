// Building, serialising and parsing QAP messages.
#include "messaging/CQapData.h"

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "common/Clock.h"
#include "messaging/CAsnUtil.h"
#include "messaging/QapLocale.h"
#include "messaging/crypt/CCompressCrypt.h"

std::atomic<unsigned int> CQapData::m_requestcount{100};

namespace {

constexpr size_t kUnbounded = SIZE_MAX;

unsigned int GetBE32(const unsigned char* p) {
  return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
         (static_cast<unsigned int>(p[2]) << 8) | static_cast<unsigned int>(p[3]);
}

// Copies n bytes and a terminating zero into a buffer of `size` bytes, cut to fit.
void CopyText(char* dst, size_t size, const char* src, size_t n) {
  if (size == 0) return;
  if (n > size - 1) n = size - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// "<title>" then "0x%02X " for every byte and a line end, written to standard error at once.
void TraceBytes(const char* title, const char* bytes, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string line(title);
  line.reserve(line.size() + n * 5 + 1);
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    line += "0x";
    line += kHex[c >> 4];
    line += kHex[c & 15];
    line += ' ';
  }
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace

CQapData::CQapData() {
  m_req_id = m_requestcount.fetch_add(1, std::memory_order_relaxed);
  m_packet.assign(D_QAP_HEADER_SIZE, '\0');
  m_vblength = 200;
  m_vbEnd.reset(new int[m_vblength]);
  m_packetEncMode = g_nPacketEncMode == 1 ? D_QAP_ENC_MARK : 0;
  fLocaleCheck();
}

CQapData::CQapData(const char* buf, int size) {
  if (buf != nullptr && size >= D_QAP_HEADER_SIZE) m_packet.assign(buf, buf + size);
  parse(size);
}

CQapData::CQapData(std::vector<char>&& bytes) : m_packet(std::move(bytes)) {
  parse(static_cast<int>(m_packet.size()));
}

void CQapData::parse(int size) {
  if (m_packet.empty() || size < D_QAP_HEADER_SIZE) {
    // No message: no bytes, no bindings.
    m_packet.clear();
    m_length = size < 0 ? 0 : size;
    m_fault = 0;
    m_vblength = 1;
    m_vbEnd.reset(new int[m_vblength]);
    return;
  }
  m_fault = 1;
  fLocaleCheck();
  readHeader(reinterpret_cast<const unsigned char*>(m_packet.data()));
  m_vblength = size / 10 < 20 ? 20 : size / 10;
  m_vbEnd.reset(new int[m_vblength]);

  // The scan stays inside the received bytes even when the header claims more.
  int end = m_length >= 0 && m_length < size ? m_length : size;
  const char* p = m_packet.data() + D_QAP_HEADER_SIZE;
  int remaining = end - D_QAP_HEADER_SIZE;
  do {
    const char* content = nullptr;
    int clen = 0, elen = 0;
    char tag = CAsnUtil::parseTLV(p, &remaining, &content, &clen, &elen);
    if (tag == 0) {
      m_fault = 0;
      break;
    }
    p += elen;
    if (m_now == m_vblength) growVbs();
    m_vbEnd[m_now++] = static_cast<int>(p - m_packet.data());
    m_fault = tag;
  } while (remaining > 0);
}

CQapData::CQapData(const char* header) {
  m_fault = 1;
  fLocaleCheck();
  if (header == nullptr) {
    m_fault = 0;
    m_vblength = 1;
    m_vbEnd.reset(new int[m_vblength]);
    return;
  }
  m_packet.assign(header, header + D_QAP_HEADER_SIZE);
  readHeader(reinterpret_cast<const unsigned char*>(m_packet.data()));
  m_vblength = 1;
  m_vbEnd.reset(new int[m_vblength]);
}

CQapData::~CQapData() = default;

void CQapData::readHeader(const unsigned char* h) {
  m_ver = static_cast<char>(h[0]);
  m_length = static_cast<int>(GetBE32(h + 1));
  m_systime = static_cast<int>(GetBE32(h + 5));
  m_process_id = static_cast<char>(h[9]);
  m_pdu_type = static_cast<char>(h[10]);
  m_req_id = GetBE32(h + 11);
  m_error_status = static_cast<char>(h[15]);
  m_error_index = h[16];
  m_manager_id = static_cast<char>(h[17]);
  m_reserved[0] = static_cast<char>(h[18]);
  m_reserved[1] = static_cast<char>(h[19]);
  m_packetEncMode = static_cast<char>(h[18]);
  m_uszCodePage = h[20];
  m_reserved[2] = static_cast<char>(h[20]);
  m_reserved[3] = 0;
}

int CQapData::getReserved(char* out) const {
  std::memcpy(out, m_reserved, sizeof m_reserved);
  return 1;
}

void CQapData::setReserved(const char* in) { std::memcpy(m_reserved, in, sizeof m_reserved); }

void CQapData::setPacketCharSet(int cp) {
  if (cp == D_QAP_CP_EUCKR || cp == D_QAP_CP_UTF8) m_uszCodePage = static_cast<unsigned char>(cp);
}

void CQapData::growVbs() {
  int ncap = m_vblength * 3;
  std::unique_ptr<int[]> grown(new int[ncap]);
  if (m_now > 0) std::memcpy(grown.get(), m_vbEnd.get(), sizeof(int) * static_cast<size_t>(m_now));
  m_vbEnd = std::move(grown);
  m_vblength = ncap;
}

int CQapData::appendVb(const char* bytes, int len) {
  if (m_now == m_vblength) growVbs();
  // A received message may hold bytes behind its last binding (or no header at all): the
  // new binding goes right behind the last one.
  m_packet.resize(static_cast<size_t>(vbsEnd()));
  m_packet.insert(m_packet.end(), bytes, bytes + len);
  m_vbEnd[m_now] = static_cast<int>(m_packet.size());
  return m_now++;
}

CVb CQapData::readVb(int index) const {
  const int start = vbStart(index);
  CVb vb(m_packet.data() + start, m_vbEnd[index] - start, CVb::ReadOnly{});
  if (!m_given.empty()) {
    auto it = std::lower_bound(m_given.begin(), m_given.end(), index,
                               [](const GivenTexts& g, int i) { return g.index < i; });
    if (it != m_given.end() && it->index == index) {
      vb.m_oid = it->oid;
      vb.m_value = it->value;
    }
  }
  return vb;
}

void CQapData::keepGivenTexts(int index, const CVb& vb) {
  const CVb back(vb.getData(), vb.getLength(), CVb::ReadOnly{});
  // N_PACKET bytes live in m_pv and always come back whole.
  const bool sameValue = vb.getType() == D_VB_NPACKET || back.m_value == vb.m_value;
  if (back.m_oid == vb.m_oid && sameValue) return;
  m_given.push_back(GivenTexts{index, vb.m_oid, vb.m_value});
}

int CQapData::set_vb(const char* oid, char type, const char* value) {
  if (m_systime == 0) setSysTime(static_cast<int>(fgClockNow()));
  if (value == nullptr) value = "";
  const size_t n = std::strlen(value);
  if (type == D_VB_OCTETSTRING && g_nPacketEncMode == 1 && n > 0) {
    CCompressCrypt crypt;
    crypt.Init(0, m_systime, nullptr, 0, 1);
    if (crypt.SetData(value, n, n) != 1 || crypt.Run() != 1) {
      std::fputs("set_vb crypt.Run Failed\n", stderr);
      return -1;
    }
    if (g_nPrint == 1) {
      std::fprintf(stderr, "Encrypt systime : %d\nEncrypt oid : %s\nEncrypt Data Size : %lu\n", m_systime,
                   oid != nullptr ? oid : "", crypt.GetDataSize());
      TraceBytes("Data : ", crypt.GetData(), crypt.GetDataSize());
    }
    CVb vb(oid, crypt.GetData(), D_VB_OCTETSTRING, static_cast<int>(crypt.GetDataSize()));
    return addVb(vb);
  }
  CVb vb(oid, value, type);
  return addVb(vb);
}

int CQapData::addVb(CVb& vb) {
  vb.makePacket();
  m_length += vb.getLength();
  const int index = appendVb(vb.getData(), vb.getLength());
  keepGivenTexts(index, vb);
  return index;
}

int CQapData::set_vb_packet(const char* oid, const char* bytes, int len) {
  if (len < 0) len = 0;
  CVb vb(oid, bytes, len);
  return addVb(vb);
}

char CQapData::get_vb_value_info(int index, int* len) const {
  if (index < 0 || index >= m_now) return D_QAP_NO_VB;
  const CVb read = readVb(index);
  const CVb* vb = &read;
  int vlen = vb->getvaluelength();
  // Only a value that get_vb would open reports its plain length: a message without a time
  // has no key, and get_vb hands out the stored bytes, which a buffer sized to the plain
  // length might not hold.
  if (m_packetEncMode == D_QAP_ENC_MARK && vb->getType() == D_VB_OCTETSTRING && vlen != 0 && m_systime != 0) {
    const char* v = vb->getValue();
    // A protected value starts "E7EM" and the plain size's top byte, 0.
    if (vlen >= 8 && std::memcmp(v, "E7EM", 5) == 0) {
      vlen = static_cast<int>(GetBE32(reinterpret_cast<const unsigned char*>(v) + 4));
    }
  }
  if (len != nullptr) *len = vlen;
  return vb->getType();
}

char CQapData::get_vb(int index, char* oid, char* value) const {
  return copyVb(index, oid, kUnbounded, value, kUnbounded, nullptr, true);
}

char CQapData::get_vb(int index, char* oid, size_t oidSize, char* value, size_t valueSize) const {
  return copyVb(index, oid, oidSize, value, valueSize, nullptr, true);
}

char CQapData::get_vb(int index, char* oid, char* value, int* len) const {
  return copyVb(index, oid, kUnbounded, value, kUnbounded, len, false);
}

char CQapData::get_vb(int index, char* oid, size_t oidSize, char* value, size_t valueSize, int* len) const {
  return copyVb(index, oid, oidSize, value, valueSize, len, false);
}

char CQapData::copyVb(int index, char* oid, size_t oidSize, char* value, size_t valueSize, int* len,
                      bool open) const {
  if (index < 0 || index >= m_now) return D_QAP_NO_VB;
  const CVb read = readVb(index);
  const CVb* vb = &read;
  const char* oidText = vb->getOid() != nullptr ? vb->getOid() : "";
  if (oid != nullptr) CopyText(oid, oidSize, oidText, std::strlen(oidText));
  const char type = vb->getType();
  const int vlen = vb->getvaluelength();
  if (len != nullptr) *len = vlen;
  if (type == D_VB_NULL || vlen < 1 || value == nullptr) return type;
  const char* v = vb->getValue();
  if (v == nullptr) return type;

  if (open && m_packetEncMode == D_QAP_ENC_MARK && type == D_VB_OCTETSTRING && m_systime != 0) {
    if (g_nPrint == 1) {
      std::fprintf(stderr, "Decrypt systime : %d\n", m_systime);
      TraceBytes(" vb->getValue() : ", v, static_cast<size_t>(vlen));
    }
    CCompressCrypt crypt;
    crypt.Init(1, m_systime, nullptr, 0, 1);
    if (crypt.SetData(v, static_cast<unsigned long>(vlen), 0) != 1 || crypt.Run() != 1) {
      std::fputs("get_vb crypt.Run Failed\n", stderr);
      return type;
    }
    CopyText(value, valueSize, crypt.GetData(), crypt.GetDataSize());
    return type;
  }
  if (!open && type == D_VB_NPACKET) {
    size_t n = static_cast<size_t>(vlen);
    std::memcpy(value, v, n < valueSize ? n : valueSize);
    return type;
  }
  // As text: up to the first zero within the value.
  CopyText(value, valueSize, v, strnlen(v, static_cast<size_t>(vlen)));
  return type;
}

char* CQapData::makePacket() {
  // The length follows the bindings actually held, so a message parsed from a header that
  // claimed another length still serialises whole and within its buffer.
  m_packet.resize(static_cast<size_t>(vbsEnd()));
  m_length = static_cast<int>(m_packet.size());
  char* b = m_packet.data();
  b[0] = m_ver;
  CAsnUtil::encode2b(static_cast<unsigned int>(m_length), b, 1, 4);
  CAsnUtil::encode2b(static_cast<unsigned int>(m_systime), b, 5, 4);
  b[9] = m_process_id;
  b[10] = m_pdu_type;
  CAsnUtil::encode2b(m_req_id, b, 11, 4);
  b[15] = m_error_status;
  b[16] = static_cast<char>(m_error_index);
  b[17] = m_manager_id;
  if (m_packetEncMode == D_QAP_ENC_MARK) {
    m_reserved[0] = D_QAP_ENC_MARK;
    m_reserved[1] = 0;
  }
  b[18] = m_reserved[0];
  b[19] = m_reserved[1];
  m_reserved[2] = static_cast<char>(m_uszCodePage);
  m_reserved[3] = 0;
  b[20] = static_cast<char>(m_uszCodePage);
  b[21] = 0;
  return b;
}

int CQapData::fLocaleCheck() {
  m_nLocale = fgLocaleSelector();
  if (m_nLocale != 0) {
    int env = m_nLocale;
    if (m_nLocale == 1) {
      m_uszCodePage = D_QAP_CP_EUCKR;
      env = D_QAP_CP_EUCKR;
    } else if (m_nLocale == 2) {
      m_uszCodePage = D_QAP_CP_UTF8;
      env = D_QAP_CP_UTF8;
    }
    g_nEnvLocale.store(env, std::memory_order_relaxed);
    return 1;
  }
  if (g_nDefaultLocale == D_QAP_CP_EUCKR || g_nDefaultLocale == D_QAP_CP_UTF8) {
    m_uszCodePage = static_cast<unsigned char>(g_nDefaultLocale);
  }
  g_nEnvLocale.store(g_nDefaultLocale, std::memory_order_relaxed);
  return 0;
}
