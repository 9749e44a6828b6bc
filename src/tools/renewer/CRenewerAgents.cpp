// The agents around an update: the stop, the unpacking, the start, and the compiler
// generation of Renewer2's platform key. Every outside program runs without a shell, each
// value one argument.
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
#include "common/CommonUtil.h"
#include "common/HostRoot.h"
#include "tools/renewer/CRenewer.h"
#include "tools/shared/ToolProcess.h"

namespace {

constexpr long kSecond = 1000000L;

}  // namespace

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
      if (m_pclConfManager->fGetOpt(key) == nullptr || fgConfOpt(m_pclConfManager, key) != id) continue;
      std::snprintf(key, sizeof(key), "MODULE%d_AGENT_HOME_PATH", d);
      if (m_pclConfManager->fGetOpt(key) == nullptr) {
        fReport("fTarExtract-MODULE_AGENT-fGetOpt = NULL");
        return -1;
      }
      std::string parent;
      const std::string homePath = fgConfOpt(m_pclConfManager, key);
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
