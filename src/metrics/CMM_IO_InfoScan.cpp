// Disk I/O reader: the device scan over the partition-table script, the 2.2 reader, and the
// disk inventory file (see CMM_IO_Info.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/LogCall.h"
#include "metrics/CMM_IO_Info.h"
#include "metrics/InvFile.h"
#include "metrics/MetricGlobals.h"

namespace {
const char kScanCommand[] = "../../utils/ETC/Runto 5 ./shell/LINUX/partitions.sh > ../aproc/shell/partitions.dat 2>&1";
const char kScanOutput[] = "../aproc/shell/partitions.dat";
}  // namespace

int CMM_IO_Info::fMGetDevNames(int l_nFlag) {
  if (std::system(kScanCommand) == -1) {
    // The output of an earlier run may still be there; it is read as it is.
  }
  if (CSSUtil::fFile2Str(kScanOutput, &m_strBuf2) < 1 && access(kScanOutput, R_OK) != 0) {
    fLogError("fMGetDevNames D_FOPEN failed");
    return 0;
  }
  const int strType = g_nDiskStrType;
  const int limit = g_nDiskMaxGatherCnt;
  const char* p = m_strBuf2.data();
  const char* end = p + m_strBuf2.size();
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = eol != nullptr ? eol : end;
    ST_DEV_SCAN_LINE l;
    const int values = fgParseDevScanLine(p, static_cast<size_t>(lineEnd - p), &l);
    p = eol != nullptr ? eol + 1 : end;
    if (!fgDevScanTaken(l, values)) continue;
    if (l_nFlag == 0) {
      ST_DISKIO_T* r = m_pstIO;
      std::memset(r, 0, sizeof(*r));
      std::snprintf(r->l_strDEVname, sizeof(r->l_strDEVname), "/dev/%s", l.m_strName);
      r->l_nTotSize = l.m_ulBlocks / 1000;
      if (m_pclINVList->fSlInsert(r, sizeof(*r), nullptr) == nullptr) {
        fLogError("inventory list insert failed");
        break;
      }
      ++m_nNDevINV;
      if (strType == 0 && limit >= 1 && m_nNDevINV > limit) break;
    } else if (m_stDevNameSet.insert(l.m_strName).second) {
      ST_DEV_NAME_T e{};
      std::snprintf(e.m_pstrName, sizeof(e.m_pstrName), "/dev/%s", l.m_strName);
      e.m_lTotalSize = l.m_ulBlocks;
      m_pstDevName.push_back(e);
    }
  }
  ORV_LOG(LOG_DEBUG, LOG_DEBUG, LOG_MOD_LAB, LOG_ITEM_NONE, "fMGetDevNames end ");
  if (l_nFlag == 0) return m_nNDevINV;
  m_nNDev = static_cast<int>(m_pstDevName.size());
  return m_nNDev;
}

