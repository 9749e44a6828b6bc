// Fuzz target: one access-log line as the web monitor's job thread reads it. The first byte
// chooses the layout (7, 8 or the extended 10); the rest is the line. The field count must agree
// with the marking copy, and the walk must count at most one request, never reading past the
// line (the sanitizers see any read beyond it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "labors/netweb/WebAccessLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int kLayouts[] = {7, 8, 10};
  const int layout = kLayouts[data[0] % 3];
  // The line exactly as long as the input, with its zero byte, and no newline inside.
  std::vector<char> line(data + 1, data + size);
  for (char& c : line) {
    if (c == '\n' || c == '\0') c = ' ';
  }
  line.push_back('\0');
  const size_t length = line.size() - 1;
  const int fields = fLogFieldCount(line.data(), length);
  std::vector<char> marked(line);
  if (fLogRegula(marked.data()) != fields) std::abort();
  WebCodeLists codes;
  codes.m_bExcept = codes.m_bError = codes.m_bCheck = true;
  codes.m_vExceptUrls = {"/x"};
  codes.m_vErrorCodes = {400};
  codes.m_vCheckCodes = {500};
  WebInterval interval;
  const int result = fWebCountLine(line.data(), length, layout, codes, &interval);
  if (result != (fields == layout ? 1 : 0)) std::abort();
  if (interval.m_nTotalRequestCnt + interval.m_nTotalExceptCnt > 1) std::abort();
  if (interval.m_clIP.fGetNodeCnt() > 1 || interval.m_clUrl.fGetNodeCnt() > 1) std::abort();
  return 0;
}
