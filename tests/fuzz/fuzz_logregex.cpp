// Fuzz target: regular-expression log monitor item texts (loaded into the item map, their
// compiled expressions matched against sample lines, replaced and released) and expression
// checks. The first byte chooses: even an item text, odd a check.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "labors/logmon/CLogRegexLabor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  CLogRegexLabor labor;
  if ((data[0] & 1) != 0) {
    char result[1024];
    labor.fRegexCheck(text.c_str(), result);
    return 0;
  }
  if (labor.fLogRegexLoad(2, text.c_str()) != 1) return 0;
  static const char* const kLines[] = {"", "error: disk sda1 failed", "load=95 took 250ms", "\x80\xff binary"};
  CLogRegexBlock block;
  for (auto& entry : labor.m_LogRegexMap) {
    for (const _ST_LOG_PATTERN* set : entry.second->m_LogPatternList) {
      for (const char* line : kLines) {
        for (int i = 0; i < set->m_nGradeCnt; ++i) set->m_clPattern[i].fMatch(line, std::strlen(line), block.fGet());
        set->m_clRegex.fMatch(line, std::strlen(line), block.fGet());
      }
    }
  }
  // A replacement of the same text, then the deletion.
  labor.fLogRegexLoad(2, text.c_str());
  if (!labor.m_LogRegexMap.empty()) labor.fLogRegexRelease(labor.m_LogRegexMap.begin()->first.second, 1);
  return 0;
}
