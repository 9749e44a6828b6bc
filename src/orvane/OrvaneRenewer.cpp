// The automatic update: the normal mode's run of the update tool and, for the virtual-agent
// thread, the update run with the address look-up, the end-marker check, the host-kind check
// and the check of the result post's reply; the helpers the configuration download shares.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CConfManager.h"
#include "common/CommonUtil.h"
#include "metrics/MetricGlobals.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneCommands.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/VAgentCommon.h"
#include "unit/UnitLog.h"

namespace vagent {

std::string ConfsetLine(const std::string& setting) {
  return std::string(kRunto) + " 60 " + kConfset + " " + fgShellWord(setting) + " " + kMasterConf;
}

int ConfsetRun(CDUnitManagerUnit* unit, const std::string& setting) {
  const char* const argv[] = {kRunto, "60", kConfset, setting.c_str(), kMasterConf, nullptr};
  return fgRunAndWait(argv, unit->fVAgentStopFlag());
}

int WaitForFile(CDUnitManagerUnit* unit, const char* path, int looks) {
  for (int look = 1; look <= looks; ++look) {
    if (::access(path, F_OK) == 0) return 1;
    if (look < looks && !unit->fVAgentSleep(kSecondUs)) return 0;
  }
  return 0;
}

int FirstLine(const char* path, size_t max, std::string* line) {
  line->clear();
  FILE* fp = std::fopen(path, "re");
  if (fp == nullptr) return 0;
  char buf[1024];
  const size_t room = max + 1 < sizeof(buf) ? max + 1 : sizeof(buf);
  if (std::fgets(buf, static_cast<int>(room), fp) != nullptr) {
    size_t len = std::strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') buf[--len] = '\0';
    if (len > 0 && buf[len - 1] == '\r') buf[--len] = '\0';
    line->assign(buf, len);
  }
  std::fclose(fp);
  return 1;
}

int ForEachLine(FILE* fp, const std::function<void(char*, size_t)>& take) {
  int taken = 0;
  char buf[512];
  while (std::fgets(buf, 511, fp) != nullptr) {
    size_t len = std::strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') buf[--len] = '\0';
    if (len > 0 && buf[len - 1] == '\r') buf[--len] = '\0';
    if (len == 0) continue;
    take(buf, len);
    ++taken;
  }
  return taken;
}

bool DottedIPv4(const char* text) {
  in_addr address;
  return text != nullptr && ::inet_pton(AF_INET, text, &address) == 1;
}

bool MacAddress(const char* text) {
  if (text == nullptr || std::strlen(text) != 17) return false;
  for (int i = 0; i < 17; ++i) {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (i % 3 == 2 ? c != ':' : !hex) return false;
  }
  return true;
}

}  // namespace vagent

using namespace vagent;

std::string CDUnitManagerUnit::fRenewerLine() const {
  std::string line;
  for (const std::string& w : m_vRenewerWords) line += (line.empty() ? "" : " ") + fgShellWord(w);
  return line;
}

int CDUnitManagerUnit::fRunRenewer() {
  if (m_vRenewerWords.size() != 4) return -1;
  const char* const argv[] = {m_vRenewerWords[0].c_str(), m_vRenewerWords[1].c_str(), m_vRenewerWords[2].c_str(),
                              m_vRenewerWords[3].c_str(), nullptr};
  return fgRunAndWait(argv);
}

int CDUnitManagerUnit::fQueueCommand(const char* key, const std::string& command) {
  return g_pfnCmdSave != nullptr ? g_pfnCmdSave(key, command.c_str()) : -1;
}

CConfManager* CDUnitManagerUnit::fVAgentConf() {
  if (!m_pclVAgentConf) {
    m_pclVAgentConf.reset(new CConfManager());
    if (m_pclVAgentConf->fFileInfoSet(kMasterConf, nullptr) != 1) {
      m_pclVAgentConf.reset();
      return nullptr;
    }
    return m_pclVAgentConf.get();
  }
  m_pclVAgentConf->fReFresh();
  return m_pclVAgentConf.get();
}

