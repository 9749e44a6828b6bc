// The query-value encoder and decoder.
#include "tools/shared/URLCodec.h"

#include <cstring>

const char g_strHexVals[17] = "0123456789ABCDEF";

namespace {

// The characters encoded whatever their value, in this order.
constexpr char kUnsafe[] = " \"<>%\\^[]`+$,@:;/!#?=&()";
constexpr size_t kUnsafeCount = sizeof(kUnsafe) - 1;
static_assert(kUnsafeCount == 24, "24 unsafe characters");

// The value of one hex digit, 0 for any other character.
unsigned fDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0;
}

}  // namespace

char* fConvert(char c, char* out) {
  char digits[9];
  fDecToHex(c, 16, digits);
  out[0] = '%';
  out[1] = digits[0];
  out[2] = digits[1];
  return out + 3;
}

void fDecToHex(char c, int radix, char* out) {
  unsigned value = static_cast<unsigned char>(c);
  if (radix < 2 || radix > 16) {
    std::memcpy(out, "00", 3);
    return;
  }
  char reversed[8];
  int n = 0;
  do {
    reversed[n++] = g_strHexVals[value % static_cast<unsigned>(radix)];
    value /= static_cast<unsigned>(radix);
  } while (value > 0 && n < 8);
  int at = 0;
  if (n == 1) out[at++] = '0';
  while (n > 0) out[at++] = reversed[--n];
  out[at] = '\0';
}

CURLEncode::CURLEncode() {
  std::memset(m_strUnsafeStr, 0, sizeof(m_strUnsafeStr));
  std::memcpy(m_strUnsafeStr, kUnsafe, kUnsafeCount);
}

int CURLEncode::fIsUnSafe(char c) const {
  const unsigned char v = static_cast<unsigned char>(c);
  // Taken as a signed byte, every value from 0x80 up is below 33.
  if (v < 33 || v > 122) return 1;
  return std::memchr(m_strUnsafeStr, c, kUnsafeCount) != nullptr ? 1 : 0;
}

const char* CURLEncode::fURLEncode(const char* text) {
  if (text == nullptr) text = "";
  const size_t len = std::strlen(text);
  m_pstrEncodeStr.reset(new char[len * 3 + 1]);
  char* out = m_pstrEncodeStr.get();
  for (const char* p = text; *p != '\0'; ++p) {
    if (fIsUnSafe(*p) != 0) {
      out = fConvert(*p, out);
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
  return m_pstrEncodeStr.get();
}

const char* CURLDecode::fDecode(const char* text) {
  if (text == nullptr) text = "";
  const size_t len = std::strlen(text);
  m_pstrDecodeStr.reset(new char[len + 1]);
  char* out = m_pstrDecodeStr.get();
  for (size_t i = 0; i < len; ++i) {
    if (text[i] != '%') {
      *out++ = text[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 < len) {
      // Two characters follow.
      value = fDigitValue(text[i + 1]) * 16 + fDigitValue(text[i + 2]);
      i += 2;
    } else if (i + 1 < len) {
      // One last character follows: its digit alone.
      value = fDigitValue(text[i + 1]);
      i += 1;
    }
    if (value != 0) *out++ = static_cast<char>(value);
  }
  *out = '\0';
  return m_pstrDecodeStr.get();
}

unsigned CURLDecode::fConvertToDec(const char* hex) {
  unsigned value = 0;
  if (hex == nullptr) return 0;
  for (const char* p = hex; *p != '\0'; ++p) value = value * 16 + fDigitValue(*p);
  return value;
}

void CURLDecode::fGetAsDec(char c, char* out) {
  const unsigned v = fDigitValue(c);
  if (v < 10) {
    out[0] = static_cast<char>('0' + v);
    out[1] = '\0';
  } else {
    out[0] = '1';
    out[1] = static_cast<char>('0' + v - 10);
    out[2] = '\0';
  }
}
