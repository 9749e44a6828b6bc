// CVMWareLabor: construction, the modes of the inventory gather, the identifier check, the
// light-mode and full-mode threads and their copies.
#include "labors/host/virt/CVMWareLabor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/Clock.h"
#include "common/FileIo.h"
#include "labors/host/virt/VMWareLog.h"

namespace {

const char kEsxtopScript[] = "./shell/LINUX/VMWare_esxtop.sh";
const char kEsxtopCmd[] = "../../utils/ETC/Runto 5 ./shell/LINUX/VMWare_esxtop.sh 2> /dev/null";
const char kProcCmd[] =
    "../../utils/ETC/Runto 5 ./shell/LINUX/VMWare_Proc.sh \"../aproc/shell/vmware_proc.dat_\" 2> /dev/null";
const char kFsCmd[] =
    "../../utils/ETC/Runto 5 ./shell/LINUX/VMWare_FS.sh \"../aproc/shell/vmware_fs.dat_\" 2> /dev/null";
const char kPerfScript[] = "./shell/LINUX/EsxInfoPerf.sh";
const char kPerfCmd[] = "../../utils/ETC/Runto 5 ./shell/LINUX/EsxInfoPerf.sh %d";
const char kFsPerfCmd[] = "../../utils/ETC/Runto 5 ./shell/LINUX/EsxInfoFSPerf.sh 2> /dev/null";
const char kNicPerfCmd[] = "../../utils/ETC/Runto 5 ./shell/LINUX/EsxInfoNicPerf.sh 2> /dev/null";
const char kShellDir[] = "../aproc/shell/";

// Longest nap of a thread's wait between passes, so that a stopping labor is not held up.
constexpr long kIntervalNapUs = 500000;

// The identifiers that answer 0 without a record, as texts.
struct KnownOids {
  std::vector<std::string> texts;
  std::vector<const char*> list;
  KnownOids() {
    const struct {
      const char* fmt;
      int from, to;
    } ranges[] = {{"4.30.%d.0", 1, 17},  {"4.30.18.%d", 1, 7},  {"4.30.%d.0", 19, 49}, {"4.30.50.%d", 1, 10},
                  {"4.30.51.%d", 1, 18}, {"4.30.52.%d", 1, 8}, {"4.30.52.%d", 10, 19}};
    char oid[32];
    for (const auto& r : ranges) {
      for (int n = r.from; n <= r.to; ++n) {
        std::snprintf(oid, sizeof(oid), r.fmt, n);
        texts.emplace_back(oid);
      }
    }
    for (const std::string& t : texts) list.push_back(t.c_str());
  }
};

}  // namespace

CVMWareLabor::CVMWareLabor()
    : CHostLabor("4.30", LOG_ITEM_NONE),
      m_pclMem(new CMM_MEM_Info()),
      m_nCpuClock(0),
      m_nVMEntry(0),
      m_nTotalMem(1),
      m_nLogiCpuCnt(1),
      m_nVmThStatus(0),
      m_nVmThStatusF(0),
      m_nVmThSync(0),
      m_nVmThSyncF(0),
      m_nGtrFlag(0),
      m_nIsEsx(0),
      m_nInterval(30),
      m_nRuntoTimeOut(10) {
  m_nGatherType = 1;
}

CVMWareLabor::~CVMWareLabor() {
  fStopThreads();
  delete m_pclMem;
}

void CVMWareLabor::fSetVMWareSettings(int gatherFlag, int isEsx, int interval, int runtoTimeOut) {
  m_nGtrFlag = gatherFlag;
  m_nIsEsx = isEsx;
  // As the setting itself reads: below 10 seconds means 30.
  m_nInterval = interval < 10 ? 30 : interval;
  m_nRuntoTimeOut = runtoTimeOut;
}

CVMWareLabor::Mode CVMWareLabor::fMode() const {
  if (m_nIsEsx.load() != 1) return kOff;
  const int flag = m_nGtrFlag.load();
  return flag == 2 ? kFull : flag == 1 ? kLight : kOff;
}

const char* const* CVMWareLabor::fKnownOids(size_t* count) {
  static const KnownOids known;
  *count = known.list.size();
  return known.list.data();
}

int CVMWareLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  size_t count = 0;
  const char* const* known = fKnownOids(&count);
  return fCheckOIDIn(m_pclVBList, oid, rec, known, count);
}

int CVMWareLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

int CVMWareLabor::fGetCpuCnt(int id) const {
  const auto it = m_mapIDCnt.find(id);
  return it != m_mapIDCnt.end() ? it->second : 1;
}

int CVMWareLabor::fGetIndex(RowTable table, std::string_view name) const {
  const auto& rows = m_mapRows[table];
  const auto it = rows.find(std::string(name));
  return it != rows.end() ? it->second : 0;
}

