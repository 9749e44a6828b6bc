// CNetstatLabor: the gather thread, its two table sources, the gather pass and the SET.
#include "labors/netweb/CNetstatLabor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Clock.h"
#include "labors/host/HostLaborLog.h"
#include "labors/netweb/NetstatRows.h"
#include "labors/netweb/NetwebSettings.h"
#include "messaging/CQapData.h"
#include "metrics/MetricGlobals.h"

#define NETSTAT_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(12), __VA_ARGS__)
#define NETSTAT_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(12), __VA_ARGS__)

namespace {

const char* const kTableOids[] = {"4.12.2.0", "4.12.19.0"};
const char kHeader[] = "INDEX" ORV_TAB_FIELD "PROTOCOL" ORV_TAB_FIELD "LOCAL_IP" ORV_TAB_FIELD "LOCAL_PORT" ORV_TAB_FIELD
    "FOREIGN_IP" ORV_TAB_FIELD "FOREIGN_PORT" ORV_TAB_FIELD "STATE" ORV_TAB_FIELD;
const char kEndMark[] = ORV_TAB_ROW "zarv_token_end";

// The kernel's socket files in table order, with their family and UDP flag.
struct KernelFile {
  const char* path;
  int family;
  int udp;
};
const KernelFile kKernelFiles[] = {
    {"/proc/net/tcp", 4, 0}, {"/proc/net/tcp6", 6, 0}, {"/proc/net/udp", 4, 1}, {"/proc/net/udp6", 6, 1}};

}  // namespace

CNetstatLabor::CNetstatLabor() : CNetwebLabor("4.12", LOG_ITEM_LAB(12)), m_strVellnetCmd{}, m_strFileName{} {
  std::snprintf(m_strVellnetCmd, sizeof(m_strVellnetCmd), "%s", "./shell/LINUX/vellnet.sh");
  std::snprintf(m_strFileName, sizeof(m_strFileName), "%s", "../aproc/shell/vellnet.txt");
  m_strNetstatList.reserve(10240);
}

CNetstatLabor::~CNetstatLabor() { fStopThreads(); }

int CNetstatLabor::fINVGatherStart(CQapData*) {
  if (m_nFirstFlag == 0) {
    for (const char* oid : kTableOids) fAddEmpty(oid, 2);
    m_nFirstFlag = 1;
  }
  return 1;
}

void CNetstatLabor::fInitTavVBList() {
  for (const char* oid : kTableOids) {
    ST_VB_LNKLST_* rec = nullptr;
    if (fCheckOIDIn(m_pclVBList, oid, &rec, nullptr, 0) == 1) fPutEmpty(oid);
  }
}

int CNetstatLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kTableOids, sizeof(kTableOids) / sizeof(kTableOids[0]));
}

int CNetstatLabor::fTAVGatherStart(CQapData*) {
  if (fStartGatherThread(fNetstatGatherTh) != 1) return 0;
  if (m_nRealGtrFlag.load() != 0) fWakeThreads();  // a real-time read: the thread looks now
  if (m_nRctHangInitFlag == 1) {
    fInitTavVBList();
    m_nRctHangInitFlag = -1;
  }
  if (!m_clHandOver.fBeginCopy()) return 0;
  int result = -1;
  size_t body = 0;
  std::string* table = m_pstrVBNetAllInfo;
  if (table == nullptr) {
    NETSTAT_LOGE("netstat is null. end");
  } else if (!fgTableBody(table->c_str(), table->size(), &body)) {
    NETSTAT_LOGE("netstat_bad");
  } else {
    table->resize(body);
    const int served = m_nThreadProtocolMode == 0 ? 0 : 1;
    fPutText(kTableOids[served], table->data(), table->size(), 3);
    fPutEmpty(kTableOids[1 - served]);
    m_nThreadProtocolMode = m_nProtocolMode;
    result = 1;
  }
  m_clHandOver.fEndCopy();
  return result;
}

int CNetstatLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (request == nullptr || count == nullptr || reply == nullptr) {
    NETSTAT_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)",
                 fGetCode(), static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  char oid[128] = {};
  char value[64] = {};
  const char type = request->get_vb(pos, oid, sizeof(oid), value, sizeof(value));
  if (std::strcmp(oid, "4.12.18.0") == 0 && type == D_VB_UNSIGNED32) {
    m_nProtocolMode = static_cast<int>(std::strtol(value, nullptr, 10));
    reply->set_vb(oid, D_VB_UNSIGNED32, value);
    NETSTAT_LOGN("protocol mode [%d]", m_nProtocolMode);
  } else {
    NETSTAT_LOGE("SET ignored [%s] type[%d]", oid, type);
  }
  return 1;
}

bool CNetstatLabor::fThrottle(long count) {
  const int wait = g_nNetstatGatherWaitFlag;
  if (wait < 30 || count % wait != 0) return true;
  return fNap(500000);
}

int CNetstatLabor::fGetNetstat(int) {
  FILE* fp = std::fopen(m_strFileName, "r");
  if (fp == nullptr) {
    NETSTAT_LOGE("D_FOPEN failed[%d]", errno);
    return -1;
  }
  struct stat st;
  if (fstat(fileno(fp), &st) != 0) {
    NETSTAT_LOGE("stat failed[%d]", errno);
    std::fclose(fp);
    return -1;
  }
  if (st.st_size == 0) {
    NETSTAT_LOGE("size is zero");
    std::fclose(fp);
    return 0;
  }
  m_stringNetAllInfo.clear();
  m_stringNetAllInfo.append(kHeader);
  char line[2048];
  long lines = 0;
  int index = 0;
  while (std::fgets(line, sizeof(line), fp) != nullptr) {
    ++lines;
    if (!fThrottle(lines)) {
      std::fclose(fp);
      return -1;
    }
    if (line[0] == '\0') {
      NETSTAT_LOGN("continue size 0");
      continue;
    }
    if (fgNetstatScriptRow(line, index + 1, &m_stringNetAllInfo) == 1) ++index;
  }
  std::fclose(fp);
  m_stringNetAllInfo.append(kEndMark);
  m_pstrVBNetAllInfo = &m_stringNetAllInfo;
  return static_cast<int>(lines);
}

int CNetstatLabor::fGetAPINetstat() {
  m_strNetstatList.clear();
  m_strNetstatList.append(kHeader);
  char line[1024];
  long rows = 0;
  for (const KernelFile& file : kKernelFiles) {
    FILE* fp = std::fopen(fHostPath(file.path).c_str(), "r");
    if (fp == nullptr) continue;
    bool header = true;
    while (std::fgets(line, sizeof(line), fp) != nullptr) {
      if (header) {
        header = false;
        continue;
      }
      if (fgNetstatKernelRow(file.family, file.udp, line, static_cast<int>(rows + 1), &m_strNetstatList) != 1) continue;
      ++rows;
      if (!fThrottle(rows)) {
        std::fclose(fp);
        return -1;
      }
    }
    std::fclose(fp);
  }
  m_strNetstatList.append(kEndMark);
  m_pstrVBNetAllInfo = &m_strNetstatList;
  return 1;
}

void CNetstatLabor::fNetstatGatherTh(CHostLabor* base) {
  CNetstatLabor* self = static_cast<CNetstatLabor*>(base);
  while (self->fNapToGather(500000)) {
    if (self->m_nRealGtrFlag.load() == 0 && self->fCheckTimeTAV() != 1) continue;
    if (!self->m_clHandOver.fBeginCycle()) continue;
    int result;
    if (g_nNetstatGatherApi == 0) {
      if (std::system(self->m_strVellnetCmd) == -1) NETSTAT_LOGE("system failed(%s)[%d]", self->m_strVellnetCmd, errno);
      result = self->fGetNetstat(0);
    } else {
      result = self->fGetAPINetstat();
    }
    self->fStamp();
    if (result == -1) {
      NETSTAT_LOGE("TAV fGetNetstat failed");
      self->m_clHandOver.fCancelCycle();
    } else {
      self->m_clHandOver.fEndCycle();
    }
  }
}
