// Byte buffer and byte string of the binding codec.
#include "messaging/CPacket.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "messaging/CAsnUtil.h"

namespace {

// Grows a block to hold at least `need` bytes (amortised doubling). A block that is still
// the object's inline buffer moves to the heap; a heap block is reallocated.
void Grow(char*& data, int& cap, int need, char* inline_buf) {
  if (need <= cap) return;
  int ncap = cap < 16 ? 16 : cap;
  while (ncap < need) ncap = ncap > (1 << 29) ? need : ncap * 2;
  char* p;
  if (data == inline_buf) {
    p = static_cast<char*>(std::malloc(static_cast<size_t>(ncap)));
    if (p != nullptr) std::memcpy(p, data, static_cast<size_t>(cap));
  } else {
    p = static_cast<char*>(std::realloc(data, static_cast<size_t>(ncap)));
  }
  if (p == nullptr) throw std::bad_alloc();
  data = p;
  cap = ncap;
}

}  // namespace

// ---- CPacket ---------------------------------------------------------------------------

CPacket::CPacket(const char* bytes, int len) { append(bytes, len); }

CPacket::CPacket(char byte) { append(byte); }

CPacket::CPacket(int64_t number) {
  char b[8];
  for (int i = 7; i >= 0; --i) {
    b[i] = static_cast<char>(number & 0xFF);
    number = static_cast<int64_t>(static_cast<uint64_t>(number) >> 8);
  }
  append(b, 8);
}

CPacket::CPacket(const CPacket& other) { append(other.data, other.length); }

CPacket::CPacket(CPacket&& other) noexcept { *this = std::move(other); }

// Frees a heap block and returns to the empty inline buffer.
void CPacket::release() {
  if (data != m_inline) std::free(data);
  data = m_inline;
  m_cap = kInline;
  length = 0;
}

CPacket& CPacket::operator=(const CPacket& other) {
  if (this != &other) {
    length = 0;
    append(other.data, other.length);
  }
  return *this;
}

CPacket& CPacket::operator=(CPacket&& other) noexcept {
  if (this == &other) return *this;
  release();
  if (other.data == other.m_inline) {
    std::memcpy(m_inline, other.m_inline, static_cast<size_t>(other.length));
  } else {
    data = other.data;
    m_cap = other.m_cap;
    other.data = other.m_inline;
    other.m_cap = kInline;
  }
  length = other.length;
  other.length = 0;
  return *this;
}

CPacket::~CPacket() { release(); }

CPacket& CPacket::operator+=(const CPacket& other) {
  append(other.data, other.length);
  return *this;
}

CPacket CPacket::operator+(const CPacket& other) const {
  CPacket r;
  r.reserve(length + other.length);
  r.append(data, length);
  r.append(other.data, other.length);
  return r;
}

bool CPacket::operator==(const CPacket& other) const {
  return length == other.length && (length == 0 || std::memcmp(data, other.data, length) == 0);
}

void CPacket::append(const char* bytes, int len) {
  if (len <= 0 || bytes == nullptr) return;
  if (length + len > m_cap) {
    // `bytes` may point into this buffer: keep the offset across a reallocation.
    bool inside = bytes >= data && bytes < data + m_cap;
    std::ptrdiff_t off = inside ? bytes - data : 0;
    Grow(data, m_cap, length + len, m_inline);
    if (inside) bytes = data + off;
  }
  std::memmove(data + length, bytes, static_cast<size_t>(len));
  length += len;
}

void CPacket::append(char byte) {
  Grow(data, m_cap, length + 1, m_inline);
  data[length++] = byte;
}

void CPacket::reserve(int capacity) { Grow(data, m_cap, capacity, m_inline); }

void CPacket::init() { length = 0; }

void CPacket::subpacket(int n) {
  if (n <= 0) return;
  if (n >= length) {
    length = 0;
    return;
  }
  std::memmove(data, data + n, static_cast<size_t>(length - n));
  length -= n;
}

void CPacket::trim() {
  if (length <= 1) return;
  unsigned char pad = (static_cast<unsigned char>(data[0]) & 0x80) ? 0xFF : 0x00;
  int skip = 0;
  while (skip < length - 1 && static_cast<unsigned char>(data[skip]) == pad) ++skip;
  subpacket(skip);
}

