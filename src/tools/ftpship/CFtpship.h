// The FTP sender: uploads the file of the previous day, named by a pattern of its configuration
// file, to an FTP server, optionally compressed with gzip first, and leaves the outcome as a
// number in ./ftpstatus of its folder (bin/shell/SERVICE_LOG/ftp of the monitoring agent).
//
// ./ftpstatus values: 1 started, 2 logged in and sending, 3 sent whole, 12 no such file, 13 no
// connection or no login within 5 seconds, 14 login refused, 15 compression failed, 16 the
// transfer failed or its size differs, 17 the transfer ran past three hours.
#pragma once

#include <memory>
#include <string>

#include "common/CConfManager.h"

class CVellLog;

// Status values of ./ftpstatus.
constexpr int D_FTP_STATUS_START = 1;
constexpr int D_FTP_STATUS_SENDING = 2;
constexpr int D_FTP_STATUS_DONE = 3;
constexpr int D_FTP_STATUS_NO_FILE = 12;
constexpr int D_FTP_STATUS_CONNECT = 13;
constexpr int D_FTP_STATUS_LOGIN = 14;
constexpr int D_FTP_STATUS_GZIP = 15;
constexpr int D_FTP_STATUS_SEND = 16;
constexpr int D_FTP_STATUS_TIMEOUT = 17;

// Writes value as decimal text without line end to ./ftpstatus, whole (a temporary beside it,
// then rename). 1, or -1 with "status open failed [%s]" logged.
int fMakeStatusFile(int value);

// The crash path of the program (SIGSEGV, SIGBUS): removes the compressed temporary, appends
// "signal <n> received: the program ends" to the day's log file and to standard error, and
// ends the process with status 128 + n. Async-signal-safe.
void fgFtpshipCrash(int signo);
// The files the crash path knows: the log file it appends to and the temporary it removes (null
// or empty: none). Paths of 4096 bytes or more are ignored.
void fgFtpshipCrashLog(const char* path);
void fgFtpshipCrashTemp(const char* path);

// One run of the sender. Owns the configuration object, the logger it makes (installed as the
// process logger while it lives) and the compressed temporary file. One thread.
class CFtpship {
 public:
  static constexpr long long kConnectLimitUs = 5LL * 1000000;        // connect until logged in
  static constexpr long long kSendLimitUs = 10800LL * 1000000;       // login until the reply
  static constexpr int kFieldMax = 63;                               // ID, PASSWD, IP_PORT

  CFtpship();
  ~CFtpship();
  CFtpship(const CFtpship&) = delete;
  CFtpship& operator=(const CFtpship&) = delete;

  // The host root for /proc (empty in production): where the left-over sweep looks up senders.
  void fSetHostRoot(const std::string& root) { m_strHostRoot = root; }

  // Creates the configuration object and loads path: 1, or 0 (the object is dropped).
  int fSetConfManager(const char* path);
  // Reads the keys (a missing key reads as empty; LOG_VALIDDAY 7 when missing or empty) and
  // makes the logger for LOG_MODE DEBUG, NORMAL or ERROR (module "ftp", under LOG_PATH).
  // 1, or 0 without a configuration object (the fields stay empty, compression on).
  int fLoadConfInfo();
  // The pattern with its time tokens filled from the local time 86400 seconds before the
  // clock's now. 1, or -1 with the "[-3]"/"[-4] log file name is invalid pattern" message
  // logged and *result empty.
  int fLogFileNameConvert(const char* pattern, int createType, std::string* result);
  // The last component of path (the whole path when it holds no "/"). 1.
  static int fGetOnlyFileName(const char* path, std::string* result);

  // The whole run with the configuration file confPath. Returns the exit status: 1 after a
  // normal run, 0 when a time limit struck.
  int FStartSend(const char* confPath);

  const char* fGetID() const { return m_strID; }
  const char* fGetIpPort() const { return m_strIpPort; }
  const char* fGetOriFileName() const { return m_strOriFileName; }
  const char* fGetDesDirName() const { return m_strDesDirName; }
  int fGetGzipOnFlag() const { return m_nGzipOnFlag; }

 private:
  // Compresses path with "gzip -c" into the temporary "ftpship.<pid>.gz.tmp" of the current
  // folder; the file is opened without following a link and must be a regular file. 1 with
  // *size the temporary's size; 0 with the reason in *why (the temporary removed).
  int fCompress(const std::string& path, unsigned long long* size, std::string* why);
  // Removes the temporary file, when there is one.
  void fRemoveTemp();
  // Removes "ftpship.<pid>.gz.tmp" and "ftpstatus.<pid>.tmp" left in the current folder by
  // senders that no longer run.
  void fRemoveLeftovers();
  // The end of a run whose time limit struck: 13 or 17 by the work level. Returns 0.
  int fTimeOut();
  // Ends a run with a status value, the temporary removed. Returns 1.
  int fEnd(int status);

  std::unique_ptr<CConfManager> m_pclConfManager;
  std::unique_ptr<CVellLog> m_pclLog;
  std::string m_strHostRoot;
  char m_strID[64] = "";
  char m_strPWD[64] = "";
  char m_strIpPort[64] = "";
  char m_strOriFileName[512] = "";
  char m_strDesDirName[512] = "";
  int m_nGzipOnFlag = 1;
  int m_nWorkLevel = 0;  // 0 before connecting, 1 until logged in, 2 from then on
  std::string m_strTempFile;  // the compressed temporary, empty when none
};
