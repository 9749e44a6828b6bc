// Fuzz target: compile an expression with the map-based class and match lines; where the
// bounded class also compiles it, both must give the same result, except for a leaf whose
// last alternative is empty once compiled (the one way in which they differ).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "PatternFuzzInput.h"
#include "common/CStrPattern.h"
#include "common/CStrRULPattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  PatternFuzzInput in(data, size);
  CStrRULPattern r;
  CStrPattern p;
  const int rulOk = r.fPatternComp(in.expr.c_str());
  bool compare = p.fPatternComp(in.expr.c_str()) == 1;
  for (int i = 0; compare && i < p.m_nPatternBufTOP; ++i) {
    const auto& entries = p.m_vstPatternBuf[i]->m_vstLogEntry;
    if (!entries.empty() && entries.back().m_strOp[0] == '|') compare = false;
  }
  if (compare && rulOk != 1) std::abort();
  for (const std::string& line : in.lines) {
    std::vector<char> copy(line.c_str(), line.c_str() + line.size() + 1);
    const int got = r.fPatternEx(copy.data());
    if (compare && got != p.fPatternEx(copy.data())) std::abort();
  }
  return 0;
}
