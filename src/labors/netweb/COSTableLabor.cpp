// COSTableLabor: the OS table line and its items.
#include "labors/netweb/COSTableLabor.h"

#include <cstring>

#include "labors/host/HostLaborLog.h"

namespace {
const char* const kOsTableOids[] = {"4.53.1.0", "4.53.2.0",  "4.53.3.0",  "4.53.4.0", "4.53.5.0",
                                    "4.53.6.0", "4.53.7.0",  "4.53.8.0",  "4.53.9.0", "4.53.10.0",
                                    "4.53.11.0", "4.53.12.0", "4.53.13.0"};
constexpr size_t kOsTableCount = sizeof(kOsTableOids) / sizeof(kOsTableOids[0]);
}  // namespace

COSTableLabor::COSTableLabor()
    : CKernelTableLabor("4.53", LOG_ITEM_NONE, "../../utils/ETC/Runto 30 ./shell/LINUX/OSTable.sh", kOsTableOids,
                        kOsTableCount, 1),
      m_stTable{} {}

COSTableLabor::~COSTableLabor() { fStopThreads(); }

int COSTableLabor::fGetSar_OSTable(const char* line) {
  int taken = 0;
  if (fgParseOsTableLine(line, &m_stTable, &taken) == 0) return 0;
  HOST_LOGN_AS(m_nLogItem, fGetCode(), "fGetSar_OSTable token error [%d]", taken);
  for (int& v : m_stTable.m_nValue) v = -1;
  return -1;
}

bool COSTableLabor::fQualifies(const char* line) const {
  return std::strncmp(line, "ZARVZARV|", 9) == 0 && std::strlen(line) > 5;
}

void COSTableLabor::fTakeLine(const char* line) {
  if (fGetSar_OSTable(line) != 0) HOST_LOGE_AS(m_nLogItem, fGetCode(), "fGetSar_OSTable error");
}

void COSTableLabor::fPublish() {
  for (size_t i = 0; i < kOsTableCount; ++i) {
    const int v = m_stTable.m_nValue[i];
    // The four rates (items 1, 3, 5 and 7) are percentages; the rest counts.
    const bool rate = i == 0 || i == 2 || i == 4 || i == 6;
    if (v >= 0 && (!rate || v <= 100)) {
      fPutU32(kOsTableOids[i], static_cast<unsigned int>(v), 3);
    } else {
      fPutEmpty(kOsTableOids[i]);
    }
  }
}
