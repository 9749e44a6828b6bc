// Parser of /proc/cpuinfo (see CpuInfo.h).
#include "labors/host/CpuInfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

const char kUnknown[] = "UNKNOWN";

bool fgKeyIs(const char* key, size_t keyLen, const char* word) {
  const size_t n = std::strlen(word);
  return keyLen >= n && std::strncmp(key, word, n) == 0;
}

// A decimal id, or -1 when the value holds no number.
long fgIdValue(const std::string& value) {
  const char* p = value.c_str();
  char* end = nullptr;
  const long id = std::strtol(p, &end, 10);
  return (end == p || id < 0) ? -1 : id;
}

unsigned int fgMhzValue(const std::string& value) {
  const char* p = value.c_str();
  if (*p < '0' || *p > '9') return 0;
  const unsigned long mhz = std::strtoul(p, nullptr, 10);
  return mhz > 0xFFFFFFFFUL ? 0xFFFFFFFFU : static_cast<unsigned int>(mhz);
}

}  // namespace

int fgCpuInfoMachine(const char* machine) {
  if (machine == nullptr) return CPUINFO_OTHER;
  if (std::strstr(machine, "ppc64") != nullptr) return CPUINFO_PPC64;
  if (std::strstr(machine, "ia64") != nullptr) return CPUINFO_IA64;
  return CPUINFO_OTHER;
}

int fgParseCpuInfo(const char* text, int machine, ST_CPUINFO* out) {
  if (text == nullptr || out == nullptr) return -1;
  *out = ST_CPUINFO();
  out->m_strVendor = kUnknown;
  out->m_strShort = kUnknown;
  out->m_strModel = kUnknown;
  std::string arch = kUnknown;
  bool modelSeen = false;
  // (physical id, core id) of every processor, -1 where the file gives none.
  std::vector<std::pair<long, long>> ids;
  std::vector<long> packages;
  const bool ppc = machine == CPUINFO_PPC64;
  std::string value;

  const char* line = text;
  while (*line != '\0') {
    const char* eol = std::strchr(line, '\n');
    const size_t lineLen = eol != nullptr ? static_cast<size_t>(eol - line) : std::strlen(line);
    const char* colon = static_cast<const char*>(std::memchr(line, ':', lineLen));
    if (colon != nullptr) {
      const size_t keyLen = static_cast<size_t>(colon - line);
      const char* v = colon + 1;
      const char* vEnd = line + lineLen;
      while (v < vEnd && (*v == ' ' || *v == '\t')) ++v;
      if (vEnd > v && vEnd[-1] == '\r') --vEnd;
      const bool hasValue = vEnd > v;
      value.assign(hasValue ? v : kUnknown, hasValue ? static_cast<size_t>(vEnd - v) : sizeof(kUnknown) - 1);
      const bool first = out->m_uCount <= 1;
      if (fgKeyIs(line, keyLen, "processor")) {
        ++out->m_uCount;
        ids.emplace_back(-1, -1);
      } else if (fgKeyIs(line, keyLen, "physical id")) {
        const long id = hasValue ? fgIdValue(value) : -1;
        if (!ids.empty()) ids.back().first = id;
        if (!ppc && id >= 0 && std::find(packages.begin(), packages.end(), id) == packages.end()) {
          packages.push_back(id);
        }
      } else if (fgKeyIs(line, keyLen, "core id")) {
        if (!ids.empty()) ids.back().second = hasValue ? fgIdValue(value) : -1;
      } else if (!first) {
        // The inventory texts come from the first processor only.
      } else if (ppc) {
        if (fgKeyIs(line, keyLen, "cpu")) {
          out->m_strModel = value;
        } else if (fgKeyIs(line, keyLen, "clock")) {
          out->m_uMhz = fgMhzValue(value);
        }
      } else if (fgKeyIs(line, keyLen, "vendor")) {
        out->m_strVendor = value;
        out->m_strShort = value.find("Intel") != std::string::npos ? "Intel"
                          : value.find("AMD") != std::string::npos ? "AMD"
                                                                   : kUnknown;
      } else if (fgKeyIs(line, keyLen, "model name")) {
        out->m_strModel = value;
        modelSeen = true;
      } else if (fgKeyIs(line, keyLen, "arch") && !fgKeyIs(line, keyLen, "archrev")) {
        arch = value;
      } else if (fgKeyIs(line, keyLen, "cpu MHz")) {
        out->m_uMhz = fgMhzValue(value);
      } else if (fgKeyIs(line, keyLen, "fpu")) {
        if (hasValue) out->m_nFpu = 1;
      }
    }
    if (eol == nullptr) break;
    line = eol + 1;
  }

  if (!ppc && !modelSeen) out->m_strModel = arch;
  if (ppc) {
    out->m_strVendor = "IBM";
    out->m_strShort = "PowerPC_" + out->m_strModel;
  } else if (machine == CPUINFO_IA64) {
    out->m_strVendor = "HP";
  }
  out->m_uPackages = static_cast<unsigned int>(packages.size());

  // Distinct (package, core) pairs among the processors that give both ids.
  std::vector<std::pair<long, long>> pairs;
  pairs.reserve(ids.size());
  for (const auto& id : ids) {
    if (id.first >= 0 && id.second >= 0) pairs.push_back(id);
  }
  const bool allIds = !ids.empty() && pairs.size() == ids.size();
  std::sort(pairs.begin(), pairs.end());
  const size_t withIds = pairs.size();
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  out->m_nHyperThread = pairs.size() < withIds ? 1 : 0;
  if (allIds) {
    out->m_uCores = static_cast<unsigned int>(pairs.size());
  } else {
    out->m_uCores = out->m_nHyperThread != 0 ? out->m_uCount / 2 : out->m_uCount;
  }
  return 1;
}
