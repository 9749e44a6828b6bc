// CInterfaceInfoLabor: the direct gather (per-minute traffic of each table row, the sums) and
// the NFS call count with its thread.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Clock.h"
#include "labors/host/CInterfaceInfoLabor.h"
#include "labors/host/HostLaborLog.h"
#include "messaging/QapTypes.h"
#include "unit/UnitFlags.h"

#define INF_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(6), __VA_ARGS__)
#define INF_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(6), __VA_ARGS__)

int CInterfaceInfoLabor::fGetNetworkTrafficCnt(CMM_NWT_Info* reader, double elapsed) {
  if (reader->fMGetNetworkStat(elapsed, -1) == nullptr) return -1;
  return reader->fGetIfCnt();
}

int CInterfaceInfoLabor::fGetNFSCall() {
  int value = -1;
  FILE* p = popen("./shell/NFSCall.sh", "re");
  if (p == nullptr) {
    INF_LOGE("nfs call popen failed(%d)", errno);
  } else {
    char line[128];
    if (std::fgets(line, sizeof(line), p) != nullptr) {
      char* end = nullptr;
      const long n = std::strtol(line, &end, 10);
      // A line that does not start with a number gives no count.
      if (end != line && n >= 0 && n <= 0x7fffffffL) value = static_cast<int>(n);
    }
    // Read to the end, so the script never blocks on a full pipe.
    while (std::fgets(line, sizeof(line), p) != nullptr) {
    }
    pclose(p);
  }
  m_nNFSCall.store(value, std::memory_order_release);
  return value;
}

void CInterfaceInfoLabor::fInterfaceInfoGatherTh(CHostLabor* base) {
  auto* self = static_cast<CInterfaceInfoLabor*>(base);
  for (;;) {
    self->fGetNFSCall();
    if (!self->fNap(60000000)) return;  // a minute between calls; a stop ends it
  }
}

int CInterfaceInfoLabor::fOldTAVGather() {
  if (m_nVarke == 1 && m_nThreadStart == 0) {
    int err = 0;
    if (fStartThread(0, fInterfaceInfoGatherTh, &err) != 1) {
      INF_LOGE("pthread_create failed.[%d]", err);
      return 0;
    }
    m_nThreadStart = 1;
  }
  if (m_nFirstFlag == 0) {
    // The first sample only lays down the counters the rates start from.
    fGetNetworkTrafficCnt(m_pclNwtStat, m_pclUtil->fGetElapsedTime());
    m_nFirstFlag = 1;
    fgUSleep(1000000);
  }
  if (m_nIsLnkList != 1) return 0;
  if (fCheckMinimumTime() != 1 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1) return 0;
  fTavGtrInit();
  const int count = fGetNetworkTrafficCnt(m_pclNwtStat, m_pclUtil->fGetElapsedTime());
  if (count < 1) {
    fStamp();
    INF_LOGE("TAV interface count is zero");
    return -1;
  }
  float sums[7] = {};
  unsigned int rows = 0;
  {
    CVBList::Guard hold(*m_pclVBList);
    while (const ST_NETTRAFF* r = m_pclNwtStat->fMGetNetworkStatNext()) {
      // The row of the interface's name in the name column only: a card named like an
      // interface never takes its traffic.
      auto found = m_mRowIndex.find(r->l_strIfName);
      if (found == m_mRowIndex.end()) continue;
      ST_IF_ROW& row = m_vRows[static_cast<size_t>(found->second - 1)];
      if (std::strcmp(r->l_strLinkAlive, "LINKUP") == 0 || std::strcmp(r->l_strLinkAlive, "LINKDOWN") == 0) {
        const char up = r->l_strLinkAlive[4] == 'U' ? 1 : 0;
        fPutSlot(hold, &row.m_stSlot[0], D_VB_BOOLEAN, 1, &up, 3);
      } else if (std::strcmp(r->l_strLinkAlive, "UNKNOWN") == 0) {
        fPutSlot(hold, &row.m_stSlot[0], D_VB_OCTETSTRING, 0, nullptr, 2);
      }
      // Columns 12 to 21: per-minute figures (the sums take those) and the rates as they are.
      const double values[10] = {r->l_dInPkt * 60,          r->l_dOutPkt * 60,          r->l_dInByte * 60 / 1024,
                                 r->l_dOutByte * 60 / 1024, r->l_dInErr * 60,           r->l_dOutErr * 60,
                                 r->l_dInErrRate,           r->l_dOutErrRate,           r->l_dCollisions * 60,
                                 r->l_dCollisionRate};
      const int sumOf[10] = {0, 1, 2, 3, 4, 5, -1, -1, 6, -1};
      for (int i = 0; i < 10; ++i) {
        const double v = values[i];
        if (v >= 0.0 && v <= 1e9) {
          const float f = static_cast<float>(v);
          fPutSlot(hold, &row.m_stSlot[1 + i], D_VB_REAL, sizeof(f), &f, 3);
          if (sumOf[i] >= 0) sums[sumOf[i]] += f;
        } else {
          fPutSlot(hold, &row.m_stSlot[1 + i], D_VB_OCTETSTRING, 0, nullptr, 2);
        }
      }
      // Columns 22 to 24: utilisation, a share of 0 to 100.
      const double shares[3] = {r->l_dPortRate, r->l_dPortRxRate, r->l_dPortTxRate};
      for (int i = 0; i < 3; ++i) {
        if (shares[i] >= 0.0 && shares[i] <= 100.0) {
          const float f = static_cast<float>(shares[i]);
          fPutSlot(hold, &row.m_stSlot[11 + i], D_VB_REAL, sizeof(f), &f, 3);
        } else {
          fPutSlot(hold, &row.m_stSlot[11 + i], D_VB_OCTETSTRING, 0, nullptr, 2);
        }
      }
      ++rows;
    }
  }
  char oid[24];
  for (int i = 0; i < 7; ++i) {
    std::snprintf(oid, sizeof(oid), "4.6.3.%d.0", i + 1);
    fPutFloat(oid, sums[i], 3);
  }
  fPutU32("4.6.3.8.0", rows, 3);
  if (m_nVarke == 1) fPutNfsCall();
  fStamp();
  INF_LOGN("TAV end [%d]", count);
  return 1;
}

void CInterfaceInfoLabor::fPutNfsCall() {
  const int calls = m_nNFSCall.load(std::memory_order_acquire);
  if (calls >= 0) {
    const unsigned int v = static_cast<unsigned int>(calls);
    fPutOrAdd("4.6.5.1.0", D_VB_UNSIGNED32, sizeof(v), &v, 3);
  } else {
    fPutOrAdd("4.6.5.1.0", D_VB_OCTETSTRING, 0, nullptr, 2);
  }
}