void CPacket::atrim() {
  int skip = 0;
  while (skip < length - 1 && data[skip] == 0) ++skip;
  subpacket(skip);
}

int CPacket::decode(int type, CString& out) const {
  return CAsnUtil::decodeValue(static_cast<char>(type), data, length, out);
}

int CPacket::decode(unsigned int& out) const {
  out = CAsnUtil::b2DecodeUInt(data, 0, length);
  return 1;
}

int CPacket::decode(int& out) const {
  int32_t v = 0;
  int rc = CAsnUtil::b2DecodeInt(data, 0, length, reinterpret_cast<char*>(&v), 4);
  if (rc == 1 && length < 4 && (static_cast<unsigned char>(data[0]) & 0x80)) {
    v = static_cast<int32_t>(static_cast<uint32_t>(v) | (0xFFFFFFFFu << (8 * length)));
  }
  out = v;
  return rc;
}

int CPacket::decode(unsigned long long& out) const {
  uint64_t v = 0;
  int rc = CAsnUtil::b2DecodeInt(data, 0, length, reinterpret_cast<char*>(&v), 8);
  out = v;
  return rc;
}

// ---- CString ---------------------------------------------------------------------------

CString::CString() { assign("", 0); }

CString::CString(const char* text) { assign(text, text ? static_cast<int>(std::strlen(text)) : 0); }

CString::CString(const char* bytes, int len) { assign(bytes, len); }

CString::CString(const CString& other) { assign(other.data, other.length); }

CString::CString(CString&& other) noexcept {
  data[0] = '\0';
  *this = std::move(other);
}

void CString::release() {
  if (data != m_inline) std::free(data);
  data = m_inline;
  m_cap = kInline;
  length = 0;
  data[0] = '\0';
}

CString& CString::operator=(const CString& other) {
  if (this != &other) assign(other.data, other.length);
  return *this;
}

CString& CString::operator=(CString&& other) noexcept {
  if (this == &other) return *this;
  release();
  if (other.data == other.m_inline) {
    std::memcpy(m_inline, other.m_inline, static_cast<size_t>(other.length) + 1);
  } else {
    data = other.data;
    m_cap = other.m_cap;
    other.data = other.m_inline;
    other.m_cap = kInline;
  }
  length = other.length;
  other.length = 0;
  other.data[0] = '\0';
  return *this;
}

CString& CString::operator=(const char* text) {
  assign(text, text ? static_cast<int>(std::strlen(text)) : 0);
  return *this;
}

CString::~CString() { release(); }

void CString::assign(const char* bytes, int len) {
  if (len < 0 || bytes == nullptr) len = 0;
  if (bytes >= data && bytes < data + m_cap) {
    std::memmove(data, bytes, static_cast<size_t>(len));  // a part of itself
  } else {
    Grow(data, m_cap, len + 1, m_inline);
    if (len > 0) std::memcpy(data, bytes, static_cast<size_t>(len));
  }
  length = len;
  data[length] = '\0';
}

void CString::append(const char* bytes, int len) {
  if (len <= 0 || bytes == nullptr) return;
  bool inside = bytes >= data && bytes < data + m_cap;
  std::ptrdiff_t off = inside ? bytes - data : 0;
  Grow(data, m_cap, length + len + 1, m_inline);
  if (inside) bytes = data + off;
  std::memmove(data + length, bytes, static_cast<size_t>(len));
  length += len;
  data[length] = '\0';
}

CString& CString::operator+=(const CString& other) {
  append(other.data, other.length);
  return *this;
}

CString& CString::operator+=(const char* text) {
  if (text != nullptr) append(text, static_cast<int>(std::strlen(text)));
  return *this;
}

CString& CString::operator+=(unsigned int number) {
  char b[16];
  int n = std::snprintf(b, sizeof b, "%u", number);
  append(b, n);
  return *this;
}

CString& CString::operator+=(char ch) {
  append(&ch, 1);
  return *this;
}

bool CString::operator==(const CString& other) const {
  return length == other.length && (length == 0 || std::memcmp(data, other.data, length) == 0);
}

bool CString::operator==(const char* text) const {
  if (text == nullptr) return false;
  size_t n = std::strlen(text);
  return static_cast<size_t>(length) == n && (n == 0 || std::memcmp(data, text, n) == 0);
}