int CVMWareLabor::fINVGatherStart(CQapData*) {
  const time_t start = fgClockNow();
  m_lRctGtrTimeTav = 0;
  const int flag = m_nGtrFlag.load();
  const int esx = m_nIsEsx.load();
  switch (fMode()) {
    case kFull:
      VM_LOGE("INV start(Type:%d,isESX:%d)", flag, esx);
      fBuildTable();
      VM_LOGE("INV end(Time:%d)", static_cast<int>(fgClockNow() - start));
      VM_LOGE("FullMode VM Thread Call");
      fCallModeThread(m_nVmThStatusF, 1, fgVMWareGatherThF, "FullMode");
      break;
    case kLight:
      VM_LOGE("INV start failed(Tpye:%d,isESX:%d)", flag, esx);
      VM_LOGE("LGMode VM Thread Call");
      fCallModeThread(m_nVmThStatus, 0, fgVMWareGatherTh, "LGMode");
      break;
    case kOff:
      VM_LOGE("INV start failed(Tpye:%d,isESX:%d)", flag, esx);
      VM_LOGE("INV(thread) start failed(Tpye:%d,isESX:%d)", flag, esx);
      break;
  }
  return 1;
}

int CVMWareLabor::fStartModeThread(int slot, void (*fn)(CHostLabor*), int* err) {
  return fStartThread(slot, fn, err);
}

void CVMWareLabor::fCallModeThread(std::atomic<int>& status, int slot, void (*fn)(CHostLabor*), const char* name) {
  if (status.exchange(1, std::memory_order_acq_rel) != 0) return;
  int err = 0;
  if (fStartModeThread(slot, fn, &err) != 1) {
    VM_LOGE("%s VM Thread create failed[%d]", name, err);
    status.store(0, std::memory_order_release);
  }
}

bool CVMWareLabor::fSleepInterval() {
  const long long total = static_cast<long long>(m_nInterval.load()) * 1000000LL;
  long long start = fgClockNowUs();
  for (;;) {
    const long long now = fgClockNowUs();
    // A clock set back starts the wait again from now instead of freezing it.
    if (now < start) start = now;
    const long long left = start + total - now;
    if (left <= 0) return !fStopping();
    if (!fNap(left < kIntervalNapUs ? static_cast<long>(left) : kIntervalNapUs)) return false;
  }
}

bool CVMWareLabor::fClaim(std::atomic<int>& flag, long us) {
  while (flag.exchange(1, std::memory_order_acq_rel) != 0) {
    if (!fNap(us)) return false;
  }
  return true;
}

void CVMWareLabor::fCopyOver(const char* name) {
  const std::string target = std::string(kShellDir) + name;
  const std::string source = target + "_";
  std::string data;
  const int got = fgReadWholeFile(source.c_str(), &data);
  if (got == 0) return;  // the script left nothing to copy
  if (got != 1 || fgReplaceFile(target.c_str(), ".cp", data.data(), data.size(), 0644, true, false) != 1) {
    VM_LOGE("copy %s to %s failed[%d]", source.c_str(), target.c_str(), errno);
  }
}

void CVMWareLabor::fgVMWareGatherTh(CHostLabor* base) {
  auto* self = static_cast<CVMWareLabor*>(base);
  VM_LOGE("LGMode VM Thread Start");
  while (self->m_nVmThStatus.load(std::memory_order_acquire) != 0 && !self->fStopping()) {
    struct stat st;
    if (::stat(kEsxtopScript, &st) == 0 && st.st_size > 0 && self->fMode() == kLight) {
      fRun(kEsxtopCmd);
      fRun(kProcCmd);
      fRun(kFsCmd);
    }
    if (!self->fClaim(self->m_nVmThSync, 20000)) break;
    self->fCopyOver("vmware_proc.dat");
    self->fCopyOver("vmware_fs.dat");
    self->m_nVmThSync.store(0, std::memory_order_release);
    if (!self->fSleepInterval()) break;
  }
  VM_LOGE("LGMode VM Thread Stop");
  self->m_nVmThStatus.store(0, std::memory_order_release);
}

void CVMWareLabor::fgVMWareGatherThF(CHostLabor* base) {
  auto* self = static_cast<CVMWareLabor*>(base);
  char perfCmd[128];
  std::snprintf(perfCmd, sizeof(perfCmd), kPerfCmd, self->m_nLogiCpuCnt.load());
  VM_LOGE("FullMode VM Thread Start");
  while (self->m_nVmThStatusF.load(std::memory_order_acquire) != 0 && !self->fStopping()) {
    struct stat st;
    if (::stat(kPerfScript, &st) != 0) {
      VM_LOGE("%s file not found", kPerfScript);
    } else if (self->fMode() != kFull) {
      if (!self->fSleepInterval()) break;
      VM_LOGE("VM FullMode thread not gathering");
      continue;
    } else {
      fRun(perfCmd);
      fRun(kFsPerfCmd);
      fRun(kNicPerfCmd);
      if (!self->fClaim(self->m_nVmThSyncF, 20000)) break;
      self->fCopyOver("EsxInfoPerf.dat");
      self->fCopyOver("EsxInfoFSPerf.dat");
      self->fCopyOver("EsxInfoNicPerf.dat");
      self->m_nVmThSyncF.store(0, std::memory_order_release);
    }
    if (!self->fSleepInterval()) break;
  }
  VM_LOGE("FullMode VM Thread Stop");
  self->m_nVmThStatusF.store(0, std::memory_order_release);
}
