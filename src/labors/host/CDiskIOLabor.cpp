// CDiskIOLabor: construction, slot dispatch, identifier check, and the per-disk setting: the
// inventory thread and its hand-over, the table built from the lists, the direct gather (the
// string setting is in CDiskIOLaborStr.cpp).
#include "labors/host/CDiskIOLabor.h"

#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/Clock.h"
#include "common/StopNap.h"
#include "common/FileIo.h"
#include "labors/host/DiskScsiInfo.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/HostLaborSettings.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "metrics/TableText.h"
#include "unit/UnitFlags.h"

#define DISK_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(5), __VA_ARGS__)
#define DISK_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(5), __VA_ARGS__)

const char* const CDiskIOLabor::kKnownOids[] = {
    "4.5.2.1", "4.5.2.2", "4.5.4.1", "4.5.4.2", "4.5.4.4", "4.5.4.5",  "4.5.4.6",  "4.5.4.7",
    "4.5.4.8", "4.5.4.9", "4.5.4.10", "4.5.4.12", "4.5.10.0", "4.5.11.0",
};
const size_t CDiskIOLabor::kKnownOidCount = sizeof(kKnownOids) / sizeof(kKnownOids[0]);

namespace {

const char kAwaitOid[] = "4.5.4.11";

// Columns of a disk row written by the direct gather: reads/s, writes/s, KB read/s, KB
// written/s, then busy and await.
enum { COL_READ_N, COL_WRITE_N, COL_READ_B, COL_WRITE_B, COL_BUSY, COL_AWAIT, COLS };
const char* const kColumn[COLS] = {"7", "8", "9", "10", "12", "11"};

// "4.5.4.<column>.<n>" into out (64 bytes); its length.
size_t fgRowOid(char* out, const char* column, int n) {
  size_t len = 0;
  std::memcpy(out, "4.5.4.", 6);
  len = 6;
  const size_t c = std::strlen(column);
  std::memcpy(out + len, column, c);
  len += c;
  out[len++] = '.';
  len += fgInt(out + len, n);
  out[len] = '\0';
  return len;
}

bool fgUnknown(const char* text) { return text == nullptr || std::strcmp(text, "UNKNOWN") == 0; }

}  // namespace

CDiskIOLabor::CDiskIOLabor()
    : CHostLabor("4.5", LOG_ITEM_LAB(5)),
      m_pclIOstat(new CMM_IO_Info()),
      m_pclPushIOstat(new CMM_IO_Info()),
      m_pclInvIOstat(new CMM_IO_Info()),
      m_pclDiskIOList(new CDiskIOList()),
      m_pclCdromList(new CDiskIOList()),
      m_pclDiskInfo(new CDisk_Info()),
      m_pclUtil(new CSSUtil()),
      m_nIsLnkList(0),
      m_nFirstFlag(0),
      m_nVersion(0),
      m_nINVThreadStart(0),
      m_nINVExecuteCheck(0),
      m_nINVShellExecute(1),
      m_nFirstDiskNameChk(0),
      m_nOldGatherType(-1),
      m_nStrSetting(g_nDiskStrType != 0 ? 1 : 0),
      m_nAwait(0) {
  m_nGatherType = 1;
  fSetWevChkFlag(1);
  const ST_OS_VERSION& v = m_pclIOstat->fGetOsVersion();
  m_nVersion = v.l_nMinorNum;
  m_nAwait = fgOsVersionAtLeast(v, 2, 6);
}

CDiskIOLabor::~CDiskIOLabor() {
  {
    std::lock_guard<std::mutex> hold(m_clInvLock);
    m_bInvStop = true;
  }
  m_clInvWake.notify_all();
  fStopThreads();
  delete m_pclIOstat;
  delete m_pclPushIOstat;
  delete m_pclInvIOstat;
  delete m_pclDiskIOList;
  delete m_pclCdromList;
  delete m_pclDiskInfo;
  delete m_pclUtil;
}

void CDiskIOLabor::fSetRoot(const char* root) {
  fSetHostRoot(root);
  for (CMM_IO_Info* reader : {m_pclIOstat, m_pclPushIOstat, m_pclInvIOstat}) reader->fSetHostRoot(root);
  m_pclDiskInfo->fSetHostRoot(root);
}

void CDiskIOLabor::fSetOsVersion(int major, int minor, int extra) {
  for (CMM_IO_Info* reader : {m_pclIOstat, m_pclPushIOstat, m_pclInvIOstat}) reader->fSetOsVersion(major, minor, extra);
  m_nVersion = minor;
  m_nAwait = fgOsVersionAtLeast(m_pclIOstat->fGetOsVersion(), 2, 6);
}

