// The update tools' side of the update server: the settings they read from MasterAgent.conf,
// the install root, one request-and-reply exchange that stores the reply in a file, the checks
// of a stored reply, the progress lines sent to the server and the tool's own log file.
//
// The exchange is plain HTTP over one TCP connection: one request text goes out and everything
// the server sends until it closes the connection is stored. No status line is parsed; a fetch
// is judged afterwards from the stored file (fCheckFileOK).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Readers of the reply (CUpdateExchange::m_nReader).
constexpr int D_READ_CONTENT_LENGTH = 1;  // the last "Content-Length" bytes of the reply
constexpr int D_READ_WHOLE = 2;           // the whole reply, unchanged
constexpr int D_READ_TAR_BLOCK = 3;       // the reply, a first block typed application/x-tar
                                          // without its header

// Time limits of the exchange, in milliseconds.
constexpr int D_CONNECT_LIMIT_MS = 5000;       // connect of a fetch
constexpr int D_PUT_CONNECT_LIMIT_MS = 60000;  // connect of a progress line
constexpr int D_READ_LIMIT_MS = 60000;         // a read that brings nothing for this long fails
constexpr int D_TAR_READ_LIMIT_MS = 10000;     // the same for the D_READ_TAR_BLOCK reader

// The exchange operations and the fields they share, the base of every update tool's class.
// Owns: the message buffer. Single-threaded: one tool run per process. The fields are public
// because each tool's procedure reads and sets them directly.
class CUpdateExchange {
 public:
  // errMsgSize: width of the message buffer every progress and log text passes through (texts
  // are cut to it less one); logName: the log file's name in the tool home; reader: D_READ_*.
  CUpdateExchange(size_t errMsgSize, const char* logName, int reader);
  virtual ~CUpdateExchange() = default;
  CUpdateExchange(const CUpdateExchange&) = delete;
  CUpdateExchange& operator=(const CUpdateExchange&) = delete;

  // Reads the server settings from the configuration file: a line counts for a key when it
  // begins with the key (no blank before it); the value follows the first run of "="; a
  // trailing "\n" or "\r\n" is dropped when present; later lines win. AUTO_UPGRADE_IP,
  // AUTO_UPGRADE_PORT, MASTER_AGENT_KEY, MASTER_AGENT_HOME_PATH (whose parent folder becomes
  // m_strMasterHome), MASTER_AGENT_LISTEN_PORT (when not empty), VAGENT_TYPE (its first ten
  // characters match; "1" when absent) and AUTO_UPGRADE_VERIFY_KEY. Returns 1, or -1 when the
  // file can't be opened ("fopoen failed(%s)" sent and logged).
  virtual int fGetServerInfo(const char* conf);

  // The install root from the full path of MasterAgent.conf (root + "Orvane/conf/
  // MasterAgent.conf"): the path cut after the third "/" from its end, or after its first
  // character when only two "/" follow that character. 1, or -1 (root empty) when fewer than
  // two "/" follow the first character or the root does not fit in size bytes.
  static int fGetMasPath(const char* path, char* root, size_t size);

  // Sets the tool home to root + "utils/RENEWER/"; the log file moves there. 1, or -1 when it
  // does not fit.
  int fSetToolHome(const char* root);

  // One exchange: connects to ip:port (within m_nConnectLimitMs), sends request and stores the
  // reply in file by m_nReader, through a private temporary file renamed over file. A read
  // waits at most m_nReadLimitMs; the reply ends at the first empty read. Returns 1 when the
  // exchange ran (a reply without a body length leaves file as it was: "received context size
  // is zero."), -1 when the connect failed (logged), a read failed (sent and logged; the
  // D_READ_TAR_BLOCK reader keeps what came and returns 1) or file could not be written.
  // m_lBodyOffset becomes the length of the header kept at the start of file.
  int fSendGetWrite(const char* request, const char* file, const char* ip, long port);

  // Called by fSendGetWrite just before it connects to ip:port, and once connected with the
  // socket, for a tool's own log lines. Nothing by default.
  virtual void fOnConnect(const char* /*ip*/, long /*port*/) {}
  virtual void fOnConnected(int /*sockfd*/) {}

  // Judges a stored reply: -1 when the file is missing or empty; 1 when it holds more than
  // 1000 bytes; otherwise -1 when a line holds "404" or "permission", else 1.
  int fCheckFileOK(const char* file);

  // 1 when a line of the file holds "Forbidden", -1 otherwise; -1 with "fCheckSecondWayopen
  // fail[%s]" sent and logged when it can't be opened.
  int fCheckSecondWay(const char* file);

  // Sends text on a new connection to ip:port (connect within m_nPutConnectLimitMs) and closes
  // it; nothing is read back. 1 when sent, -1 otherwise (not reported).
  int fSendPut(const char* text, const char* ip, long port);
  // The progress line "UP /<node>,<text>\n" to the update server. 1 sent, -1 not.
  int fSendErrorMsg(const char* text);

  // Appends text and a newline to the log file: the tool home's log, or the log name in the
  // current folder while the home is unknown. The first line of a run truncates the file; the
  // file is closed after each line. 1, or -1 when it can't be opened (the line is dropped).
  int fWriteLogMsg(const char* text);

  // Formats into m_strErrMsg, then sends it as a progress line and logs it.
  void fReport(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Formats into m_strErrMsg and logs it.
  void fLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Formats into m_strErrMsg and sends it.
  void fSend(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The log file's path now.
  std::string fLogPath() const;
  const char* fErrMsg() const { return m_strErrMsg.data(); }

  char m_strSerIP[32];        // the update server's IPv4 address, dotted
  long m_lPort;               // its TCP port
  char m_strNodeName[64];     // first field of every progress line (empty until set)
  char m_strKey[128];         // MASTER_AGENT_KEY: sent only in the end text, never logged
  char m_strMasterHome[128];  // the install root: parent folder of MASTER_AGENT_HOME_PATH
  char m_strToolHome[128];    // the install root + "utils/RENEWER/", empty until known
  char m_strListenPort[32];   // MASTER_AGENT_LISTEN_PORT
  char m_strVAgentType[32];   // VAGENT_TYPE, "1" when absent
  std::string m_strVerifyKey; // AUTO_UPGRADE_VERIFY_KEY: public key file, empty when not set
  int m_nSockfd;              // socket of the exchange in progress, 0 when none
  int m_nFileOpenFlag;        // 1 once the log file has been opened in this run
  int m_nReader;              // D_READ_*
  int m_nConnectLimitMs;
  int m_nPutConnectLimitMs;
  int m_nReadLimitMs;
  long m_lBodyOffset;         // header bytes at the start of the file last stored

 protected:
  std::vector<char> m_strErrMsg;  // the message buffer, its width fixed by the tool
  std::string m_strLogName;       // "update.log", ...
};

// The parent folder of a path, with its "/": "/R/Orvane/" and "/R/Orvane" give "/R/",
// "Orvane/" gives "". Returns the parent.
std::string fgParentFolder(const std::string& path);

// Connects a TCP socket to the dotted IPv4 address ip and port within limitMs (close-on-exec,
// blocking afterwards). Returns the socket, or -1 (errno set).
int fgConnectLimited(const char* ip, long port, int limitMs);
