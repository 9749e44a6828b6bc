// Fuzz target: compile an expression with the bounded class and match lines against it and
// against each of its leaves.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PatternFuzzInput.h"
#include "common/CStrPattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  PatternFuzzInput in(data, size);
  CStrPattern p;
  volatile int sink = p.fPatternComp(in.expr.c_str());
  for (const std::string& line : in.lines) {
    // Exact-size copies, so that a read past the line is caught.
    std::vector<char> copy(line.c_str(), line.c_str() + line.size() + 1);
    sink += p.fPatternEx(copy.data());
    for (int i = 0; i < p.m_nPatternBufTOP; ++i) sink += p.fSubPatternEx(p.m_vstPatternBuf[i], copy.data());
  }
  char small[8];
  sink += CStrPattern::fSelectStrCpy(small, sizeof(small), in.expr.c_str(), '\\');
  (void)sink;
  return 0;
}