int CDiskIOLabor::fHasAwait() const { return m_nAwait; }

int CDiskIOLabor::fGetDiskIOCnt(CMM_IO_Info* reader, double elapsed, int mode) {
  if (reader->fMGetIoStat(elapsed, mode, -1) == nullptr) return -1;
  return mode == 0 ? reader->fGetNDevINV() : reader->fGetNDev();
}

int CDiskIOLabor::fTAVGatherStart(CQapData*) { return m_nStrSetting != 0 ? fStrTAVGather() : fOldTAVGather(); }

int CDiskIOLabor::fINVGatherStart(CQapData*) { return m_nStrSetting != 0 ? fStrINVGather() : fOldINVGather(); }

int CDiskIOLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  const int result = fCheckOIDIn(m_pclVBList, oid, rec, kKnownOids, kKnownOidCount);
  // The await column exists only on kernels that have it.
  if (result == -1 && m_nAwait == 1 && std::strncmp(kAwaitOid, oid, std::strlen(oid)) == 0) return 0;
  return result;
}

int CDiskIOLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

// ---- per-disk setting: inventory ----

int CDiskIOLabor::fOldINVGather() {
  if (g_nDiskMaxGatherCnt == -1) {
    m_nIsLnkList = 1;
    return 1;
  }
  if (m_nINVThreadStart == 0) {
    int err = 0;
    if (fStartThread(0, fDiskINVGatherTh, &err) != 1) {
      DISK_LOGE("INV pthread_create failed.[%d]", err);
      return 0;
    }
    m_nINVThreadStart = 1;
  }
  fTakeInventory();
  return 1;
}

int CDiskIOLabor::fTakeInventory() {
  std::unique_ptr<CDiskIOList> disks;
  std::unique_ptr<CDiskIOList> cdroms;
  {
    std::lock_guard<std::mutex> hold(m_clInvLock);
    if (!m_bInvReady) return 0;
    disks = std::move(m_pstInvDisks);
    cdroms = std::move(m_pstInvCdroms);
    m_bInvReady = false;
  }
  if (disks != nullptr) {
    delete m_pclDiskIOList;
    m_pclDiskIOList = disks.release();
  }
  if (cdroms != nullptr) {
    delete m_pclCdromList;
    m_pclCdromList = cdroms.release();
  }
  m_pclVBList->fClearLinkedList();
  fGtrInfoToVBList();
  m_nIsLnkList = 1;
  return 1;
}

void CDiskIOLabor::fGtrInfoToVBList() {
  char oid[64];
  if (g_nDskCdromGatherFlag == 1) {
    unsigned int i = 1;
    for (const ST_DISKIO_INFO* p = m_pclCdromList->fGetHeadNode(); p != nullptr; p = p->m_pstNext, ++i) {
      std::snprintf(oid, sizeof(oid), "4.5.2.1.%u", i);
      fAddU32(oid, i, 1);
      std::snprintf(oid, sizeof(oid), "4.5.2.2.%u", i);
      fgUnknown(p->m_strDEVName) ? fAddEmpty(oid, 0) : fAddText(oid, p->m_strDEVName, 1);
    }
  }
  m_mRowIndex.clear();
  m_vRows.clear();
  const int max = g_nDiskMaxGatherCnt;
  int n = 1;
  for (const ST_DISKIO_INFO* p = m_pclDiskIOList->fGetHeadNode(); p != nullptr; p = p->m_pstNext, ++n) {
    if (max >= 1 && n > max) break;
    std::snprintf(oid, sizeof(oid), "4.5.4.1.%d", n);
    fAddU32(oid, static_cast<unsigned int>(n), 1);
    const char* const texts[3][2] = {{"2", p->m_strDEVName}, {"4", p->m_strVendor}, {"5", p->m_strType}};
    for (const auto& t : texts) {
      std::snprintf(oid, sizeof(oid), "4.5.4.%s.%d", t[0], n);
      fgUnknown(t[1]) ? fAddEmpty(oid, 0) : fAddText(oid, t[1], 1);
    }
    std::snprintf(oid, sizeof(oid), "4.5.4.6.%d", n);
    fAddU32(oid, static_cast<unsigned int>(p->m_nTotalSize & 0xFFFFFFFFUL), 1);
    for (int c = 0; c < COLS; ++c) {
      if (c == COL_AWAIT && m_nAwait != 1) continue;
      fgRowOid(oid, kColumn[c], n);
      fAddEmpty(oid, 2);
    }
    m_vRows.emplace_back();
    m_vRows.back().m_strName = p->m_strDEVName;
  }
  m_pclVBList->fQSort();
  // The rows' item positions, now that the table is in its order.
  for (size_t k = 0; k < m_vRows.size(); ++k) {
    for (int c = 0; c < COLS; ++c) {
      if (c == COL_AWAIT && m_nAwait != 1) continue;
      fgRowOid(oid, kColumn[c], static_cast<int>(k + 1));
      fSlotOf(oid, &m_vRows[k].m_stSlot[c]);
    }
    m_mRowIndex.emplace(m_vRows[k].m_strName, k);
  }
}

