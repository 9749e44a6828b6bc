// CServerLabor: the hardware record and host name of the inventory gather, the uptime of the
// performance gather.
#include "labors/host/CServerLabor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Clock.h"
#include "common/FileIo.h"
#include "common/ProcessFlags.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/HostLaborSettings.h"
#include "labors/host/IdentityText.h"
#include "messaging/QapTypes.h"
#include "unit/UnitFlags.h"

#define SRV_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(1), __VA_ARGS__)
#define SRV_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(1), __VA_ARGS__)

const char* const CServerLabor::kKnownOids[] = {"4.1.2.0", "4.1.3.0", "4.1.4.0", "4.1.5.0"};
const size_t CServerLabor::kKnownOidCount = sizeof(kKnownOids) / sizeof(kKnownOids[0]);

namespace {

const char kUptimeCmd[] = "../../utils/ETC/Runto 5 ./shell/LINUX/Uptime.sh";

// The first line of a command's output (at most size - 1 characters) into line; the rest is
// read and dropped. 1 read, 0 no output, -1 the command could not be started.
int fgCommandLine(const char* cmd, char* line, size_t size) {
  line[0] = '\0';
  FILE* p = popen(cmd, "re");
  if (p == nullptr) return -1;
  const int got = std::fgets(line, static_cast<int>(size), p) != nullptr ? 1 : 0;
  char rest[256];
  while (std::fgets(rest, sizeof(rest), p) != nullptr) {
  }
  pclose(p);
  return got;
}

}  // namespace

CServerLabor::CServerLabor()
    : CHostLabor("4.1", LOG_ITEM_LAB(1)),
      m_pfnUname(::uname),
      m_nIsLnkList(0),
      m_uUpTime(0),
      m_nFirstFlag(0),
      m_strForeCmd{"../../utils/ETC/Runto 10 ./shell/LINUX/dmidecode.sh"},
      m_strBackCmd{"../../utils/ETC/Runto 30 ./shell/LINUX/dmidecode.sh&"},
      m_strCmd1Path{"../aproc/shell/dmidecode.dat"} {
  m_nGatherType = 1;
  fInitInvVb();
}

int CServerLabor::fInitInvVb() {
  m_pclVBList->fClearLinkedList();
  for (const char* oid : {"4.1.1.0", "4.1.2.0", "4.1.3.0"}) fAddEmpty(oid, 0);
  for (const char* oid : {"4.1.4.0", "4.1.5.0"}) fAddEmpty(oid, 2);
  const int sorted = m_pclVBList->fQSort();
  m_nIsLnkList = 1;
  return sorted;
}

int CServerLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kKnownOids, kKnownOidCount);
}

int CServerLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

int CServerLabor::fINVGatherStart(CQapData*) {
  SRV_LOGE("INV start, hostflag[%d]", g_nHostNameConfigFlag);
  m_lRctGtrTimeTav = 0;
  fWakeThreads();  // the gather thread looks at once
  if (m_nFirstFlag == 0 && std::system(m_strForeCmd) == -1) SRV_LOGE("system failed(%s)[%d]", m_strForeCmd, errno);
  ST_DMI_SYSTEM dmi;
  std::string text;
  if (fgReadWholeFile(m_strCmd1Path, &text) == 1) {
    fgParseDmiSystem(text.data(), text.size(), &dmi);
  } else {
    fgParseDmiSystem("", 0, &dmi);
  }
  // Later gathers refresh the table in the background for the gather after them.
  if (m_nFirstFlag != 0 && std::system(m_strBackCmd) == -1) SRV_LOGE("system failed(%s)[%d]", m_strBackCmd, errno);
  m_nFirstFlag = 1;
  if (g_nPrint == 1) {
    std::fprintf(stderr, "4.1 Vendor:[%s], Model:[%s], SystemID:[%s]\n", dmi.m_strVendor, dmi.m_strModel,
                 dmi.m_strSerial);
  }

  char model[128];
  char host[128];
  std::memcpy(model, dmi.m_strModel, sizeof(model));
  struct utsname un;
  if (m_pfnUname(&un) != 0) {
    SRV_LOGE("model,hostname gather failed[uname() return -1]");
    std::snprintf(host, sizeof(host), "UNKNOWN");
    if (dmi.m_strVendor[0] == '\0') std::snprintf(model, sizeof(model), "UNKNOWN");
  } else {
    if (dmi.m_strVendor[0] == '\0') std::snprintf(model, sizeof(model), "%s", un.machine);
    std::snprintf(host, sizeof(host), "%s", un.nodename);
  }
  if (g_nHostNameConfigFlag == 1) {
    char line[128];
    if (fgCommandLine("hostname", line, sizeof(line)) < 0) {
      SRV_LOGE("popen failed(hostname)");
    } else if (std::strlen(line) > 1) {
      fgCutNewline(line);
      std::memcpy(host, line, sizeof(host));
    }
  }
  const char* vendor = dmi.m_strVendor[0] != '\0' ? dmi.m_strVendor : "UNKNOWN";
  if (model[0] == '\0') std::snprintf(model, sizeof(model), "N/S");
  fgPutInvText(this, "4.1.1.0", vendor);
  fgPutInvText(this, "4.1.2.0", model);
  fgPutInvText(this, "4.1.3.0", host);
  SRV_LOGE("INV end");
  return 1;
}