CSSList* CMM_IO_Info::fRead22(int strType, int limit, int) {
  m_nDiskTAVCnt = 0;
  if (strType != 1) {
    m_pclList->fSlDeleteAll();
    m_pstNextNode = nullptr;
  }
  m_nNDev = 0;
  // String mode needs the device-name table as much as list mode does.
  fMGetDevNames(1);
  if (CSSUtil::fFile2Str(fHostPath("/proc/stat").c_str(), &m_strBuf) < 1) {
    fLogError("/proc/stat read failed");
    return nullptr;
  }
  if (!fgParseStatDisk22(m_strBuf.c_str(), &m_stStat22)) {
    fLogError("/proc/stat has no disk_rio, disk_wio, disk_rblk and disk_wblk lines");
    return nullptr;
  }
  if (CSSUtil::fFile2Str(fHostPath("/proc/partitions").c_str(), &m_strBuf2) < 1) {
    fLogError("/proc/partitions open failed");
    return nullptr;
  }
  g_stringPollDisk.clear();
  if (strType == 1) fStartPoll();
  const bool layDown = !(m_dElapsedTime > 0.0);
  const char* part = m_strBuf2.data();
  const char* partEnd = part + m_strBuf2.size();
  for (size_t i = 0; i < m_pstDevName.size(); ++i) {
    if (strType == 0 && limit >= 1 && i > static_cast<size_t>(limit)) break;
    const ST_DEV_NAME_T& dev = m_pstDevName[i];
    const char* name = dev.m_pstrName + 5;  // after "/dev/"
    const size_t nameLen = std::strlen(name);
    // The size comes from the partition lines after those the previous disk took.
    unsigned long long size = 0;
    while (part < partEnd) {
      const char* eol = static_cast<const char*>(std::memchr(part, '\n', static_cast<size_t>(partEnd - part)));
      const char* lineEnd = eol != nullptr ? eol : partEnd;
      unsigned long long blocks = 0;
      const char* pname = nullptr;
      size_t plen = 0;
      const int ok = fgParsePartitions22Line(part, static_cast<size_t>(lineEnd - part), &blocks, &pname, &plen);
      part = eol != nullptr ? eol + 1 : partEnd;
      if (ok && plen == nameLen && std::memcmp(pname, name, plen) == 0) {
        size = blocks / 1000;
        break;
      }
    }
    if (i >= m_stStat22.m_vRio.size() || i >= m_stStat22.m_vWio.size() || i >= m_stStat22.m_vRblk.size() ||
        i >= m_stStat22.m_vWblk.size()) {
      fLogError("/proc/stat disk_ lines hold no counters for %s", dev.m_pstrName);
      break;
    }
    const ST_DISK_COUNTERS now = {m_stStat22.m_vRblk[i], m_stStat22.m_vWblk[i], m_stStat22.m_vRio[i],
                                  m_stStat22.m_vWio[i], 0};
    int isNew = 0;
    ST_DISK_OLD_LIST* old = fOldCounters(name, nameLen, &isNew);
    const ST_DISK_COUNTERS before = {old->l_ulRead_B, old->l_ulWrite_B, old->l_ulRead_N, old->l_ulWrite_N, 0};
    *old = ST_DISK_OLD_LIST{now.l_ulRead_B, now.l_ulWrite_B, now.l_ulRead_N, now.l_ulWrite_N, 0};
    double rates[DISK_RATES] = {0, 0, 0, 0, 0};
    if (!isNew && !layDown) fgDiskRates(now, before, m_dElapsedTime, 1.0, 0, rates);
    if (strType == 0) {
      ST_DISKIO_T* r = m_pstIO;
      std::memset(r, 0, sizeof(*r));
      std::memcpy(r->l_strDEVname, dev.m_pstrName, sizeof(r->l_strDEVname));
      r->l_dRead_N = rates[DISK_READCNT];
      r->l_dWrite_N = rates[DISK_WRITECNT];
      r->l_dRead_B = rates[DISK_READKB];
      r->l_dWrite_B = rates[DISK_WRITEKB];
      r->l_nTotSize = size;
      if (m_pclList->fSlInsert(r, sizeof(*r), nullptr) == nullptr) {
        fLogError("result list insert failed");
        return nullptr;
      }
    } else if (strType == 1 && !layDown) {
      rates[DISK_BUSY] = -1;  // the 2.2 counters give no busy time
      fAppendRow(&g_stringPollDisk, ++m_nDiskTAVCnt, "", dev.m_pstrName, std::strlen(dev.m_pstrName), rates);
    }
  }
  if (strType != 1) m_pstNextNode = m_pclList->fSlGetHeadNode();
  m_pstrPollDiskInfo = g_stringPollDisk.c_str();
  if (strType == 1 && (fFirstStringPass() || layDown)) {
    m_nDiskTAVCnt = 0;
    return nullptr;
  }
  return m_pclList;
}

int CMM_IO_Info::fReadInvLine(std::string* line) {
  int err = 0;
  const int r = fgReadInvLine(m_strDataPath.c_str(), "ZARVDISK", &m_strBuf2, line, &err);
  if (r == INV_LINE_OK) return 1;
  char text[64];
  fgInvLineText(r, err, text, sizeof(text));
  fLogError("%s", text);
  return -1;
}

int CMM_IO_Info::fGetDiskINV() {
  m_nDiskINVCnt = 0;
  int err = 0;
  const int r = fgReadInvTable(m_strDataPath.c_str(), "ZARVDISK", &m_strBuf2, &m_pStrDiskINV, &err);
  if (r != INV_LINE_OK) {
    char text[64];
    fgInvLineText(r, err, text, sizeof(text));
    fLogError("%s", text);
    return -1;
  }
  m_nDiskINVCnt = 1;
  return 1;
}

int CMM_IO_Info::fDiskChangeCheck() {
  std::string line;
  if (fReadInvLine(&line) != 1) return -1;
  if (m_pstrDiskName.size() <= 1) {
    m_pstrDiskName = line;  // the first look
    return 0;
  }
  if (m_pstrDiskName == line) return 0;
  ORV_LOG(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE, "disk inv change");
  m_pstrDiskName = line;
  return 1;
}

int CMM_IO_Info::fCommandINV(int l_nType) {
  char cmd[128];
  std::snprintf(cmd, sizeof(cmd), "./shell/libinvdiskexe.sh 2 %d &", l_nType);
  return g_pfnCmdSave != nullptr ? g_pfnCmdSave("disk_inv_1", cmd) : -1;
}

int CMM_IO_Info::fINVFileRemove() { return std::remove(m_strDataPath.c_str()); }