int CDUnitManagerUnit::fExeRenewer() {
  ORV_UNI_LOGE("Renewer start");
  CConfManager* conf = fVAgentConf();
  if (conf != nullptr) {
    const char* dns = conf->fGetOpt("AUTO_UPGRADE_DNS");
    if (dns != nullptr && dns[0] != '\0' && std::strstr(dns, "NULL") == nullptr) {
      // The name and the operator's name server reach the script as single words.
      const char* server = conf->fGetOpt("DNS_SERVER_IP");
      std::string command = std::string(kRunto) + " 60 ./shell/LINUX/nslookup.sh " + fgShellWord(dns);
      if (server != nullptr) command += " " + fgShellWord(server);
      ::unlink(kNslookupFile);
      fQueueCommand("ORVANE_nslookup", command);
      WaitForFile(this, kNslookupFile, 60);
      std::string address;
      FirstLine(kNslookupFile, 30, &address);
      if (!address.empty() && !DottedIPv4(address.c_str())) {
        ORV_UNI_LOGE("AUTO_UPGRADE_IP setting skip : looked-up address [%s] is not a dotted IPv4 address",
                     address.c_str());
      } else if (!address.empty() && address != m_strRenewerIP) {
        fQueueCommand("ORVANE_Confset_AUIP", ConfsetLine("AUTO_UPGRADE_IP=" + address));
        ORV_UNI_LOGE("AUTO_UPGRADE_IP setting : [%s] --> [%s]", m_strRenewerIP, address.c_str());
        std::snprintf(m_strRenewerIP, sizeof(m_strRenewerIP), "%s", address.c_str());
      }
    }
    const char* time = conf->fGetOpt("AUTO_UPDATE_TIME");
    std::snprintf(m_strRenewerTime, sizeof(m_strRenewerTime), "%s", time != nullptr ? time : "18000");
  }
  fQueueCommand("ORVANE_Renewer", fRenewerLine());
  return 1;
}

time_t CDUnitManagerUnit::fRenewerEndCheck() {
  struct stat st;
  return ::stat(kRenewerEnd, &st) == 0 ? st.st_mtime : 0;
}

int CDUnitManagerUnit::fPMCheck(char* type) {
  if (g_nPMCheckFlag >= 0) {
    std::snprintf(type, 10, "%s", g_strPMType);
    return g_nPMCheckFlag;
  }
  const std::string command = std::string(kRunto) + " 60 ./shell/LINUX/pm_check.sh";
  ::unlink(kPMTypeFile);
  fQueueCommand("ORVANE_pm_check", command);
  WaitForFile(this, kPMTypeFile, 60);
  ORV_UNI_LOGE("system command execute : %s", command.c_str());
  std::string line;
  if (FirstLine(kPMTypeFile, 254, &line) == 1 && !line.empty()) std::snprintf(type, 10, "%s", line.c_str());
  std::string count;
  if (FirstLine(kVdsmCountFile, 254, &count) != 1) {
    g_nPMCheckFlag = 0;
    std::snprintf(g_strPMType, sizeof(g_strPMType), "%s", type);
    return 0;
  }
  const long n = std::strtol(count.c_str(), nullptr, 10);
  const int result = n >= 1 ? 1 : (n < -1000000 ? -1000000 : static_cast<int>(n));
  g_nPMCheckFlag = result;
  std::snprintf(g_strPMType, sizeof(g_strPMType), "%s", type);
  return result;
}

int CDUnitManagerUnit::fResultpostCheck(const char* pmvm) {
  FILE* fp = std::fopen(kResultSend, "re");
  if (fp == nullptr) {
    ORV_UNI_LOGE("fopen failed(%s)-try check(%d, %d) : %s", kResultSend, g_nResultpostTry, g_nResultpostCheck,
                 std::strerror(errno));
    return 0;
  }
  const bool pm = std::strcmp(pmvm, "PM") == 0;
  const bool vm = std::strcmp(pmvm, "VM") == 0;
  const char* prefix = pm ? "H_" : "V_";
  const char* keyLine = pm ? "H_AGENT_KEY=" : "V_AGENT_KEY=";
  int result = 0;
  ForEachLine(fp, [&](char* buf, size_t len) {
    // An agent key line is shown without its key.
    const bool key = std::strncmp(buf, "H_AGENT_KEY=", 12) == 0 || std::strncmp(buf, "V_AGENT_KEY=", 12) == 0;
    ORV_UNI_LOGE("PM-VM check : [%s], [%s]", pmvm, key ? (buf[0] == 'H' ? "H_AGENT_KEY=" : "V_AGENT_KEY=") : buf);
    if (!pm && !vm) return;
    if (std::strncmp(buf, prefix, 2) != 0 && len != 1) return;
    if (len >= 13 && std::strncmp(buf, keyLine, 12) == 0) result = 1;
  });
  std::fclose(fp);
  return result;
}
