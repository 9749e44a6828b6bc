// Character-set conversion of text-log monitor texts.
#include "labors/logmon/LogIconv.h"

#include <iconv.h>

#include <cstring>
#include <vector>

int fgLogIconv(const char* from, const char* to, const std::string& text, std::string* out, long* status) {
  if (status != nullptr) *status = 0;
  if (from == nullptr || to == nullptr || std::strlen(from) < 2 || std::strlen(to) < 2) return 0;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (status != nullptr) *status = -1;
    return -1;
  }
  std::vector<char> in(text.begin(), text.end());
  std::vector<char> buf(text.size() * 3 + 64);
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = buf.data();
  size_t outLeft = buf.size();
  size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  if (rc != static_cast<size_t>(-1)) rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);  // the closing shift
  iconv_close(cd);
  if (status != nullptr) *status = rc == static_cast<size_t>(-1) ? -1 : static_cast<long>(rc);
  if (rc == static_cast<size_t>(-1) || inLeft != 0) return -1;
  out->assign(buf.data(), static_cast<size_t>(outPtr - buf.data()));
  return 1;
}
