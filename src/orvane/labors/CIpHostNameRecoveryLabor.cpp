// CIpHostNameRecoveryLabor: the recovery mode, the saved host name and interfaces, the check
// and recovery scripts, and the mode's SET.
#include "orvane/labors/CIpHostNameRecoveryLabor.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Clock.h"
#include "common/CmdSync.h"
#include "common/ProcessFlags.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/OrvaneCommands.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"
#include "unit/UnitFlags.h"

namespace {

const char* const kItems[] = {"2.16.1.0", "2.16.2.0", "2.16.3.0", "2.16.4.0"};

const char kRunto[] = "../../utils/ETC/Runto";
const char kMacListFile[] = "./shell/LINUX/recovery/recovery_mac_list.dat";
const char kHostNameFile[] = "./shell/LINUX/recovery/hostname_old.dat";
const char kConfFile[] = "../conf/MasterAgent.conf";
const char kHostCheckScript[] = "./shell/LINUX/hostname_change_check.sh";
const char kHostRecoveryScript[] = "./shell/LINUX/recovery/hostname_recovery.sh";
const char kIpCheckScript[] = "./shell/LINUX/ip_change_check.sh";
const char kHostMarker[] = "../aproc/shell/hostname_change_check.result.false";

constexpr int kMaxMacs = 30;
constexpr size_t kMaxHostName = 510;
// Longest line read from the configuration and the saved files.
constexpr int kLineMax = 1022;

// Reads fp line by line (at most kLineMax characters each), the trailing line feed and then
// carriage return removed, and hands each to take.
template <typename F>
void EachLine(FILE* fp, F take) {
  char line[kLineMax + 2];
  while (std::fgets(line, sizeof(line), fp) != nullptr) {
    size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[--len] = '\0';
    if (len > 0 && line[len - 1] == '\r') line[--len] = '\0';
    take(line);
  }
}

int TypeNo(char type) { return static_cast<unsigned char>(type); }

}  // namespace

CIpHostNameRecoveryLabor::CIpHostNameRecoveryLabor() {
  fSetCode("2.16");
  m_nGatherType = 1;
}

CIpHostNameRecoveryLabor::~CIpHostNameRecoveryLabor() { std::free(m_pstrIpInfo); }

int CIpHostNameRecoveryLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fgCheckTableOID(m_pclVBList, oid, kItems, static_cast<int>(sizeof(kItems) / sizeof(kItems[0])), rec);
}

bool CIpHostNameRecoveryLabor::fValidMac(const char* mac) {
  if (mac == nullptr || std::strlen(mac) != 17) return false;
  for (int i = 0; i < 17; ++i) {
    const unsigned char c = static_cast<unsigned char>(mac[i]);
    if (i % 3 == 2 ? c != ':' : !std::isxdigit(c)) return false;
  }
  return true;
}

int CIpHostNameRecoveryLabor::fRecoveryModeCheck() {
  FILE* fp = std::fopen(kConfFile, "re");
  if (fp == nullptr) return 0;
  int mode = 0;
  EachLine(fp, [&](const char* line) {
    if (std::strncmp(line, "RECOVERY_MODE=", 14) == 0 && std::strcmp(line + 14, "1") == 0) mode = 1;
  });
  std::fclose(fp);
  return mode;
}

int CIpHostNameRecoveryLabor::fAddMac(const char* mac, const char* record) {
  if (m_nMacCnt >= kMaxMacs || mac == nullptr || record == nullptr) return 0;
  // The MAC names a script and is its argument: only a MAC address is taken.
  if (!fValidMac(mac)) {
    RCL_LOGE("mac add refused : [%.64s] is no MAC address", mac);
    return 0;
  }
  std::snprintf(m_vstrMacList[m_nMacCnt], sizeof(m_vstrMacList[0]), "%s", mac);
  RCL_LOGN("mac add[%d][%s] : %s", m_nMacCnt, mac, record);
  ++m_nMacCnt;
  const int recLen = static_cast<int>(std::strlen(record));
  if (m_pstrIpInfo == nullptr) {
    m_nIpInfoSize = 512;
    m_pstrIpInfo = static_cast<char*>(std::calloc(static_cast<size_t>(m_nIpInfoSize), 1));
    if (m_pstrIpInfo == nullptr) {
      m_nIpInfoSize = 0;
      return 1;
    }
  }
  const int used = static_cast<int>(std::strlen(m_pstrIpInfo));
  if (m_nIpInfoSize - used - 10 <= recLen) {
    const int size = m_nIpInfoSize + recLen + 10;
    char* grown = static_cast<char*>(std::realloc(m_pstrIpInfo, static_cast<size_t>(size)));
    if (grown == nullptr) return 1;
    m_pstrIpInfo = grown;
    m_nIpInfoSize = size;
  }
  if (used > 0) std::strcat(m_pstrIpInfo, "|");
  std::strcat(m_pstrIpInfo, record);
  return 1;
}

