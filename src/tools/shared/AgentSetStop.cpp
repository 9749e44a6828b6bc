// The update and restart tools' view of the agent set: configuration, process names and the
// kill after a stop. Every outside program runs without a shell, each value one argument.
#include "tools/shared/AgentSetStop.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/CommonUtil.h"
#include "tools/shared/ToolProcess.h"

namespace {

// The module agents whose processes are killed, by agent id.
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

}  // namespace

std::string fgConfOpt(CConfManager* conf, const char* key) {
  const char* v = conf->fGetOpt(key);
  std::string out = v != nullptr ? v : "";
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return out;
}

bool fgKillablePid(const std::string& text, pid_t* pid) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value <= 1 || value > INT_MAX || value == static_cast<long>(::getpid())) return false;
  *pid = static_cast<pid_t>(value);
  return true;
}

int CAProcCheckList::fAddLinkedList(const char* name) {
  ST_APROC_CHECK_LIST node{};
  std::snprintf(node.m_strAgentName, sizeof(node.m_strAgentName), "%s", name != nullptr ? name : "");
  return fAddNode(&node);
}

CAgentSetStop::CAgentSetStop(size_t errMsgSize, const char* logName, int reader)
    : CUpdateExchange(errMsgSize, logName, reader),
      m_pclPropManager(nullptr),
      m_pclAProcCheckList(new CAProcCheckList()),
      m_nSendTexts(1) {}

CAgentSetStop::~CAgentSetStop() {
  delete m_pclPropManager;
  delete m_pclAProcCheckList;
}

void CAgentSetStop::fTell(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(m_strErrMsg.data(), m_strErrMsg.size(), format, ap);
  va_end(ap);
  if (m_nSendTexts != 0) fSendErrorMsg(m_strErrMsg.data());
  fWriteLogMsg(m_strErrMsg.data());
}

int CAgentSetStop::fMakeConfFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) < 0) {
    fTell("fMakeConf, lstat < 0");
  } else if (st.st_size < 15) {
    fTell("fMakeConf, l_stFileStat.st_size < 15");
    return -1;
  }
  delete m_pclPropManager;
  m_pclPropManager = new (std::nothrow) CPropManager();
  if (m_pclPropManager == nullptr) {
    fTell("fMakeConf, l_pclPropManager == NULL");
    return -1;
  }
  CConfManager* conf = new (std::nothrow) CConfManager();
  if (conf == nullptr || conf->fFileInfoSet(path.c_str(), nullptr) != 1) {
    delete conf;
    fTell("fMakeConf, fFileInfoSet[%s]", path.c_str());
    return -1;
  }
  if (m_pclPropManager->fAddConfManager("MasterAgent.conf", conf) <= 0) {
    delete conf;
    fTell("fMakeConf, fAddConfManager[%s] ", path.c_str());
    return -1;
  }
  return 1;
}

int CAgentSetStop::fGetProcName(const char* file, char* name) {
  FILE* in = std::fopen(file, "re");
  if (in == nullptr) {
    fTell("fGetProcName open fail[%s]", file);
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

int CAgentSetStop::fSaveProcName() {
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("MasterAgent.conf") : nullptr;
  if (conf == nullptr) {
    fTell("fSaveProcName, l_pclPropManager == NULL");
    return -1;
  }
  conf->fReFresh();
  // The home joins the file names with exactly one "/", whether the setting ends with one or not.
  const std::string masterHome = fgDirPrefix(fgConfOpt(conf, "MASTER_AGENT_HOME_PATH").c_str());
  char name[32];
  for (int d = 1; d <= 50; ++d) {
    char key[64];
    std::snprintf(key, sizeof(key), "MODULE%d_AGENT_ID", d);
    if (conf->fGetOpt(key) == nullptr) continue;
    const std::string id = fgConfOpt(conf, key);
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

int CAgentSetStop::fStopAgentCmdPS() {
  const std::string out = std::string(m_strToolHome) + "ps_auto.out";
  int rc = 1;
  for (ST_APROC_CHECK_LIST* node = m_pclAProcCheckList->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
    if (fgToolRunArgs("../../utils/ETC/brontaletavchk.sh", {node->m_strAgentName}, out.c_str()) < 0 &&
        m_nSendTexts != 0) {
      fSend("system_ps failed[%s]", std::strerror(errno));
    }
    FILE* in = std::fopen(out.c_str(), "re");
    if (in == nullptr) {
      if (m_nSendTexts != 0) fSend("fopen_ps failed[%s]", std::strerror(errno));
      continue;
    }
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n = 0;
    while ((n = ::getline(&line, &cap, in)) > 0) {
      std::string text(line, static_cast<size_t>(n));
      if (text.back() == '\n') text.pop_back();
      pid_t pid = 0;
      if (!fgKillablePid(text, &pid)) {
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
