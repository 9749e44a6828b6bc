// Fuzz target: a process's stat, statm, io and cmdline texts through the process reader's
// parsers, which must never read past the length they are given (the input has no
// terminator).
#include <cstddef>
#include <cstdint>

#include "metrics/CMM_PROC_Info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20000) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  proc_t p{};
  CMM_PROC_Info::fMStat2Proc(text, size, &p);
  CMM_PROC_Info::fMStatm2Proc(text, size, &p);
  CMM_PROC_Info::fMIo2Proc(text, size, &p);
  static char line[PROC_CMDLINE_MAX + 1];
  size_t n = CMM_PROC_Info::xfrm_cmdline(text, size, line, sizeof(line));
  if (n < sizeof(line)) CMM_PROC_Info::fTrimArgs(line, sizeof(line));
  return 0;
}