int CIpHostNameRecoveryLabor::fSetHostNameInfo(const char* name) {
  m_strHostName[0] = '\0';
  if (name == nullptr || std::strlen(name) > kMaxHostName) return 0;
  std::snprintf(m_strHostName, sizeof(m_strHostName), "%s", name);
  return 1;
}

int CIpHostNameRecoveryLabor::fLoadRecoveryInfo() {
  if (FILE* fp = std::fopen(kMacListFile, "re")) {
    EachLine(fp, [&](char* line) {
      char* bar = std::strchr(line, '|');
      if (line[0] == '\0' || bar == nullptr) return;
      *bar = '\0';
      fAddMac(line, bar + 1);
      RCL_LOGN("recovery mac info loaded : [%s][%s]", line, bar + 1);
    });
    std::fclose(fp);
  }
  if (FILE* fp = std::fopen(kHostNameFile, "re")) {
    EachLine(fp, [&](const char* line) {
      if (line[0] == '\0') return;
      fSetHostNameInfo(line);
      RCL_LOGN("recovery hostname loaded : [%s]", line);
    });
    std::fclose(fp);
  }
  return 0;
}

int CIpHostNameRecoveryLabor::fAddMacInfo(const char* mac, const char* record) {
  if (fAddMac(mac, record) == 0) return 0;
  int written = 0;
  if (FILE* fp = std::fopen(kMacListFile, "a+e")) {
    written = std::fprintf(fp, "%s|%s\n", mac, record);
    std::fclose(fp);
  }
  RCL_LOGN("recovery mac info saved : %d", written);
  return 1;
}

int CIpHostNameRecoveryLabor::fClearMacInfo() {
  m_nMacCnt = 0;
  m_vstrMacList[0][0] = '\0';
  if (m_pstrIpInfo != nullptr) m_pstrIpInfo[0] = '\0';
  ::unlink(kMacListFile);
  RCL_LOGN("recovery mac info init.");
  return 1;
}

int CIpHostNameRecoveryLabor::fSetRecoveryMode(char mode) {
  m_chRecvrySet = mode;
  return 0;
}

void CIpHostNameRecoveryLabor::PutBindings() {
  const char* info = m_pstrIpInfo != nullptr ? m_pstrIpInfo : "";
  CVBList::Guard hold(*m_pclVBList);
  fPutVBList(const_cast<char*>("2.16.1.0"), D_VB_BOOLEAN, 1, &m_chRecvrySet, 3);
  fPutVBList(const_cast<char*>("2.16.2.0"), D_VB_BOOLEAN, 1, &m_chRecvryStatus, 3);
  fPutVBList(const_cast<char*>("2.16.3.0"), D_VB_OCTETSTRING, static_cast<int>(std::strlen(info)),
             const_cast<char*>(info), 3);
  fPutVBList(const_cast<char*>("2.16.4.0"), D_VB_OCTETSTRING, static_cast<int>(std::strlen(m_strHostName)),
             m_strHostName, 3);
}

int CIpHostNameRecoveryLabor::fINVGatherStart(CQapData*) {
  RCL_LOGN("INV start");
  {
    CVBList::Guard hold(*m_pclVBList);
    m_pclVBList->fFreeAll();
  }
  m_lRctGtrTimeTav = 0;
  m_chRecvrySet = static_cast<char>(fRecoveryModeCheck());
  if (m_strHostName[0] == '\0' || m_nMacCnt == 0) fLoadRecoveryInfo();
  PutBindings();
  {
    CVBList::Guard hold(*m_pclVBList);
    m_pclVBList->fQSort();
  }
  RCL_LOGN("INV end");
  return 1;
}

