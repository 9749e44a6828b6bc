// Percent-encoding of the query values that the configuration tools send to the update server,
// and its reverse.
#pragma once

#include <memory>

// The hex digits of both directions, upper case.
extern const char g_strHexVals[17];

// Writes "%" and the two upper-case hex digits of the byte value of c at out (three bytes, no
// NUL). Returns the position after them.
char* fConvert(char c, char* out);

// Writes the digits of the byte value of c (0 to 255) in radix (2 to 16), most significant
// first, with a leading "0" when there is only one, and a closing NUL: at most 9 bytes of out.
// With radix 16 every value gives two digits. Another radix writes "00".
void fDecToHex(char c, int radix, char* out);

// The encoder. Owns its last result. One thread.
class CURLEncode {
 public:
  CURLEncode();
  CURLEncode(const CURLEncode&) = delete;
  CURLEncode& operator=(const CURLEncode&) = delete;

  // Encodes text (null taken as empty): every unsafe byte becomes "%" and its two hex digits,
  // every other byte is copied. Returns the result, valid until the next call.
  const char* fURLEncode(const char* text);
  // 1 when c is one of the 24 unsafe characters or its byte value is below 33 or above 122
  // (control characters, the blank, "{", "|", "}", "~", DEL and every byte from 0x80); else 0.
  int fIsUnSafe(char c) const;
  // The last result ("" before the first call).
  const char* fGetEncodeStr() const { return m_pstrEncodeStr ? m_pstrEncodeStr.get() : ""; }

 private:
  char m_strUnsafeStr[256];                  // the characters always encoded
  std::unique_ptr<char[]> m_pstrEncodeStr;   // the last result
};

// The decoder. Owns its last result. One thread.
class CURLDecode {
 public:
  CURLDecode() = default;
  CURLDecode(const CURLDecode&) = delete;
  CURLDecode& operator=(const CURLDecode&) = delete;

  // Decodes text (null taken as empty): "%" and the next two characters become the byte of
  // those hex digits, a "%" before the last character takes that one digit alone, a "%" that
  // ends the text adds nothing, nor does an escape of value 0; a character that is no hex digit
  // counts 0. Every other character, "+" among them, is copied. Returns the result, valid until
  // the next call.
  const char* fDecode(const char* text);
  // The last result ("" before the first call).
  const char* fGetDecodeStr() const { return m_pstrDecodeStr ? m_pstrDecodeStr.get() : ""; }

  // The value of a string of hex digits (null or empty: 0; a character that is no hex digit
  // counts 0; the value wraps beyond 32 bits).
  static unsigned fConvertToDec(const char* hex);
  // The decimal text of one digit into out (3 bytes): "0" to "9" for digits, "10" to "15" for
  // the letters a to f in either case, "0" for any other character.
  static void fGetAsDec(char c, char* out);

 private:
  std::unique_ptr<char[]> m_pstrDecodeStr;  // the last result
};
