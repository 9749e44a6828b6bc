// Character-set conversion of text-log monitor texts through the C library's iconv.
#pragma once

#include <cstddef>
#include <string>

// Converts text from the character set from to the set to into *out, in a buffer of three times
// the text's length plus 64 bytes. 1 converted (the whole text); 0 when a name is shorter than
// two characters (nothing done); -1 when iconv cannot open the pair, the text holds a sequence
// the source set does not have, or the result does not fit (*out untouched). *status receives
// what iconv answered (-1 on failure), when given.
int fgLogIconv(const char* from, const char* to, const std::string& text, std::string* out, long* status = nullptr);

// One conversion descriptor kept open for many texts (a monitor row's lines). Opens the pair at
// the first conversion and again only when the pair changes; closed by the destructor. Not
// copyable; used by one thread at a time.
class CLogIconv {
 public:
  CLogIconv() = default;
  ~CLogIconv();
  CLogIconv(const CLogIconv&) = delete;
  CLogIconv& operator=(const CLogIconv&) = delete;

  // Converts len bytes at text from from to to into *out, whose storage is reused (no allocation
  // once it is large enough). Same results as fgLogIconv, but *out holds nothing of use after -1;
  // text must not lie inside *out. A pair
  // that cannot be opened is tried again only once the pair changes.
  int fConvert(const char* from, const char* to, const char* text, size_t len, std::string* out,
               long* status = nullptr);

 private:
  void fClose();

  void* m_pCd = nullptr;     // the open descriptor, null when none
  bool m_bFailed = false;    // the pair below could not be opened
  char m_strFrom[32] = {};   // the pair of m_pCd (or of the failed open)
  char m_strTo[32] = {};
};
