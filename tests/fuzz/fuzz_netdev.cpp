// Fuzz target: /proc/net/dev texts through the interface counter iterator's head and line
// parsers of every format, which must never read past the length they are given (the input
// has no terminator), and script lines through the bandwidth line parser.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "metrics/CMM_NWT_Info.h"
#include "metrics/NetDevIter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20000) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  fgNetDevVersion(text, size);
  struct interface ife;
  for (int vsn = 1; vsn <= 3; ++vsn) {
    const char* p = text;
    const char* end = text + size;
    while (p < end) {
      const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
      const char* stop = nl != nullptr ? static_cast<const char*>(nl) : end;
      fgParseNetDevLine(p, static_cast<size_t>(stop - p), vsn, &ife);
      p = stop + 1;
    }
  }
  const std::string line(text, size);
  char name[32];
  long bandwidth = 0;
  int duplex = 0;
  fgParseBandwidthLine(line.c_str(), name, sizeof(name), &bandwidth, &duplex);
  return 0;
}
