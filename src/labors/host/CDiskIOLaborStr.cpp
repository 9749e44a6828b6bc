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
    fPutTextOrAdd("4.5.10.0", table, 1);
    fStrOidWrite("4.5", table);
  }
  m_pclVBList->fQSort();
  return result;
}

int CDiskIOLabor::fStrINVGather() {
  return fInvToolCycle("disk", &m_nINVShellExecute, &m_nINVExecuteCheck, &m_nFirstDiskNameChk);
}

void CDiskIOLabor::fInvToolEmpty() {
  fAddEmpty("4.5.10.0", 0);
  fAddEmpty("4.5.11.0", 2);
}

// The table is read while the tool's file is there and published once the next run started.
int CDiskIOLabor::fInvToolPublish(int stage) {
  if (stage == 0) {
    // The tool's table, when its file holds one (the reader logs why not).
    m_pInvTable = m_pclInvIOstat->fGetDiskINV() == 1 && m_pclInvIOstat->fGetDiskINVCnt() != 0
                      ? m_pclInvIOstat->fGetStrDiskINV()
                      : nullptr;
    return 0;
  }
  return fStrPublish(m_pInvTable);
}

void CDiskIOLabor::fInvToolRemove() { m_pclInvIOstat->fINVFileRemove(); }

void CDiskIOLabor::fInvToolRun(int type) { m_pclInvIOstat->fCommandINV(type); }

int CDiskIOLabor::fInvToolNamesChanged() { return m_pclInvIOstat->fDiskChangeCheck(); }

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
