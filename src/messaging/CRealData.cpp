// Push packet building.
#include "messaging/CRealData.h"

#include <cstring>

namespace {
void PutBig32(char* out, unsigned int v) {
  out[0] = static_cast<char>((v >> 24) & 0xFF);
  out[1] = static_cast<char>((v >> 16) & 0xFF);
  out[2] = static_cast<char>((v >> 8) & 0xFF);
  out[3] = static_cast<char>(v & 0xFF);
}
}  // namespace

CRealData::CRealData()
    : m_tot_length(0), m_data_length(0), m_systime(0), m_process_id(0), m_reserved(0), m_encryption(0),
      m_identify_key{'X', 'Q', '\0'}, m_fault(0) {}

CRealData::~CRealData() = default;

int CRealData::setData(const char* value, int length) {
  m_data.clear();
  m_data_length = 0;
  if (value == nullptr || length < 0) return 0;
  m_data.assign(value, value + length);
  m_data.push_back('\0');
  m_data_length = length;
  return length;
}

char* CRealData::makePacket() {
  m_packet.clear();
  m_tot_length = 0;
  if (m_data.empty() || m_data_length < 1) return nullptr;
  m_tot_length = m_data_length + 12;
  m_packet.assign(static_cast<size_t>(m_tot_length) + 1, '\0');
  m_reserved = 0;
  char* p = m_packet.data();
  p[0] = m_identify_key[0];
  p[1] = m_identify_key[1];
  p[2] = m_process_id;
  PutBig32(p + 3, static_cast<unsigned int>(m_data_length));
  PutBig32(p + 7, static_cast<unsigned int>(m_systime));
  p[11] = m_reserved;
  std::memcpy(p + 12, m_data.data(), static_cast<size_t>(m_data_length));
  return p;
}
