// CColumnLogServiceLabor: the column-log service labor, code "4.45". A manager drives the
// column logger and the FTP sender through it by SET: it writes their settings files
// (servicelog.conf, ftpinfo.conf), runs their control programs, watches that the logger is
// alive and reads the sender's status; a log-find SET searches a log file on the spot.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

class CLogFileList;
class CSelfFilterList;
struct _ST_LOGFILE_INFO;

// One log of the column logger as a manager sets it (its nine keys in servicelog.conf).
struct _ST_LOG_INFO {
  int m_nIdx;                  // the log's number N, the index arc
  char m_strLogFileName[512];  // LOGnn_NAME
  char m_chCreateType;         // LOGnn_CHECK_TYPE
  int m_nLogType;              // LOGnn_TYPE
  char m_strLogPattern[2048];     // LOGnn_PATTERN
  char m_strColumnPattern[2048];  // LOGnn_DELIMITOR
  char m_strSecLineFault[2048];   // LOGnn_SECLOG_LEVEL_CNT
  char m_strNumPattern[512];      // LOGnn_NUMBER_PATTERN
  char m_strCharPattern[1024];    // LOGnn_CHAR_PATTERN
  char m_strDatePattern[512];     // LOGnn_DATE_PATTERN
};

// One FTP transfer as a manager requests it (written to ftpinfo.conf).
struct _ST_FTP_INFO {
  int m_nIdx;                  // the transfer's index arc
  char m_strIpPort[256];       // address 03 1F '~' port as received; "address:port" once split
  char m_strLogFileName[512];  // the file to send
  char m_strDesDirName[512];   // destination directory on the server
  char m_strFtpId[64];
  char m_strFtpPwd[64];
  char m_strIp[64];
  char m_strPort[64];
  int m_nGzipOn;               // 1 compress before sending
  int m_nRequest;              // 1 start a transfer, else report the status
};

// Owns: the log-find list and the self-filter list and the log-find result text. Not owned:
// the configuration registry. Threads: every operation runs on the agent's main thread (event
// unit and gather units from the main loop); no lock.
class CColumnLogServiceLabor : public CLaborAbstract, public CLaborPropLink {
 public:
  CColumnLogServiceLabor();
  ~CColumnLogServiceLabor() override;
  CColumnLogServiceLabor(const CColumnLogServiceLabor&) = delete;
  CColumnLogServiceLabor& operator=(const CColumnLogServiceLabor&) = delete;

  // Performance round (at most one collection every 4 seconds): once the logger has been
  // configured, checks every 30 seconds that it is alive and raises every line of its result
  // files as a binding "4.45.2.11.<index>" of msg. 1; -1 when the result folder cannot be
  // opened.
  int fTAVGatherStart(CQapData* msg) override;
  // First inventory round only: sets up the paths and commands. 1.
  int fINVGatherStart(CQapData* msg) override;
  // The labor holds no binding: -1 with *rec null for every identifier.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // The SET of a log find, a logger log or an FTP transfer. Stores in *count the bindings
  // taken and appends the answers to reply. 1 done (also when a group was incomplete); 0 a
  // log find was refused; -1 a missing argument or a RESPONSE.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  int fGetErrorCode() const { return m_nErrorCode; }
  const char* fGetErrorMsg() const { return m_strErrorMsg; }
  CLogFileList* fGetLogFileList() { return m_pclLogFileList; }

  // Settings and control of the column logger and the FTP sender.

  // Fills the paths and commands from TAV_AGENT_HOME_PATH of TAVAgent.conf, or from "../"
  // without one. 1.
  int fSetOutputDir();
  // Writes the nine keys of log N (the header too when servicelog.conf is created). 1, -1
  // when the file cannot be created or loaded.
  int fLogConfigSet(const _ST_LOG_INFO* info);
  // Replaces one existing key (item 1 to 9) of log index. 1, -1 when the file is missing or
  // cannot be loaded.
  int fLogConfigSet(const _ST_LOG_INFO* info, int item, int index);
  // Removes the nine keys of log N. 1, -1 when the file is missing or cannot be loaded.
  int fLogConfigDel(const _ST_LOG_INFO* info);
  // Writes ftpinfo.conf anew (mode 0600). 1, -1 when it cannot be written.
  int fFtpConfigSet(const _ST_FTP_INFO* info);
  // Runs the logger's control program with "-kill", then with "-start servicelog.conf". 1.
  int fRestartLogger();
  // Restarts the logger when its alive file is more than 60 seconds old. 1.
  int fCheckProcess();
  // The sender's status: the first line of ftpstatus, at most 7 characters, else "11". 1.
  int fCheckFtpStatus(char* out, size_t size);

