// The update procedure of the three update programs, their variants and their main.
#include "tools/renewer/CRenewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/CmdSync.h"
#include "common/FileIo.h"
#include "common/StdDescriptors.h"
#include "tools/shared/ToolProcess.h"
#include "tools/shared/UpdateSignals.h"

const ST_RENEWER_VARIANT g_stRenewer = {"update.log", D_FORM_GET, D_READ_WHOLE, 0, 1, 1, 0, 0};
const ST_RENEWER_VARIANT g_stRenewer2 = {"update_2.log", D_FORM_POST11, D_READ_TAR_BLOCK, 1, 0, 0, 0, 0};
const ST_RENEWER_VARIANT g_stRenewer3 = {"update.log", D_FORM_POST10, D_READ_CONTENT_LENGTH, 0, 0, 1, 1, 1};

namespace {

constexpr long kSecond = 1000000L;
constexpr char kEndText[] = "Auto Update End.";

}  // namespace

CRenewer::CRenewer(const ST_RENEWER_VARIANT& variant)
    : CAgentSetStop(256, variant.m_pstrLogName, variant.m_nReader),
      m_pclConfManager(nullptr),
      m_nCloseInherited(0),
      m_stVariant(variant),
      m_nVerify(0) {
  m_strCompileVer[0] = '\0';
}

CRenewer::~CRenewer() {
  delete m_pclConfManager;
}

int CRenewer::fGetServerInfo(const char* conf) {
  if (CUpdateExchange::fGetServerInfo(conf) != 1) return -1;
  delete m_pclConfManager;
  m_pclConfManager = new (std::nothrow) CConfManager();
  if (m_pclConfManager == nullptr) {
    fReport("fGetServerInfo m_pclConfManager-null");
    return -1;
  }
  m_pclConfManager->fFileInfoSet(conf, nullptr);
  m_pclConfManager->fReFresh();
  return 1;
}

int CRenewer::fMakeConf(const char* root) { return fMakeConfFile(std::string(root) + "Orvane/conf/MasterAgent.conf"); }

bool CRenewer::fConfValue(const char* key, std::string* value) const {
  const char* v = m_pclConfManager != nullptr ? m_pclConfManager->fGetOpt(key) : nullptr;
  if (v == nullptr) return false;
  *value = v;
  if (!value->empty() && value->back() == '\r') value->pop_back();
  return true;
}

std::string CRenewer::fMakeRequest(const std::string& name) const {
  if (m_stVariant.m_nForm == D_FORM_GET) return "GET /renewer/" + name + "\n";
  const char* version = m_stVariant.m_nForm == D_FORM_POST11 ? "HTTP/1.1" : "HTTP/1.0";
  return "POST /renewer/" + name + " " + version + "\r\nHOST:" + m_strSerIP + "\r\n\n";
}

int CRenewer::fPrepareVerify() {
  m_nVerify = 0;
  if (m_strVerifyKey.empty()) {
    fLog("packages not verified: AUTO_UPGRADE_VERIFY_KEY not set");
    return 1;
  }
  std::string why;
  if (m_clVerifier.fLoadKey(m_strVerifyKey, &why) != 1) {
    fReport("fVerify failed(%s)", m_strVerifyKey.c_str());
    fLog("verification key: %s", why.c_str());
    return -1;
  }
  m_nVerify = 1;
  return 1;
}

int CRenewer::fVerifyStored(const std::string& name, const std::string& stored, long bodyOffset) {
  if (m_nVerify == 0) return 1;
  const std::string sig = stored + ".sig";
  const std::string request = fMakeRequest(name + ".sig");
  std::string why = "no signature";
  int good = 0;
  if (fSendGetWrite(request.c_str(), sig.c_str(), m_strSerIP, m_lPort) == 1) {
    good = m_clVerifier.fVerify(stored.c_str(), bodyOffset, sig.c_str(), m_lBodyOffset, &why);
  }
  ::unlink(sig.c_str());
  if (good == 1) return 1;
  ::unlink(stored.c_str());
  fReport("fVerify failed(%s)", stored.c_str());
  fLog("signature of %s: %s", name.c_str(), why.c_str());
  return -1;
}

