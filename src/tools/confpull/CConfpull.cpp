// The configuration download.
#include "tools/confpull/CConfpull.h"

#include <cstring>
#include <string>

CConfpull::CConfpull() : CAgentQuery(1024, "config_info_down.log") {}

int CConfpull::fGetServerInfo(const char* conf) {
  if (CAgentQuery::fGetServerInfo(conf) != 1) return -1;
  // The line belongs before the server's address is known, so it reaches the log only.
  fLog("fopoen success");
  return 1;
}

void CConfpull::fOnConnect(const char* ip, long port) { fLog("connect(%s:%ld)... start", ip, port); }

void CConfpull::fOnConnected(int sockfd) { fLog("sending(%d)... : %s", sockfd, m_strRequestLog.c_str()); }

int CConfpull::fStartUpdate(const char* conf, const char* pmvm, const char* pmtype) {
  if (pmvm == nullptr) pmvm = "";
  if (pmtype == nullptr) pmtype = "";
  if (fSetHome(conf) != 1) return 0;
  if (fGetServerInfo(conf) != 1) {
    fLog("fGetServerInfo- failed");
    return 0;
  }
  // No identity leaves the MAC address and this host's address empty: the request goes anyway.
  std::string mac;
  std::string agentIP;
  fGetMACInfo(m_strSerIP, m_lPort, &mac, &agentIP);
  if (std::strcmp(pmvm, "PM") == 0) {
    fMakeRequest("/agent/hagent.jsp", {{"key", mac}, {"ip", agentIP}, {"port", m_strListenPort},
                                       {"pm_type", pmtype}, {D_KEY_QUERY, m_strKey}, {"pm_hostname", m_strHostName}});
  } else if (std::strcmp(pmvm, "VM") == 0) {
    fMakeRequest("/agent/vagent.jsp", {{"key", mac}, {"ip", agentIP}, {"port", m_strListenPort},
                                       {"mode", m_strVAgentType}});
  } else {
    fMakeRequest(nullptr, {});
  }
  fLog("sending.. : %s", m_strRequestLog.c_str());
  return fSendAndStore("config_info.txt", mac);
}

int fgConfpullMain(int argc, char** argv) {
  CConfpull confpull;
  return fgAgentQueryMain(argc, argv, &confpull);
}
