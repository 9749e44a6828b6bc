// What the configuration download (Confpull) and the result report (Resultpost) share on top of
// the update exchange: this host's identity towards the update server (found by the identity
// script, read from its file), the percent-encoded query, and the request text with the master
// agent key left out for the log.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/shared/URLCodec.h"
#include "tools/shared/UpdateExchange.h"

// Paths from the master agent's bin folder, where both tools run.
constexpr char D_RUNTO_PATH[] = "../../utils/ETC/Runto";
constexpr char D_CONNECT_MAC_SCRIPT[] = "../../utils/INSTALL/connect_mac_info.sh";
constexpr char D_CONNECT_MAC_FILE[] = "../aproc/shell/connect_mac_info.dat";
// The time limit the timed runner gives the identity script, in seconds.
constexpr char D_CONNECT_MAC_LIMIT[] = "60";
// The query key whose value (the master agent key) no log line shows.
constexpr char D_KEY_QUERY[] = "pm_agent_key";

// One query value: its key, and its text before encoding.
using ST_QUERY_VALUE = std::pair<const char*, std::string>;

// The shared steps of the two tools. Owns the encoder and decoder (made at first use). One
// thread; the fields are public for the tools' procedures, like those of the base.
class CAgentQuery : public CUpdateExchange {
 public:
  CAgentQuery(size_t errMsgSize, const char* logName);

  // The tool's run for machine kind pmvm ("PM" or "VM") and platform type pmtype on the
  // settings of conf (the full path of MasterAgent.conf).
  virtual int fStartUpdate(const char* conf, const char* pmvm, const char* pmtype) = 0;

  // The install root from conf and the tool home on it, then "HOME=%s" logged. 1, or 0 with
  // "fGetMasPath failed(%s)" sent and logged (in the current folder).
  int fSetHome(const char* conf);

  // The settings of CUpdateExchange::fGetServerInfo, then this host's node name (uname) into
  // m_strHostName. 1, or -1 as the base.
  int fGetServerInfo(const char* conf) override;

  // This host's identity towards the update server at ip:port: the identity script runs through
  // the timed runner with ip and port as arguments of their own (no shell; under g_nCmdSync),
  // then its file is read. Returns 1 with *agentip and *mac, 0 when none was found; 0 at once
  // when ip is empty or port is 0 or less, and when ip is no dotted IPv4 address ("server
  // address is not a dotted IPv4 address(%s)" logged; the script is not run).
  int fGetMACInfo(const char* ip, long port, std::string* mac, std::string* agentip);

  // The identity in the text of the identity file: lines are cut at 254 characters; lines of
  // 25 characters or fewer (line end removed) are skipped; the first longer line decides: with
  // "=" after at least 7 characters and before at least 17, what stands before the first "=" is
  // this host's address and what follows it the MAC address. 1 found, 0 not.
  static int fParseIdentity(const std::string& text, std::string* agentip, std::string* mac);

  // src percent-encoded, or decoded, into *dst. -1 when either is null, 0 otherwise.
  int fGetURLEncode(const char* src, std::string* dst);
  int fGetURLDecode(const char* src, std::string* dst);

  // Sets m_strRequest to "POST <page>?<key>=<value>&... HTTP/1.0\r\nHOST:<server>\r\n\n", each
  // value percent-encoded, and m_strRequestLog to the same with the value of D_KEY_QUERY left
  // out. A null page makes both empty (the request of an unknown machine kind).
  void fMakeRequest(const char* page, const std::vector<ST_QUERY_VALUE>& values);

  // The exchange of m_strRequest into the tool home's file name: 1 with "CONFIG INFO DOWN
  // END(%s)." (mac) sent and logged; 0 with "fSendGetWrite(%s)(%s)-failed" (the request without
  // the key, the file) sent and logged.
  int fSendAndStore(const char* name, const std::string& mac);

  char m_strHostName[65];       // this host's node name: the query's pm_hostname
  std::string m_strRequest;     // the request of this run
  std::string m_strRequestLog;  // the request as logged and reported: no key value

 private:
  std::unique_ptr<CURLEncode> m_pclURLEncode;
  std::unique_ptr<CURLDecode> m_pclURLDecode;
};

// The main of both tools: <conf> <PM|VM> [<pm type>]; another argument count ends at once.
// Otherwise the signals are set up and tool's fStartUpdate runs. Returns the exit status, 0.
int fgAgentQueryMain(int argc, char** argv, CAgentQuery* tool);
