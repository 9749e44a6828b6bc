// COSLabor: construction, both inventory paths, the time-synchronisation thread and its copy.
#include "labors/host/COSLabor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Clock.h"
#include "common/FileIo.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/HostLaborSettings.h"
#include "labors/host/IdentityText.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"

// This labor logs at error level, but for the one normal-level line of a failed uname.
#define OS_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(2), __VA_ARGS__)
#define OS_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(2), __VA_ARGS__)

const char* const COSLabor::kKnownOids[] = {"4.2.1.0", "4.2.2.0", "4.2.3.0", "4.2.5.0", "4.2.6.0"};
const size_t COSLabor::kKnownOidCount = sizeof(kKnownOids) / sizeof(kKnownOids[0]);

namespace {

const char kOsVersionCmd[] = "./shell/LINUX/OSVersion.sh";
const char kChronycExe[] = "./shell/ntpq_chronyc_exe.sh";
const char kChronyc[] = "./shell/ntpq_chronyc.sh";

}  // namespace

COSLabor::COSLabor()
    : CHostLabor("4.2", LOG_ITEM_LAB(2)),
      m_pfnUname(::uname),
      m_strNTPqueryCmd{"./shell/ntpq.sh"},
      m_strNTPqueryResult{},
      m_nFirstFlag(0),
      m_nINVFirstFlag(0),
      m_strForeCmd{"../../utils/ETC/Runto 5 ./shell/LINUX/OSInfoLIN.sh"},
      m_strBackCmd{"../../utils/ETC/Runto 5 ./shell/LINUX/OSInfoLIN.sh&"} {
  m_nGatherType = 1;
  m_lRctGtrTimeTav = 0;
  fWakeThreads();  // the gather thread looks at once
  fSetWevChkFlag(1);
  fInitInvVb();
}

COSLabor::~COSLabor() { fStopThreads(); }

int COSLabor::fInitInvVb() {
  m_pclVBList->fClearLinkedList();
  for (const char* oid : {"4.2.1.0", "4.2.2.0", "4.2.6.0"}) fAddEmpty(oid, 0);
  for (const char* oid : {"4.2.3.0", "4.2.5.0"}) fAddEmpty(oid, 2);
  return m_pclVBList->fQSort();
}

int COSLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kKnownOids, kKnownOidCount);
}

int COSLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

int COSLabor::fINVGatherStart(CQapData* msg) {
  if (g_nCpuStrType == 0) {
    fOldINVGatherStart(msg);
    return 1;
  }
  OS_LOGE("INV start");
  if (m_nINVFirstFlag == 1) {
    OS_LOGE("INV end");
    return 1;
  }
  m_nINVFirstFlag = 1;
  OS_LOGE("CHRONYC[%d]", g_nChronycExeMode);
  if (g_nChronycExeMode == 2) fChronycExeCopy();

  struct utsname un;
  if (m_pfnUname(&un) != 0) {
    OS_LOGN("INV end : uname call failed");
    return 0;
  }
  char version[256] = "UNKNOWN";
  if (FILE* p = popen(kOsVersionCmd, "re")) {
    char line[256];
    char found[256];
    while (std::fgets(line, sizeof(line), p) != nullptr) {
      if (fgOsVersionText(line, found, sizeof(found)) == 1) {
        std::memcpy(version, found, sizeof(version));
        break;
      }
    }
    // Read to the end, so the script never stops on a closed pipe.
    while (std::fgets(line, sizeof(line), p) != nullptr) {
    }
    pclose(p);
  } else {
    OS_LOGE("popen failed(%s)[%d]", kOsVersionCmd, errno);
  }
  fgPutInvText(this, "4.2.1.0", "LINUX");
  fgPutInvText(this, "4.2.2.0", version);
  fgPutInvText(this, "4.2.6.0", un.release);
  OS_LOGE("INV end");
  return 1;
}

