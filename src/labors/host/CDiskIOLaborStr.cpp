// CDiskIOLabor: the string setting: the inventory tool's cycle and table, the gather thread and
// its copy into "4.5.11.0", and the push thread.
#include <unistd.h>

#include <cstring>

#include "common/Clock.h"
#include "common/CommonUtil.h"
#include "labors/host/CDiskIOLabor.h"
#include "labors/host/HostLaborLog.h"
#include "messaging/QapTypes.h"

#define DISK_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(5), __VA_ARGS__)
#define DISK_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(5), __VA_ARGS__)

namespace {

const char kDiskInvFile[] = "../aproc/shell/DiskINVStrInfo.dat";
const char* const kStrPerfOids[] = {"4.5.11.0"};

}  // namespace

// ---- inventory tool cycle ----

int CDiskIOLabor::fStrPublish(const char* table) {
  int result = 1;
  if (table == nullptr) {
    DISK_LOGE("List Data Null");
    result = -1;
  } else {
    const size_t len = std::strlen(table);
    if (fPutText("4.5.10.0", table, len, 1) != 1) {
      fAddTo(m_pclVBList, const_cast<char*>("4.5.10.0"), D_VB_OCTETSTRING, static_cast<int>(len),
             const_cast<char*>(table), 1);
    }
    fStrOidWrite("4.5", table);
  }
  m_pclVBList->fQSort();
  return result;
}

int CDiskIOLabor::fStrINVGather() {
  DISK_LOGN("INV Start");
  // The tool's table, when its file holds one (the reader logs why not).
  auto readTable = [this]() -> const char* {
    return m_pclInvIOstat->fGetDiskINV() == 1 && m_pclInvIOstat->fGetDiskINVCnt() != 0
               ? m_pclInvIOstat->fGetStrDiskINV()
               : nullptr;
  };
  int result = 1;
  switch (m_nINVShellExecute) {
    case 1:
      fAddEmpty("4.5.10.0", 0);
      fAddEmpty("4.5.11.0", 2);
      if (m_nINVExecuteCheck == 1) {
        const char* table = readTable();
        m_nINVShellExecute = 2;
        m_nINVExecuteCheck = 0;
        m_pclInvIOstat->fINVFileRemove();
        DISK_LOGN("disk all inv gather script execute");
        m_pclInvIOstat->fCommandINV(2);
        result = fStrPublish(table);
      } else {
        DISK_LOGN("disk name inv gather script execute");
        m_pclInvIOstat->fCommandINV(1);
      }
      break;
    case 2:
      if (m_nINVExecuteCheck == 1) {
        const char* table = readTable();
        m_nINVShellExecute = 3;
        m_nINVExecuteCheck = 0;
        m_pclInvIOstat->fINVFileRemove();
        if (m_nFirstDiskNameChk == 0) {
          m_pclInvIOstat->fCommandINV(3);
          m_nFirstDiskNameChk = 1;
        }
        result = fStrPublish(table);
      } else {
        DISK_LOGN("disk all inv gather script execute");
        m_pclInvIOstat->fCommandINV(2);
      }
      break;
    default:
      if (m_nINVExecuteCheck == 1) {
        // Changed disk names bring one more full inventory run.
        if (m_pclInvIOstat->fDiskChangeCheck() == 1) m_nINVShellExecute = 2;
        m_nINVExecuteCheck = 0;
        m_pclInvIOstat->fINVFileRemove();
      } else {
        DISK_LOGN("disk name change check script execute");
        m_pclInvIOstat->fCommandINV(3);
      }
      break;
  }
  DISK_LOGN("INV End");
  return result;
}

// ---- gather thread, copy, push thread ----

int CDiskIOLabor::fStrTAVGather() {
  if (access(kDiskInvFile, F_OK) == 0) {
    m_nINVExecuteCheck = 1;
    fINVGatherStart(nullptr);
  }
  if (fStartGatherThreads(fDiskGatherTh, "", fDiskPushGatherTh, "") != 1) return 0;
  if (m_nRctHangInitFlag == 1) {
    fInitTavVBList(kStrPerfOids, 1);
    m_nRctHangInitFlag = -1;
  }
  if (!m_clGather.fBeginCopy()) return 1;
  fMarkStart();
  const char* text = m_pstrPollDiskReturn;
  int result = 1;
  if (text != nullptr) {
    // The one pass after the push interval changed keeps the previous text.
    const int interval = fGetQuorixRealTime();
    if (interval == m_nOldGatherType) fPutText("4.5.11.0", text, std::strlen(text), 3);
    m_nOldGatherType = interval;
  } else {
    fPutEmpty("4.5.11.0");
    DISK_LOGE("fGetStrDiskTAV is null end");
    result = -1;
  }
  m_clGather.fEndCopy();
  fMarkEnd();
  return result;
}

void CDiskIOLabor::fDiskGatherTh(CHostLabor* base) {
  auto* self = static_cast<CDiskIOLabor*>(base);
  CMM_IO_Info* io = self->m_pclIOstat;
  io->fMGetIoStat(self->m_nGtrTimeTav.load(), 1, -1);  // lays down the counters
  if (!self->fNap(1000000)) return;
  while (self->fNapToGather(400000)) {
    if (self->fCheckTimeTAV() != 1 || !self->m_clGather.fBeginCycle()) continue;
    DISK_LOGN("TAV Thread Start(IntervalTime:%d)", self->m_nGtrTimeTav.load());
    io->fMGetIoStat(60.0, 2, -1);
    const int rows = io->fGetDiskTAVCnt();
    self->fStamp();
    if (rows != 0 && io->fGetPollDiskInfo() != nullptr) {
      self->m_pstrPollDiskReturn = io->fGetPollDiskInfo();
      self->m_clGather.fEndCycle();
      DISK_LOGN("TAV Thread end(%d)", rows);
    } else {
      self->m_pstrPollDiskReturn = nullptr;
      self->m_clGather.fCancelCycle();
      DISK_LOGE("TAV GATHER Failed(fMGetIoStatTAV is NULL)");
    }
  }
}

void CDiskIOLabor::fDiskPushGatherTh(CHostLabor* base) { static_cast<CDiskIOLabor*>(base)->fPushLoop(0, 0); }

void CDiskIOLabor::fPushIntervalChanged(int oldInterval, int newInterval) {
  DISK_LOGN("fDiskPushGatherTh changed old[%d],new[%d]", oldInterval, newInterval);
  m_pclPushIOstat->fMGetIoStat(60.0, 2, 1);
  fNap(1000000);
}

int CDiskIOLabor::fPushTakeText(int, std::string* text, time_t* when) {
  // The push text of up to 50 disks: the reader's own text, whatever its length.
  m_pclPushIOstat->fMGetIoStat(60.0, 2, 1);
  *when = fgClockNow();
  const char* pushed = m_pclPushIOstat->fGetPushDiskInfo();
  if (m_pclPushIOstat->fGetDiskPushCnt() == 0 || pushed == nullptr) return 0;
  text->assign(pushed);
  return 1;
}
