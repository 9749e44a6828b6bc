// CIPCSLabor: the IPC summary line and its items.
#include "labors/netweb/CIPCSLabor.h"

#include <cstring>

#include "labors/host/HostLaborLog.h"

namespace {
const char* const kIpcsOids[] = {"4.54.1.0", "4.54.2.0", "4.54.3.0", "4.54.4.0", "4.54.5.0",
                                 "4.54.6.0", "4.54.7.0", "4.54.8.0", "4.54.9.0", "4.54.10.0"};
constexpr size_t kIpcsCount = sizeof(kIpcsOids) / sizeof(kIpcsOids[0]);

// An item that holds a count when it is 0 or more, else nothing.
struct CountItem {
  const char* oid;
  int ST_IPCS_RESULT::*value;
};
const CountItem kCounts[] = {{"4.54.4.0", &ST_IPCS_RESULT::m_nMsgQCur}, {"4.54.5.0", &ST_IPCS_RESULT::m_nShmCur},
                             {"4.54.6.0", &ST_IPCS_RESULT::m_nSemCur},  {"4.54.7.0", &ST_IPCS_RESULT::m_nMsgQMax},
                             {"4.54.8.0", &ST_IPCS_RESULT::m_nShmMax},  {"4.54.9.0", &ST_IPCS_RESULT::m_nSemMax}};
}  // namespace

CIPCSLabor::CIPCSLabor()
    : CKernelTableLabor("4.54", LOG_ITEM_NONE, "../../utils/ETC/Runto 30 ./shell/LINUX/IPCS_rate.sh", kIpcsOids,
                        kIpcsCount, 0),
      m_stIpcs{} {}

CIPCSLabor::~CIPCSLabor() { fStopThreads(); }

int CIPCSLabor::fGetIPCS_Result(const char* line) {
  if (fgParseIpcsLine(line, &m_stIpcs) == 0) return 0;
  m_stIpcs.m_fMsgQRate = m_stIpcs.m_fShmRate = m_stIpcs.m_fSemRate = -1.0f;
  m_stIpcs.m_nMsgQCur = m_stIpcs.m_nShmCur = m_stIpcs.m_nSemCur = -1;
  m_stIpcs.m_nMsgQMax = m_stIpcs.m_nShmMax = m_stIpcs.m_nSemMax = m_stIpcs.m_nSemUsed = -1;
  return -1;
}

bool CIPCSLabor::fQualifies(const char* line) const {
  return std::strchr(line, '|') != nullptr && std::strlen(line) > 5;
}

void CIPCSLabor::fTakeLine(const char* line) {
  if (fGetIPCS_Result(line) != 0) HOST_LOGE_AS(m_nLogItem, fGetCode(), "fGetIPCS_Result error");
}

void CIPCSLabor::fPublish() {
  const float rates[] = {m_stIpcs.m_fMsgQRate, m_stIpcs.m_fShmRate, m_stIpcs.m_fSemRate};
  for (int i = 0; i < 3; ++i) fPutFloat(kIpcsOids[i], rates[i] < 0.0f ? 0.0f : rates[i], 3);
  for (const CountItem& c : kCounts) {
    const int v = m_stIpcs.*c.value;
    if (v >= 0) {
      fPutU32(c.oid, static_cast<unsigned int>(v), 3);
    } else {
      fPutEmpty(c.oid);
    }
  }
  const int used = m_stIpcs.m_nSemUsed;
  fPutU32(kIpcsOids[9], used < 0 ? 0u : static_cast<unsigned int>(used), 3);
}