unsigned int CServerLabor::fReadUptime() {
  const time_t now = fgClockNow();
  unsigned int uptime = 0;
  if (g_nUptimeGatherFlag != 0) {
    SRV_LOGE("uptime api gathering");
    char line[128] = "";
    const std::string path = fHostPath("/proc/uptime");
    if (FILE* f = std::fopen(path.c_str(), "re")) {
      double up = 0.0;
      double idle = 0.0;
      if (std::fgets(line, sizeof(line), f) != nullptr) {
        SRV_LOGE("/proc/uptime [%s]", line);
        if (std::sscanf(line, "%lf %lf", &up, &idle) >= 1 && up > 0.0) {
          uptime = up >= 4294967295.0 ? 0xFFFFFFFFU : static_cast<unsigned int>(up);
        }
      }
      std::fclose(f);
    }
    SRV_LOGE("CurTime[%d] Uptime[%d] BootingTime[%d]", static_cast<int>(now), static_cast<int>(uptime),
             static_cast<int>(now - static_cast<time_t>(uptime)));
    return uptime;
  }
  SRV_LOGN("uptime command gathering");
  char line[128];
  if (fgCommandLine(kUptimeCmd, line, sizeof(line)) < 0) {
    SRV_LOGE("popen failed(%s)", kUptimeCmd);
    return 0;
  }
  fgParseUptimeLine(line, &uptime);
  fgCutNewline(line);
  SRV_LOGE("Uptime[%s][%d][%d][%d]", line, static_cast<int>(uptime), static_cast<int>(now),
           static_cast<int>(uptime != 0 ? now - static_cast<time_t>(uptime) : 0));
  return uptime;
}

int CServerLabor::fTAVGatherStart(CQapData*) {
  if (m_nIsLnkList != 1 || (fCheckMinimumTime() != 1 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1)) return 0;
  fTavGtrInit();
  SRV_LOGE("TAV start");
  unsigned int uptime = fReadUptime();
  const time_t now = fgClockNow();
  const unsigned int boot = uptime != 0 ? static_cast<unsigned int>(now - static_cast<time_t>(uptime)) : 0;
  // After a reboot the previous uptime stands for one more gather (the boot time is new).
  if (m_uUpTime != 0 && m_uUpTime > uptime) {
    uptime = m_uUpTime;
    m_uUpTime = 0;
  } else {
    m_uUpTime = uptime;
  }
  uptime != 0 ? fPutU32("4.1.4.0", uptime, 3) : fPutEmpty("4.1.4.0");
  boot != 0 ? fPutU32("4.1.5.0", boot, 3) : fPutEmpty("4.1.5.0");
  m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
  SRV_LOGE("TAV end");
  return 1;
}
