// CClusterInfoLabor: the cluster script's marked lines, gathered on a thread.
#include "labors/netweb/CClusterInfoLabor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "labors/host/HostLaborLog.h"
#include "labors/netweb/NetwebItems.h"
#include "metrics/MetricGlobals.h"

#define CLUSTER_LOGN(...) HOST_LOGN(LOG_ITEM_NONE, __VA_ARGS__)
#define CLUSTER_LOGE(...) HOST_LOGE(LOG_ITEM_NONE, __VA_ARGS__)

namespace {
const char* const kClusterOids[] = {"4.41.5.0"};
}  // namespace

int fgClusterText(const char* path, std::string* text) {
  FILE* fp = std::fopen(path, "r");
  if (fp == nullptr) {
    CLUSTER_LOGE("fopen failed");
    return 0;
  }
  char line[512];
  int marked = 0;
  while (std::fgets(line, sizeof(line), fp) != nullptr) {
    const char* mark = std::strstr(line, "ZARV|");
    if (mark == nullptr) {
      CLUSTER_LOGN("script result nomatch[%s]", line);
      continue;
    }
    text->append(mark + 5);
    ++marked;
  }
  std::fclose(fp);
  if (marked > 0 && !text->empty() && text->back() == '\n') text->pop_back();
  return marked;
}

CClusterInfoLabor::CClusterInfoLabor() : CNetwebLabor("4.41", LOG_ITEM_NONE), m_strClusterNCmd{}, m_strClusterOUT{} {
  std::snprintf(m_strClusterNCmd, sizeof(m_strClusterNCmd), "%s",
                "./shell/LINUX/Cluster_Gather.sh > ../aproc/shell/Cluster_Gather.out");
  std::snprintf(m_strClusterOUT, sizeof(m_strClusterOUT), "%s", "../aproc/shell/Cluster_Gather.out");
  m_strClusterInfo.reserve(1024);
}

CClusterInfoLabor::~CClusterInfoLabor() { fStopThreads(); }

int CClusterInfoLabor::fINVGatherStart(CQapData*) { return 0; }

int CClusterInfoLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

int CClusterInfoLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kClusterOids, 1);
}

int CClusterInfoLabor::fGetClusterList() {
  m_strClusterInfo.clear();
  if (std::system(m_strClusterNCmd) == -1) CLUSTER_LOGE("system failed(%s)[%d]", m_strClusterNCmd, errno);
  fgClusterText(m_strClusterOUT, &m_strClusterInfo);
  return 0;
}

int CClusterInfoLabor::fTAVGatherStart(CQapData*) {
  if (g_nCpuStrType == 0) return 0;
  if (fStartGatherThread(fClusterGatherTh) != 1) return 0;
  if (!m_clHandOver.fBeginCopy()) return 0;
  CLUSTER_LOGN("TAV start(%d,%d)", m_clHandOver.fGatherEnd(), m_clHandOver.fVBUpdateEnd());
  if (m_strClusterInfo.size() >= 6) {
    fgServeText(*this, kClusterOids[0], m_strClusterInfo.data(), m_strClusterInfo.size(), 3);
  } else {
    fgServeText(*this, kClusterOids[0], "", 0, 2);
  }
  m_clHandOver.fEndCopy();
  CLUSTER_LOGN("TAV end");
  return 1;
}

void CClusterInfoLabor::fClusterGatherTh(CHostLabor* base) {
  static_cast<CClusterInfoLabor*>(base)->fIntervalLoop(fReadCluster);
}

void CClusterInfoLabor::fReadCluster(CHostLabor* base) { static_cast<CClusterInfoLabor*>(base)->fGetClusterList(); }
