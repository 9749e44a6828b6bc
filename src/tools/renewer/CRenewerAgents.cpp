// The agents around an update: their process names, the stop and kill, the unpacking, the
// start, and the compiler generation of Renewer2's platform key. Every outside program runs
// without a shell, each value one argument.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/HostRoot.h"
#include "tools/renewer/CRenewer.h"
#include "tools/shared/ToolProcess.h"

namespace {

constexpr long kSecond = 1000000L;

// The module agents whose processes an update kills, by agent id.
struct ST_MODULE_NAME {
  const char* m_pstrId;
  const char* m_pstrDefault;
  const char* m_pstrConf;  // after MASTER_AGENT_HOME_PATH
};
const ST_MODULE_NAME kModules[] = {
    {"4", "TAVAGENT", "../TAVAgent/conf/TAVAgent.conf"},   {"16", "RZ4AGENT", "../RZ4Agent/conf/RZ4Agent.conf"},
    {"21", "TRENAGENT", "../TRENAgent/conf/TRENAgent.conf"}, {"22", "WEVAGENT", "../WEVAgent/conf/WEVAgent.conf"},
    {"26", "PLUAGENT", "../PLUAgent/conf/PLUAgent.conf"},
};

// The value of a conf key without a trailing "\r"; empty when absent.
std::string fOpt(CConfManager* conf, const char* key) {
  const char* v = conf->fGetOpt(key);
  std::string out = v != nullptr ? v : "";
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return out;
}

// A process id a kill may go to: a whole decimal number above 1 that is not this process.
bool fKillablePid(const std::string& text, pid_t* pid) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value <= 1 || value > INT_MAX || value == static_cast<long>(::getpid())) return false;
  *pid = static_cast<pid_t>(value);
  return true;
}

}  // namespace

int CRenewer::fGetProcName(const char* file, char* name) {
  FILE* in = std::fopen(file, "re");
  if (in == nullptr) {
    fReport("fGetProcName open fail[%s]", file);
    return -1;
  }
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n = 0;
  while ((n = ::getline(&line, &cap, in)) > 0) {
    std::string text(line, static_cast<size_t>(n));
    if (text.find("PROCNAME") == std::string::npos || text.back() != '\n') continue;
    size_t at = text.find('=');
    if (at == std::string::npos) continue;
    while (at < text.size() && text[at] == '=') ++at;
    std::string value = text.substr(at);
    value.pop_back();
    if (!value.empty() && value.back() == '\r') value.pop_back();
    std::snprintf(name, 32, "%s", value.c_str());
    break;
  }
  std::free(line);
  std::fclose(in);
  return 1;
}

int CRenewer::fSaveProcName() {
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("MasterAgent.conf") : nullptr;
  if (conf == nullptr) {
    fReport("fSaveProcName, l_pclPropManager == NULL");
    return -1;
  }
  conf->fReFresh();
  const std::string masterHome = fOpt(conf, "MASTER_AGENT_HOME_PATH");
  char name[32];
  for (int d = 1; d <= 50; ++d) {
    char key[64];
    std::snprintf(key, sizeof(key), "MODULE%d_AGENT_ID", d);
    if (conf->fGetOpt(key) == nullptr) continue;
    const std::string id = fOpt(conf, key);
    for (const ST_MODULE_NAME& m : kModules) {
      if (id != m.m_pstrId) continue;
      std::snprintf(name, sizeof(name), "%s", m.m_pstrDefault);
      const std::string file = masterHome + m.m_pstrConf;
      if (fGetProcName(file.c_str(), name) != 1) {
        fLog("fSaveProcName get[%s]", file.c_str());
        break;
      }
      m_pclAProcCheckList->fAddLinkedList(name);
      fLog("ProcName=%s", name);
      break;
    }
  }
  std::snprintf(name, sizeof(name), "%s", "ORVANE");
  const std::string file = masterHome + "conf/MasterAgent.conf";
  if (fGetProcName(file.c_str(), name) != 1) fLog("fSaveProcName get ORVANE fail");
  m_pclAProcCheckList->fAddLinkedList(name);
  fLog("ProcName=%s", name);
  return 1;
}

int CRenewer::fStopAgentCmd(const char* id) {
  if (std::strcmp(id, "2") != 0) return 1;
  if (m_pclConfManager == nullptr) {
    fReport("fStopAgentCmd-m_pclConfManager = NULL");
    return -1;
  }
  const std::string bin = m_strRoot + "Orvane/bin/";
  if (::chdir(bin.c_str()) != 0) {
    fReport("fStopAgentCmd-chdir(%s)", bin.c_str());
    return -1;
  }
  if (fgToolRunArgs("./orvanectl", {"-stop"}) < 0) {
    fReport("fStopAgentCmd-system(%s)", "./orvanectl -stop");
    return -1;
  }
  // Descriptors inherited from the master agent would keep its sockets open in the agents
  // started again; everything this tool opens is closed on exec already.
  if (m_nCloseInherited != 0) ::close_range(3, 1023, 0);
  return 1;
}

