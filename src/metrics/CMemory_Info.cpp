// Memory-range reader (see CMemory_Info.h).
#include "metrics/CMemory_Info.h"

#include <cstdio>
#include <cstdlib>

#include "common/CommonUtil.h"
#include "common/ProcessFlags.h"

unsigned int CMemory_Info::GetMemoryNum() {
  m_nMemoryNum = 0;
  const std::string cmd = "cat " + fgShellWord(fHostPath("/proc/iomem")) + " | grep 'System RAM' | wc -l";
  if (g_nPrint == 1) std::fprintf(stderr, "Memory popen command : %s\n", cmd.c_str());
  FILE* p = popen(cmd.c_str(), "re");
  if (p == nullptr) return 0;
  char line[10] = {};
  char* got = std::fgets(line, sizeof line, p);
  pclose(p);
  if (got != nullptr) m_nMemoryNum = static_cast<unsigned int>(std::strtoul(line, nullptr, 10));
  return m_nMemoryNum;
}