void CIpHostNameRecoveryLabor::RunScript(const char* script, const char* mac) {
  const char* const argv[] = {kRunto, "60", script, mac, nullptr};
  const std::string shown = fgShownCommand(argv);
  while (g_nCmdSync.load(std::memory_order_acquire) == 1) {
    RCL_LOGN("System command(%s) execute waiting.....", shown.c_str());
    fgUSleep(1000000);
  }
  RCL_LOGN("System command execute : %s", shown.c_str());
  fgCmdSyncEnter(shown.c_str());
  fgRunAndWait(argv);
  fgCmdSyncLeave();
}

int CIpHostNameRecoveryLabor::fTAVGatherStart(CQapData*) {
  if (fCheckMinimumTime() != 1 && m_lRctGtrTimeTav.load() != 0 && g_nRealFlag.load() != 1) return 1;
  if (m_chRecvrySet == 0) {
    RCL_LOGN("TAV skip[recovery mode : %d]", m_chRecvrySet);
    m_chRecvryStatus = 0;
    // "2.16.2.0" says at once that the checks no longer run.
    PutBindings();
    return 1;
  }
  RCL_LOGN("TAV start [recovery mode : %d]", m_chRecvrySet);
  m_chRecvryStatus = 1;
  // A marker left from an earlier pass must not start a recovery: each goes before its check.
  ::unlink(kHostMarker);
  RunScript(kHostCheckScript, nullptr);
  if (::access(kHostMarker, F_OK) == 0) RunScript(kHostRecoveryScript, nullptr);
  if (g_nPrint == 1) std::fprintf(stderr, "ip chage checking...(mac count : %d)\n", m_nMacCnt);
  for (int i = 0; i < m_nMacCnt; ++i) {
    const char* mac = m_vstrMacList[i];
    if (!fValidMac(mac)) continue;  // fAddMac takes no other; kept as the last guard of the names below
    char marker[128];
    char recovery[128];
    std::snprintf(marker, sizeof(marker), "../aproc/shell/ip_change_check_%s.result.false", mac);
    std::snprintf(recovery, sizeof(recovery), "./shell/LINUX/recovery/ip_recovery_%s.sh", mac);
    ::unlink(marker);
    RunScript(kIpCheckScript, mac);
    if (::access(marker, F_OK) == 0) RunScript(recovery, mac);
  }
  m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
  PutBindings();
  return 1;
}

int CIpHostNameRecoveryLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (request == nullptr || count == nullptr || reply == nullptr) {
    RCL_LOGE("SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)",
             static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  *count = 0;
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  RCL_LOGN("SET Event start");
  if (pos < 0 || pos >= request->getVBLength()) {
    RCL_LOGN("set-oid end(%d)", 1);
    return 1;
  }
  ST_SET_BINDING vb;
  fgTakeSetBinding(request, pos, reply, &vb);
  int result = 1;
  if (std::strcmp(vb.oid, "2.16.1.0") == 0) {
    if (vb.type != D_VB_BOOLEAN) {
      RCL_LOGE("SET failed : index[%d], recovery set vaule type[D_VB_BOOLEAN:%d] is error(request value type[%d])", pos,
               TypeNo(D_VB_BOOLEAN), TypeNo(vb.type));
      result = 0;
    } else {
      char mode = static_cast<char>(std::atoi(vb.value()));
      CVBList::Guard hold(*m_pclVBList);
      if (fFindVBList("2.16.1.0", nullptr) != 1) {
        RCL_LOGE("SET(update action) failed : index[%d], set oid[%s, %d] is not found", pos, vb.oid, TypeNo(vb.type));
        result = 0;
      } else {
        fUpdateVBList(const_cast<char*>("2.16.1.0"), D_VB_BOOLEAN, 1, &mode, 3);
        m_chRecvrySet = mode;
        *count = 1;
      }
    }
  }
  RCL_LOGN("set-oid end(%d)", result);
  return result;
}