int CRenewer::fStopAgentCmdPS() {
  const std::string out = std::string(m_strToolHome) + "ps_auto.out";
  int rc = 1;
  for (ST_APROC_CHECK_LIST* node = m_pclAProcCheckList->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
    if (fgToolRunArgs("../../utils/ETC/brontaletavchk.sh", {node->m_strAgentName}, out.c_str()) < 0) {
      fSend("system_ps failed[%s]", std::strerror(errno));
    }
    FILE* in = std::fopen(out.c_str(), "re");
    if (in == nullptr) {
      fSend("fopen_ps failed[%s]", std::strerror(errno));
      continue;
    }
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n = 0;
    while ((n = ::getline(&line, &cap, in)) > 0) {
      std::string text(line, static_cast<size_t>(n));
      if (text.back() == '\n') text.pop_back();
      pid_t pid = 0;
      if (!fKillablePid(text, &pid)) {
        // An empty line, "0" or "-1" would reach the whole group or every process.
        fLog("kill refused[%s]", text.c_str());
        continue;
      }
      rc = ::kill(pid, SIGKILL) == 0 ? 1 : -1;
    }
    std::free(line);
    std::fclose(in);
  }
  return rc;
}

int CRenewer::fTarExtract(const char* id, const char* file) {
  if (m_pclConfManager == nullptr) {
    fReport("fTarExtract-m_pclConfManager = NULL");
    return -1;
  }
  std::vector<std::string> dirs;
  if (std::strcmp(id, "2") == 0) {
    dirs.push_back(m_strRoot);
  } else if (std::strcmp(id, "99") == 0) {
    dirs.push_back(m_strToolHome);
  } else {
    for (int d = 1; d <= 50; ++d) {
      char key[64];
      std::snprintf(key, sizeof(key), "MODULE%d_AGENT_ID", d);
      if (m_pclConfManager->fGetOpt(key) == nullptr || fOpt(m_pclConfManager, key) != id) continue;
      std::snprintf(key, sizeof(key), "MODULE%d_AGENT_HOME_PATH", d);
      if (m_pclConfManager->fGetOpt(key) == nullptr) {
        fReport("fTarExtract-MODULE_AGENT-fGetOpt = NULL");
        return -1;
      }
      std::string parent;
      const std::string homePath = fOpt(m_pclConfManager, key);
      if (fMakePath(homePath.c_str(), &parent) != 1) {
        fReport("fTarExtract-fMakePath(%s)", homePath.c_str());
        return -1;
      }
      dirs.push_back(parent);
    }
  }
  int rc = 1;
  for (const std::string& dir : dirs) {
    if (::chdir(dir.c_str()) != 0) {
      fReport("fTarExtract-chdir(%s)", dir.c_str());
      rc = -1;
      break;
    }
    if (fgToolRunArgs("tar", {"-xf", file}, nullptr, true) < 0) {
      fReport("fTarExtract-system(tar -xf %s)", file);
      rc = -1;
      break;
    }
  }
  ::unlink(file);
  return rc;
}

int CRenewer::fStartAgentCmd(const char* id) {
  fgUSleep(2 * kSecond);
  if (std::strcmp(id, "2") != 0) return 1;
  const std::string bin = m_strRoot + "Orvane/bin/";
  if (::chdir(bin.c_str()) != 0) {
    fReport("fStartAgentCmd-chdir(%s)", bin.c_str());
    return -1;
  }
  const std::string ctl = m_strRoot + "Orvane/bin/orvanectl";
  fLog("fStartAgentCmd-system(%s -start)", ctl.c_str());
  if (fgToolRunArgs(ctl.c_str(), {"-start"}) < 0) {
    fReport("fStartAgentCmd-system(%s -start)", ctl.c_str());
    return -1;
  }
  return 1;
}

int CRenewer::fGetLinuxVer(const char* home) {
  const std::string out = std::string(home) + "gcc.out";
  if (fgToolRunArgs("gcc", {"--version"}, out.c_str(), true) < 0) {
    fReport("fGetLinuxVer-system(gcc --version > %s)failed", out.c_str());
  }
  FILE* in = std::fopen(out.c_str(), "re");
  if (in == nullptr) {
    fReport("fGetLinuxVer-fopen(%s)failed", out.c_str());
    return -1;
  }
  int rc = -1;
  char line[128];
  while (rc != 1 && std::fgets(line, sizeof(line), in) != nullptr) {
    const bool gcc = std::strstr(line, "gcc") != nullptr;
    const char* generation = nullptr;
    if (gcc && std::strstr(line, "3.") != nullptr) {
      generation = "3.x";
    } else if (std::strstr(line, "2.") != nullptr) {
      generation = "2.x";
    } else if (gcc && std::strstr(line, "4.") != nullptr) {
      generation = "3.x";
    }
    if (generation != nullptr) {
      std::snprintf(m_strCompileVer, sizeof(m_strCompileVer), "%s", generation);
      rc = 1;
    }
  }
  std::fclose(in);
  ::unlink(out.c_str());
  return rc;
}

int CRenewer::fGetLinuxVerLib() {
  const std::string dir = fgHostPath(m_strHostRoot, "/usr/lib/gcc-lib/i386-redhat-linux");
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return -1;
  int rc = -1;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (std::strstr(e->d_name, "3.") != nullptr) {
      std::snprintf(m_strCompileVer, sizeof(m_strCompileVer), "%s", "3.x");
      rc = 1;
      break;
    }
    if (std::strstr(e->d_name, "2.") != nullptr) {
      std::snprintf(m_strCompileVer, sizeof(m_strCompileVer), "%s", "2.x");
      rc = 1;
    }
  }
  ::closedir(d);
  return rc;
}