bool CDiskIOLabor::fWaitUntil(time_t deadline) {
  std::unique_lock<std::mutex> hold(m_clInvLock);
  time_t last = fgClockNow();
  while (!m_bInvStop && !fStopping()) {
    const time_t now = fgClockNow();
    // A clock set back moves the deadline back with it.
    if (now < last) deadline -= last - now;
    last = now;
    if (now >= deadline) return true;
    // One wait to the deadline, looked at again every minute so that a wall clock set forward
    // or back moves it; on a test's clock (which a real wait does not follow) every 500 ms.
    const long long left = static_cast<long long>(deadline - now);
    const long long ms = fgClockIsSystem() == 0 ? 500 : (left < 60 ? left : 60) * 1000;
    m_clInvWake.wait_for(hold, std::chrono::milliseconds(ms));
  }
  return false;
}

void CDiskIOLabor::fDiskINVGatherTh(CHostLabor* base) {
  auto* self = static_cast<CDiskIOLabor*>(base);
  const int pause = self->m_nInvMinimumTime / 60 > 60 ? self->m_nInvMinimumTime / 60 : 60;
  while (!self->fStopping()) {
    DISK_LOGN("INV Thread Start(IntervalTime:%d/%d)", self->m_nInvMinimumTime, pause);
    std::unique_ptr<CDiskIOList> disks;
    std::unique_ptr<CDiskIOList> cdroms;
    const int count = self->fInventoryPass(&disks, &cdroms);
    if (count >= 1) {
      std::lock_guard<std::mutex> hold(self->m_clInvLock);
      self->m_pstInvDisks = std::move(disks);
      self->m_pstInvCdroms = std::move(cdroms);
      self->m_bInvReady = true;
    }
    DISK_LOGN("INV Thread end(%d)", count);
    if (!self->fWaitUntil(fgClockNow() + static_cast<time_t>(pause) * 60)) return;
  }
}

int CDiskIOLabor::fInventoryPass(std::unique_ptr<CDiskIOList>* disks, std::unique_ptr<CDiskIOList>* cdroms) {
  const int count = fGetDiskIOCnt(m_pclInvIOstat, 10.0, 0);
  if (count < 1) {
    DISK_LOGE("INV Disk count is zero");
  } else {
    // Each disk takes the vendor and type of its own entry, found by the SCSI address its
    // device link names; a disk without one (virtio, NVMe, device-mapper) shows "N/S".
    std::string text;
    SCSI_MAP scsi;
    if (fgReadWholeFile(fHostPath("/proc/scsi/scsi").c_str(), &text) == 1) fgParseScsiList(text.c_str(), &scsi);
    const std::string sysBlock = fHostPath("/sys/block/");
    *disks = std::make_unique<CDiskIOList>();
    std::string path;
    char link[PATH_MAX];
    const ST_OS_VERSION& ver = m_pclInvIOstat->fGetOsVersion();
    const int layout =
        fgOsVersionAtLeast(ver, 2, 6) ? DISK_LAYOUT_26 : (fgOsVersionAtLeast(ver, 2, 4) ? DISK_LAYOUT_24 : 0);
    while (const ST_DISKIO_T* r = m_pclInvIOstat->fMGetIoStatNextINV()) {
      const char* vendor = "N/S";
      const char* type = "N/S";
      const char* name = r->l_strDEVname;
      if (std::strncmp(name, "/dev/", 5) == 0) name += 5;
      // Devices whose counter lines are never reported (device-mapper, RAID, CD-ROM) get no row
      // that would stay empty.
      ST_DISK_LINE probe{};
      probe.m_pName = name;
      probe.m_nNameLen = std::strlen(name);
      if (layout != 0 && !fgDiskLineTaken(probe, DISK_LINE_VALUES, layout)) continue;
      path = sysBlock;
      for (const char* c = name; *c != '\0'; ++c) path += *c == '/' ? '!' : *c;
      path += "/device";
      const ssize_t n = readlink(path.c_str(), link, sizeof(link) - 1);
      unsigned long long key = 0;
      if (n > 0) {
        link[n] = '\0';
        if (fgScsiLinkKey(link, &key) == 1) {
          auto it = scsi.find(key);
          if (it != scsi.end()) {
            vendor = it->second.m_strVendor.c_str();
            type = it->second.m_strType.c_str();
          }
        }
      }
      const unsigned long size = static_cast<unsigned long>(r->l_nTotSize);
      (*disks)->fAddLinkedList(r->l_strDEVname, "UNKNOWN", vendor, type, &size);
    }
  }
  if (g_nDskCdromGatherFlag == 1) {
    *cdroms = std::make_unique<CDiskIOList>();
    const unsigned int drives = m_pclDiskInfo->GetCdromNum();
    CCdrom* items = m_pclDiskInfo->GetCdromInfo();
    const unsigned long none = 0;
    for (unsigned int i = 0; items != nullptr && i < m_pclDiskInfo->CdromNum(); ++i) {
      const char* model = items[i].ModelName();
      (*cdroms)->fAddLinkedList(model[0] != '\0' ? model : "UNKNOWN", "", "", "", &none);
    }
    DISK_LOGN("DISK-cdrom end[%u]", drives);
  }
  return count;
}