int CRenewer::fStartUpdate(const char* conf) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid > 0) return 0;
  fRunUpdate(conf);
  return 1;
}

int CRenewer::fStartNext(const char* program) {
  const std::string path = m_strRoot + "utils/RENEWER/" + program;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid > 0) return 1;
  fgUSleep(kSecond);
  char* const argv[] = {const_cast<char*>("Renewer2"), const_cast<char*>(m_strConfPath.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  ::_exit(0);
}

int CRenewer::fRunUpdate(const char* conf) {
  g_nCmdSync = 0;
  m_strConfPath = conf != nullptr ? conf : "";
  // 1-4: settings, install root, tool home.
  if (fGetServerInfo(conf) != 1) {
    fLog("fGetServerInfo- failed");
    return 0;
  }
  char root[128];
  if (fGetMasPath(conf, root, sizeof(root)) != 1 || fSetToolHome(root) != 1) {
    fReport("fGetMasPath failed(%s)", m_strConfPath.c_str());
    return 0;
  }
  m_strRoot = root;
  const std::string home = m_strToolHome;
  fLog("HOME=%s", root);
  if (fPrepareVerify() != 1) return 0;
  // 5-7: configuration, process names, platform key.
  if (fMakeConf(root) != 1) {
    fReport("fMakeConf failed(%s)", root);
    return 0;
  }
  if (fSaveProcName() != 1) {
    fReport("fSaveProcName failed");
    return 0;
  }
  if (m_stVariant.m_nCompilerKey != 0 && fGetLinuxVer(home.c_str()) != 1 && fGetLinuxVerLib() != 1) {
    fReport("fGetLinuxVer failed(%s)-maybe, new compile version", home.c_str());
  }
  char key[32];
  if (fGetOsType(key) != 1) {
    fReport("fGetOsType failed");
    return 0;
  }
  fLog("OS=%s", key);

  // 8-10: the list.
  const std::string listNew = home + "update_list_new.txt";
  const std::string listOld = home + "update_list.txt";
  std::string request = fMakeRequest("update_list.txt");
  if (fSendGetWrite(request.c_str(), listNew.c_str(), m_strSerIP, m_lPort) != 1) {
    fReport("fSendGetWrite(%s)(%s)-failed", request.c_str(), listNew.c_str());
    return 0;
  }
  const long listOffset = m_lBodyOffset;
  if (fCheckFileOK(listNew.c_str()) != 1) {
    fReport("fCheckFileOK failed[no file in server, permission(%s)]", listNew.c_str());
    if (m_stVariant.m_nCheckFailNext != 0) {
      fLog("Renewer3 exe");
      fStartNext("Renewer3");
    }
    return 0;
  }
  fLog("update_list_new.txt check");
  _UPDATE_LIST_INFO_ entries[D_UPDATE_LIST_MAX];
  const int count = fCheckListFile(entries, listNew.c_str(), key, home.c_str(), root);
  if (count < 1) {
    fReport("fCheckListFile [no OS-list(%s) found in update_list_new.txt]", key);
    if (m_stVariant.m_nForbiddenNext != 0 && fCheckSecondWay(listNew.c_str()) == 1) {
      fLog("Renewer2 exe");
      fStartNext("Renewer2");
    }
    return 0;
  }
  // The entries are used only once the list's signature holds.
  if (fVerifyStored("update_list.txt", listNew, listOffset) != 1) return 0;

  // 11-12: the packages, each checked before anything stops.
  fLog("Upgrade check");
  bool update = false;
  for (int i = 0; i < count; ++i) {
    _UPDATE_LIST_INFO_& e = entries[i];
    if (fCompareListFile(listOld.c_str(), entries, i) != 2) continue;
    update = true;
    request = fMakeRequest(e.l_strDownFileName);
    fLog("download(%s)", request.c_str());
    if (fSendGetWrite(request.c_str(), e.l_strDownFullPathName, m_strSerIP, m_lPort) != 1) {
      fReport("fSendGetWrite failed(%s)", request.c_str());
      return 0;
    }
    const long offset = m_lBodyOffset;
    if (fCheckFileOK(e.l_strDownFullPathName) != 1) {
      fReport("fCheckFileOK no file in server, permission(%s)", e.l_strDownFullPathName);
      return 0;
    }
    if (fVerifyStored(e.l_strDownFileName, e.l_strDownFullPathName, offset) != 1) return 0;
  }
  fLog(update ? "update ..gogo ->starting down" : "update not necessary(down part)");

  // 13-15: stop, versions, unpack.
  if (update) {
    fStopAgentCmd("2");
    fStopAgentCmdPS();
  }
  fLog("MasterAgent.conf file upgrade part");
  const bool lines = m_stVariant.m_nCheckLines != 0;
  if (update) {
    for (int i = 0; i < count; ++i) {
      const _UPDATE_LIST_INFO_& e = entries[i];
      if (e.l_nUpdateFlag != 1) continue;
      if (lines) fLog("check DownFileName[%s] <--> [Renewer]", e.l_strDownFileName);
      if (std::strncmp(e.l_strDownFileName, "Renewer", 7) == 0) continue;
      if (lines) fLog("check version [ID:%s] <--> [Version:%s]", e.l_strID, e.l_strVersion);
      fChangeConfFile(e.l_strID, e.l_strVersion);
    }
    if (lines) {
      fLog("check update list file[%s] <--> [%s]", listNew.c_str(), listOld.c_str());
    } else {
      fLog("%s", "");
    }
    if (fUpdateListFile(listNew.c_str(), listOld.c_str()) != 1) {
      fReport("fUpdateListFile failed(%s)(%s)", listNew.c_str(), listOld.c_str());
    }
  }
  fLog("tar-extract part");
  bool selfUpdate = false;
  if (update) {
    for (int i = 0; i < count; ++i) {
      const _UPDATE_LIST_INFO_& e = entries[i];
      if (e.l_nUpdateFlag != 1) continue;
      if (lines) fLog("check TarExtract[ID:%s] <--> [DownFullPathName:%s]", e.l_strID, e.l_strDownFullPathName);
      if (fTarExtract(e.l_strID, e.l_strDownFullPathName) != 1) fReport("fTarExtract(%s)", e.l_strDownFullPathName);
      if (std::strstr(e.l_strDownFileName, "Renewer") != nullptr) selfUpdate = true;
    }
  }

  // 16-21: start, self-update, end texts.
  fgUSleep(15 * kSecond);
  fLog("agent start! part");
  if (update) fStartAgentCmd("2");
  fLog("END");
  if (update && selfUpdate) {
    const std::string swap = home + "Renewswap";
    const std::string fresh = home + "Renewer_";
    const std::string tool = home + "Renewer";
    if (fgToolRunArgs(swap.c_str(), {fresh.c_str(), tool.c_str()}) < 0) fSend("auto update file system(s)");
  }
  // The key goes to the server only, never to the log.
  fSend(update ? "(%s)UPDATE_END" : "(%s)N/N_END", m_strKey);
  if (m_stVariant.m_nWritesEnd != 0) {
    const std::string end = home + "renewer.end";
    ::unlink(end.c_str());
    fgReplaceFile(end.c_str(), ".tmp", kEndText, sizeof(kEndText) - 1, 0644, false, false);
  }
  return 1;
}

int fgRenewerMain(int argc, char** argv, const ST_RENEWER_VARIANT& variant) {
  fgKeepStdDescriptors();
  if (argc != 2) return 0;
  fgUpdateToolSignals();
  CRenewer renewer(variant);
  renewer.m_nCloseInherited = 1;
  renewer.fStartUpdate(argv[1]);
  return 0;
}
