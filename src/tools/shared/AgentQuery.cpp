// The identity script and file, the encoded query and the request of the configuration tools.
#include "tools/shared/AgentQuery.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

#include "common/CmdSync.h"
#include "common/CommonUtil.h"
#include "common/FileIo.h"
#include "common/StdDescriptors.h"
#include "tools/shared/ToolProcess.h"
#include "tools/shared/UpdateSignals.h"

namespace {

constexpr size_t kIdentityLineMax = 254;  // longest identity line taken
constexpr size_t kIdentityShort = 25;     // lines this long or shorter are skipped
constexpr size_t kIdentityIPMin = 7;      // characters before "=" at least
constexpr size_t kIdentityMACMin = 17;    // characters after "=" at least

}  // namespace

CAgentQuery::CAgentQuery(size_t errMsgSize, const char* logName)
    : CUpdateExchange(errMsgSize, logName, D_READ_CONTENT_LENGTH) {
  m_strHostName[0] = '\0';
}

int CAgentQuery::fGetServerInfo(const char* conf) {
  if (CUpdateExchange::fGetServerInfo(conf) != 1) return -1;
  struct utsname un;
  if (::uname(&un) == 0) std::snprintf(m_strHostName, sizeof(m_strHostName), "%s", un.nodename);
  return 1;
}

int CAgentQuery::fParseIdentity(const std::string& text, std::string* agentip, std::string* mac) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const size_t len = end - at < kIdentityLineMax ? end - at : kIdentityLineMax;
    const size_t start = at;
    at = end + 1;
    if (len <= kIdentityShort) continue;
    const std::string line = text.substr(start, len);
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq < kIdentityIPMin || line.size() - eq - 1 < kIdentityMACMin) return 0;
    *agentip = line.substr(0, eq);
    *mac = line.substr(eq + 1);
    return 1;
  }
  return 0;
}

int CAgentQuery::fGetMACInfo(const char* ip, long port, std::string* mac, std::string* agentip) {
  mac->clear();
  agentip->clear();
  if (ip == nullptr || ip[0] == '\0' || port <= 0) return 0;
  // The address becomes an argument of a script: only a dotted IPv4 address goes there.
  if (fgIPVaildCheck(ip) != 1) {
    fLog("server address is not a dotted IPv4 address(%s)", ip);
    return 0;
  }
  char portText[24];
  std::snprintf(portText, sizeof(portText), "%ld", port);
  fgCmdSyncEnter(D_CONNECT_MAC_SCRIPT);
  fgToolRunArgs(D_RUNTO_PATH, {D_CONNECT_MAC_LIMIT, D_CONNECT_MAC_SCRIPT, ip, portText});
  fgCmdSyncLeave();
  std::string text;
  if (fgReadWholeFile(D_CONNECT_MAC_FILE, &text) != 1) return 0;
  return fParseIdentity(text, agentip, mac);
}

int CAgentQuery::fGetURLEncode(const char* src, std::string* dst) {
  if (src == nullptr || dst == nullptr) return -1;
  if (!m_pclURLEncode) m_pclURLEncode.reset(new CURLEncode());
  *dst = m_pclURLEncode->fURLEncode(src);
  return 0;
}

int CAgentQuery::fGetURLDecode(const char* src, std::string* dst) {
  if (src == nullptr || dst == nullptr) return -1;
  if (!m_pclURLDecode) m_pclURLDecode.reset(new CURLDecode());
  *dst = m_pclURLDecode->fDecode(src);
  return 0;
}

void CAgentQuery::fMakeRequest(const char* page, const std::vector<ST_QUERY_VALUE>& values) {
  m_strRequest.clear();
  m_strRequestLog.clear();
  if (page == nullptr) return;
  std::string query;
  std::string queryLog;
  std::string encoded;
  for (const ST_QUERY_VALUE& v : values) {
    const char* sep = query.empty() ? "?" : "&";
    fGetURLEncode(v.second.c_str(), &encoded);
    query.append(sep).append(v.first).append("=").append(encoded);
    queryLog.append(sep).append(v.first).append("=");
    if (std::strcmp(v.first, D_KEY_QUERY) != 0) queryLog.append(encoded);
  }
  const std::string tail = std::string(" HTTP/1.0\r\nHOST:") + m_strSerIP + "\r\n\n";
  m_strRequest = std::string("POST ") + page + query + tail;
  m_strRequestLog = std::string("POST ") + page + queryLog + tail;
}

int CAgentQuery::fSetHome(const char* conf) {
  char root[128];
  if (fGetMasPath(conf, root, sizeof(root)) != 1 || fSetToolHome(root) != 1) {
    fReport("fGetMasPath failed(%s)", conf != nullptr ? conf : "");
    return 0;
  }
  fLog("HOME=%s", root);
  return 1;
}

int CAgentQuery::fSendAndStore(const char* name, const std::string& mac) {
  const std::string file = std::string(m_strToolHome) + name;
  if (fSendGetWrite(m_strRequest.c_str(), file.c_str(), m_strSerIP, m_lPort) != 1) {
    fReport("fSendGetWrite(%s)(%s)-failed", m_strRequestLog.c_str(), file.c_str());
    return 0;
  }
  fReport("CONFIG INFO DOWN END(%s).", mac.c_str());
  return 1;
}

int fgAgentQueryMain(int argc, char** argv, CAgentQuery* tool) {
  fgKeepStdDescriptors();
  if (argc < 3 || argc > 4) return 0;
  fgUpdateToolSignals();
  g_nCmdSync = 0;
  tool->fStartUpdate(argv[1], argv[2], argc > 3 ? argv[3] : "");
  return 0;
}