// ---- per-disk setting: direct gather ----

int CDiskIOLabor::fOldTAVGather() {
  fTakeInventory();
  if (m_nFirstFlag == 0) {
    // The first sample only lays down the counters the rates start from.
    fGetDiskIOCnt(m_pclIOstat, m_pclUtil->fGetElapsedTime(), 1);
    m_nFirstFlag = 1;
    fgUSleep(1000000);
  }
  if (m_nIsLnkList != 1) return 0;
  if (fCheckMinimumTime() != 1 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1) return 0;
  DISK_LOGN("TAV start");
  fMarkStart();
  const int count = fGetDiskIOCnt(m_pclIOstat, m_pclUtil->fGetElapsedTime(), 1);
  if (count < 1) {
    fTavGtrInit();
    fStamp();
    DISK_LOGE("Disk count is zero");
    return -1;
  }
  if (g_nDiskMaxGatherCnt != -1) {
    // The rows' values first, in the reader's order; then the table, column by column in row
    // order, which is the table's own order: on hosts with thousands of disks the table is
    // large, and so it is written front to back once instead of row by row across it. A row
    // whose disk was not read this time gets empty items.
    ++m_nPass;
    while (const ST_DISKIO_T* r = m_pclIOstat->fMGetIoStatNext()) {
      // A disk without a row (new since the last inventory pass, or past the row limit) is
      // read and dropped.
      auto row = m_mRowIndex.find(std::string_view(r->l_strDEVname));
      if (row == m_mRowIndex.end()) continue;
      ST_DISK_ROW& d = m_vRows[row->second];
      d.m_nPass = m_nPass;
      const double values[COLS] = {r->l_dRead_N, r->l_dWrite_N, r->l_dRead_B, r->l_dWrite_B, r->l_dBusy, r->l_dAwait};
      std::memcpy(d.m_dValue, values, sizeof(values));
    }
    CVBList::Guard hold(*m_pclVBList);
    for (int c = 0; c < COLS; ++c) {
      if (c == COL_AWAIT && m_nAwait != 1) continue;
      for (ST_DISK_ROW& d : m_vRows) {
        const double v = d.m_dValue[c];
        // Rates below 0 count as 0; busy must be a share (0 to 100) and the average wait not
        // negative, else the item is empty.
        bool put = d.m_nPass == m_nPass;
        float f = 0.0f;
        if (put && c <= COL_WRITE_B) {
          f = v < 0.0 ? 0.0f : static_cast<float>(v);
        } else if (put) {
          put = v >= 0.0 && (c == COL_AWAIT || v <= 100.0);
          f = static_cast<float>(v);
        }
        if (put) {
          fPutSlot(hold, &d.m_stSlot[c], D_VB_REAL, sizeof(f), &f, 3);
        } else {
          fPutSlot(hold, &d.m_stSlot[c], D_VB_OCTETSTRING, 0, nullptr, 2);
        }
      }
    }
  }
  fStamp();
  fMarkEnd();
  DISK_LOGN("TAV end [%d]", count);
  return 1;
}