int COSLabor::fOldINVGatherStart(CQapData*) {
  OS_LOGE("INV start");
  char path[640];
  if (m_strCurrentPath[0] != '\0') {
    std::snprintf(path, sizeof(path), "%saproc/shell/OSInfoLIN.dat", m_strCurrentPath);
  } else {
    std::snprintf(path, sizeof(path), "../aproc/shell/OSInfoLIN.dat");
  }
  char servicePack[256] = "";
  if (g_nProjectName == 1) {
    if (m_nFirstFlag == 0 && std::system(m_strForeCmd) == -1) OS_LOGE("system failed(%s)[%d]", m_strForeCmd, errno);
    if (FILE* f = std::fopen(path, "re")) {
      if (std::fgets(servicePack, sizeof(servicePack), f) != nullptr) {
        fgCutNewline(servicePack);
        OS_LOGE("ServicePack [%s]", servicePack);
      } else {
        servicePack[0] = '\0';
        OS_LOGE("%s fgets failed", path);
      }
      std::fclose(f);
    } else {
      OS_LOGE("%s open failed", path);
    }
    // The next gather reads what this background run leaves.
    if (m_nFirstFlag == 1 && std::system(m_strBackCmd) == -1) OS_LOGE("system failed(%s)[%d]", m_strBackCmd, errno);
    m_nFirstFlag = 1;
  }
  char version[256] = "UNKNOWN";
  struct utsname un;
  if (m_pfnUname(&un) != 0) {
    OS_LOGE("uname gtr failed");
  } else if (g_nProjectName == 1) {
    std::snprintf(version, sizeof(version), "%.64s %.190s", un.release, servicePack);  // fits the field
  } else {
    std::snprintf(version, sizeof(version), "%s", un.release);
  }
  OS_LOGE("VERSION [%s]", version);
  fgPutInvText(this, "4.2.1.0", "LINUX");
  fgPutInvText(this, "4.2.2.0", version);
  OS_LOGE("INV end");
  return 1;
}

int COSLabor::fChronycExeCopy() {
  std::string data;
  struct stat st;
  if (::stat(kChronycExe, &st) != 0 || fgReadWholeFile(kChronycExe, &data) != 1 ||
      fgReplaceFile(kChronyc, ".cp", data.data(), data.size(), st.st_mode & 07777, false, false) != 1) {
    OS_LOGE("%s copy to %s failed[%d]", kChronycExe, kChronyc, errno);
    return -1;
  }
  return 1;
}

int COSLabor::fGetNTPquery() {
  FILE* p = popen(m_strNTPqueryCmd, "re");
  if (p == nullptr) {
    OS_LOGE("popen failed");
    m_strNTPqueryResult[0] = '\0';
    return 0;
  }
  char line[128];
  int found = 0;
  while (std::fgets(line, sizeof(line), p) != nullptr) {
    if (found == 0) {
      found = fgNtpQueryResult(line, m_strNTPqueryResult, sizeof(m_strNTPqueryResult));
      if (found == 0) OS_LOGE("script result nomatch[%s]", line);
    }
  }
  if (found == 0) m_strNTPqueryResult[0] = '\0';
  pclose(p);
  return 0;
}

void COSLabor::fNTPqueryGatherTh(CHostLabor* base) {
  auto* self = static_cast<COSLabor*>(base);
  OS_LOGE("TAV fNTPqueryGatherTh init");
  while (self->fNapToGather(1000000)) {
    // A cycle starts only while no query waits to be copied and no copy runs.
    if (self->fCheckTimeTAV() != 1 || !self->m_clGather.fBeginCycle()) continue;
    OS_LOGE("TAV Thread Start(IntervalTime:%d)", self->m_nGtrTimeTav.load());
    self->fGetNTPquery();
    self->m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
    self->m_clGather.fEndCycle();
    OS_LOGE("TAV Thread end ");
  }
}

int COSLabor::fTAVGatherStart(CQapData*) {
  if (g_nCpuStrType == 0) return 0;
  if (m_nThreadStart == 0) {
    int err = 0;
    if (fStartThread(0, fNTPqueryGatherTh, &err) != 1) {
      OS_LOGE("pthread_create failed.[%d]", err);
      return 0;
    }
    OS_LOGE("pthread_create success");
    m_nThreadStart = 1;
  }
  // Claiming the finished query excludes a new cycle until the copy ends, so a copy is never
  // given up half way.
  if (!m_clGather.fBeginCopy()) return 0;
  OS_LOGE("TAV start(%d,%d)", m_clGather.fGatherEnd(), m_clGather.fVBUpdateEnd());
  const char* status = "0";
  if (m_strNTPqueryResult[0] != '\0') {
    fPutText("4.2.3.0", m_strNTPqueryResult, std::strlen(m_strNTPqueryResult), 3);
    status = "1";
  } else {
    fPutEmpty("4.2.3.0");
  }
  fPutText("4.2.5.0", status, 1, 3);
  char result[64];
  std::memcpy(result, m_strNTPqueryResult, sizeof(result));
  m_clGather.fEndCopy();
  OS_LOGE("TAV end [%s][%d]", result, status[0] - '0');
  return 0;
}