  // Log find on the single row of the log-find list: up to five lines that match its
  // patterns, from the first piece on, split into columns by the separator text and appended
  // to the result text. The number of lines found (1 to 5), 0 none, -1 file not resolved or
  // not opened, -2 a line could not be split, -3 time limit (2 seconds).
  int fFindLogPatternNum(const char* separator, long firstLine);
  // Checks a pattern list before a log-find row is made: -1 refused (missing or 2048
  // characters or more); else 0 or the first non-zero item code, with "grade 03 1F '|' code
  // 03 1F '~'" appended to result for each graded item (code 1 from the sixth item, 2 empty or
  // too long, 3 does not compile).
  int fPatternCheck(const char* patterns, char* result, size_t size);
  // Appends pattern turned into the name of now (createType other than 0) or into a wildcard
  // pattern (0) to out, a text of size bytes. 1 (an empty pattern appends nothing); -1 for a
  // bad bracket (error code and text set) or a name that does not fit.
  int fLogFileNameConvert(const char* pattern, char createType, char* out, size_t size);
  // Opens the newest file of the folder in path whose name matches its last part (names
  // starting with "." never do) and puts its path in path (size bytes). 1 with *fd open; -1
  // (error code and text set) when nothing fits or it does not open.
  int fLogFileOpen(char* path, size_t size, int* fd);
  // 1 the line matches the row's slot, 0 it does not, -1 no row or no compiled pattern there.
  int fPattComp(_ST_LOGFILE_INFO* row, int slot, const char* line);
  // Appends the columns of line (length bytes) to the result text. 1; -1 when the separator
  // text is invalid (nothing appended).
  int fAddColumnInfo(const char* line, size_t length, const char* separator);
  // Copy the next token of src up to sep (or either separator) into dest, which has room for
  // src; *rest goes past the separator. The characters consumed (the separator counted; two
  // per character for the double form), 0 at the end.
  static int NstrOnetok(char* dest, const char* src, char sep, const char** rest);
  static int NstrDoubletok(char* dest, const char* src, char sep1, char sep2, const char** rest);
  // The find's result text (emptied by the caller before each find).
  const char* fGetFindResult() const { return m_pstrFindColumnInfoResult; }
  // A round adds result bindings until they hold this many bytes; the rest waits.
  size_t m_nResultRoundBytes = 4u * 1024u * 1024u;

  // Paths and commands (filled by fSetOutputDir; read by tests and the result collection).
  char m_strColumnConfName[256] = {};
  char m_strColumnLogDir[256] = {};
  char m_strColumnResultPath[256] = {};
  char m_strColumnDir[256] = {};  // the logger's program folder, the control program's work dir
  char m_strLoggerStartCmd[512] = {};
  char m_strLoggerStopCmd[512] = {};
  char m_strLogAliveFile[256] = {};
  char m_strFtpConfigName[256] = {};
  char m_strFtpLogDir[256] = {};
  char m_strFtpDir[256] = {};  // the sender's program folder
  char m_strFtpStartCmd[512] = {};  // shown in the log; the program runs without a shell
  char m_strFtpStopCmd[512] = {};
  char m_strFtpStatusFile[256] = {};
  // 1 once a manager has set, changed or removed a logger log since the agent started.
  int m_nLoggerStartFlag = 0;
  time_t m_nCheckTime = 0;  // monotonic seconds of the last alive check

 private:
  struct SetRequest;
  int fSetRead(CQapData* request, int pos, int* count, CQapData* reply, SetRequest* set);
  int fLogFindAction(SetRequest* set, CQapData* reply);
  void fLoggerAction(SetRequest* set);
  void fFtpAction(SetRequest* set, CQapData* reply);
  // Runs "./<program> <word> [conf]" in dir and waits for it. 1 ran, -1 could not start.
  int fRunControl(const char* dir, const char* program, const char* word, const char* conf);
  // Loads servicelog.conf into conf when it exists. 1 loaded, 0 missing, -1 not loadable.
  int fLoadLoggerConf(class CConfManager* conf, bool create);
  void fSetError(int code, const char* text);
  // Adds the result bindings of one result file from offset on, to its end or, when bounded,
  // to the first line end at or past limit bytes. *used gets the bytes taken. 1 read to the
  // end, 0 stopped at the bound, -1 the file did not open or is not a plain file.
  int fCollectFile(const char* path, long long offset, long long limit, CQapData* msg, long long* used);

  int m_nErrorCode = 0;
  char m_strErrorMsg[2048] = {};
  CLogFileList* m_pclLogFileList = nullptr;
  CSelfFilterList* m_pclSelfFilterList = nullptr;
  int m_nFirstFlag = 0;
  char m_strSplit[3][4] = {"\x03\x1f|", "\x03\x1f~", "\x03\x1f}"};
  char* m_pstrFindColumnInfoResult = nullptr;
  int m_nColumnTotalLen = 0;
  // Find: the token buffer and the separators of the running find.
  std::vector<char> m_vOriginalBuf;
  char m_chDilimitor1 = 0;
  char m_chDilimitor2 = 0;
  // Result collection: monotonic seconds of the last one (0 none yet); the file that was too
  // big for one round and the position its next round reads from.
  time_t m_lLastCollectTime = 0;
  bool m_bCollected = false;
  std::string m_strResultPartFile;
  long long m_lResultPartOffset = 0;
};
