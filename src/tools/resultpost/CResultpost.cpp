// The result report.
#include "tools/resultpost/CResultpost.h"

#include <unistd.h>

#include <cstring>

#include "common/FileIo.h"

namespace {

// Reads a result file of 1 to max bytes into *text with its line ends and NUL bytes as ",".
// 1, or -1.
int fReadResultFile(const char* path, size_t max, std::string* text) {
  if (fgReadWholeFile(path, text) != 1 || text->empty() || text->size() > max) return -1;
  for (char& c : *text) {
    if (c == '\n' || c == '\0') c = ',';
  }
  return 1;
}

}  // namespace

CResultpost::CResultpost() : CAgentQuery(2048, "result_send.log") {}

void CResultpost::fOnConnect(const char* ip, long port) { fLog("connect(%s:%ld)....", ip, port); }

void CResultpost::fOnConnected(int sockfd) { fLog("[%d]sending...(%s)", sockfd, m_strRequestLog.c_str()); }

int CResultpost::fGetResultInfo(std::string* code, std::string* msg) {
  if (fReadResultFile(D_RESULT_CODE_FILE, D_RESULT_CODE_MAX, code) != 1) return -1;
  if (fReadResultFile(D_RESULT_MSG_FILE, D_RESULT_MSG_MAX, msg) != 1) return -1;
  return 0;
}

int CResultpost::fStartUpdate(const char* conf, const char* pmvm, const char* pmtype) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid > 0) return 0;
  fRunReport(conf, pmvm, pmtype);
  return 1;
}

int CResultpost::fRunReport(const char* conf, const char* pmvm, const char* pmtype) {
  if (pmvm == nullptr) pmvm = "";
  if (pmtype == nullptr) pmtype = "";
  if (fSetHome(conf) != 1) return 0;
  if (fGetServerInfo(conf) != 1) {
    fLog("get server info - failed");
    return 0;
  }
  std::string code;
  std::string msg;
  if (fGetResultInfo(&code, &msg) != 0) {
    fLog("get result info - failed");
    return 0;
  }
  std::string mac;
  std::string agentIP;
  fGetMACInfo(m_strSerIP, m_lPort, &mac, &agentIP);
  if (agentIP.empty()) {
    fReport("get mac info failed(%s:%ld)->(Agent IP is null)", m_strSerIP, m_lPort);
    return 0;
  }
  if (mac.empty()) {
    fReport("get mac info failed(%s:%ld)->(Agent IP:%s, MAC is null)", m_strSerIP, m_lPort, agentIP.c_str());
    return 0;
  }
  if (std::strcmp(pmvm, "PM") == 0) {
    fMakeRequest("/agent/hagent_result.jsp",
                 {{"key", mac}, {"ip", agentIP}, {"port", m_strListenPort}, {"result_code", code}, {"result", msg},
                  {"pm_type", pmtype}, {D_KEY_QUERY, m_strKey}, {"pm_hostname", m_strHostName}});
  } else if (std::strcmp(pmvm, "VM") == 0) {
    fMakeRequest("/agent/vagent_result.jsp", {{"key", mac}, {"ip", agentIP}, {"port", m_strListenPort},
                                              {"mode", m_strVAgentType}, {"result_code", code}, {"result", msg}});
  } else {
    fMakeRequest(nullptr, {});
  }
  return fSendAndStore("result_send.txt", mac);
}

int fgResultpostMain(int argc, char** argv) {
  CResultpost resultpost;
  return fgAgentQueryMain(argc, argv, &resultpost);
}
