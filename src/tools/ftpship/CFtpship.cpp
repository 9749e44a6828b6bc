// The FTP sender's configuration and its run: the file of the previous day, compressed or not,
// stored on the server within the connect and transfer limits.
#include "tools/ftpship/CFtpship.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CVellLog.h"
#include "common/Clock.h"
#include "common/LogCall.h"
#include "tools/shared/FtpClient.h"
#include "tools/shared/LogFileName.h"
#include "tools/shared/ToolProcess.h"

namespace {

const char kStatusFile[] = "./ftpstatus";
constexpr time_t kPreviousDay = 86400;

// A configuration integer read the way atoi does, kept within int.
int ConfInt(const char* text) {
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// The value of key, "" when the key is missing.
const char* Opt(CConfManager* conf, const char* key) {
  const char* v = conf != nullptr ? conf->fGetOpt(key) : nullptr;
  return v != nullptr ? v : "";
}

// Copies value into a field of size bytes; a longer value is cut, and the cut logged (under
// the key's name only: a password is never written).
void Field(char* field, size_t size, const char* key, const char* value) {
  if (std::strlen(value) >= size) {
    fgLogCode(3, "LOG", "%s longer than %zu characters: cut", key, size - 1);
  }
  std::snprintf(field, size, "%s", value);
}

// The reply text without its line end, for a log line.
std::string ReplyText(NetBuf* control) {
  std::string text = control != nullptr ? control->response : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

CFtpship::CFtpship() = default;

CFtpship::~CFtpship() {
  fRemoveTemp();
  ::explicit_bzero(m_strPWD, sizeof(m_strPWD));
  if (g_pclVellLog == m_pclLog.get()) g_pclVellLog = nullptr;
}

int CFtpship::fSetConfManager(const char* path) {
  m_pclConfManager.reset(new CConfManager);
  if (path == nullptr || m_pclConfManager->fFileInfoSet(path, nullptr) != 1) {
    m_pclConfManager.reset();
    return 0;
  }
  return 1;
}

int CFtpship::fLoadConfInfo() {
  CConfManager* conf = m_pclConfManager.get();
  if (conf == nullptr) return 0;
  const int level = fgToolLogLevel(Opt(conf, "LOG_MODE"));
  if (level != 0) {
    const char* days = Opt(conf, "LOG_VALIDDAY");
    m_pclLog.reset(new CVellLog(level, "ftp", days[0] != '\0' ? ConfInt(days) : 7));
    m_pclLog->fSetLogPath(Opt(conf, "LOG_PATH"));
    g_pclVellLog = m_pclLog.get();
    // The day's first log file, where a crash leaves its line.
    char day[16] = "";
    m_pclLog->fGetDayTime(0, day, 1);
    fgFtpshipCrashLog((std::string(Opt(conf, "LOG_PATH")) + day + "_ftp.log").c_str());
  }
  Field(m_strID, sizeof(m_strID), "ID", Opt(conf, "ID"));
  Field(m_strPWD, sizeof(m_strPWD), "PASSWD", Opt(conf, "PASSWD"));
  Field(m_strIpPort, sizeof(m_strIpPort), "IP_PORT", Opt(conf, "IP_PORT"));
  Field(m_strOriFileName, sizeof(m_strOriFileName), "ORIGINAL_FILENAME", Opt(conf, "ORIGINAL_FILENAME"));
  Field(m_strDesDirName, sizeof(m_strDesDirName), "DESTINATION_DIR", Opt(conf, "DESTINATION_DIR"));
  m_nGzipOnFlag = ConfInt(Opt(conf, "GZIP_ON"));
  return 1;
}

int CFtpship::fLogFileNameConvert(const char* pattern, int createType, std::string* result) {
  std::string error;
  if (::fLogFileNameConvert(pattern, createType, fgClockNow() - kPreviousDay, result, &error) != 1) {
    fgLogCode(3, "LOG", "%s", error.c_str());
    result->clear();
    return -1;
  }
  return 1;
}

int CFtpship::fGetOnlyFileName(const char* path, std::string* result) {
  const char* slash = std::strrchr(path, '/');
  *result = slash != nullptr ? slash + 1 : path;
  return 1;
}

int CFtpship::fTimeOut() {
  fgLogCode(3, "LOG", "time out, send failed work-level [%d]", m_nWorkLevel);
  fMakeStatusFile(m_nWorkLevel == 1 ? D_FTP_STATUS_CONNECT : D_FTP_STATUS_TIMEOUT);
  fRemoveTemp();
  return 0;
}

int CFtpship::fEnd(int status) {
  fMakeStatusFile(status);
  fRemoveTemp();
  return 1;
}

int CFtpship::FStartSend(const char* confPath) {
  ::unlink(kStatusFile);
  fMakeStatusFile(D_FTP_STATUS_START);
  fSetConfManager(confPath);
  fLoadConfInfo();
  fRemoveLeftovers();
  fgLogCode(3, "LOG", "ftp sender start");
  fgLogCode(3, "LOG", "Convert -> name[%s]", m_strOriFileName);
  std::string path;
  fLogFileNameConvert(m_strOriFileName, 1, &path);
  fgLogCode(3, "LOG", "FileName [%s]", path.c_str());

  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    fgLogCode(3, "LOG", "file no exist[%s][%s]", path.c_str(), std::strerror(errno));
    return fEnd(D_FTP_STATUS_NO_FILE);
  }
  fgLogCode(3, "LOG", "file exist[%s]", path.c_str());
  std::string name;
  fGetOnlyFileName(path.c_str(), &name);
  std::string sendFile = path;
  unsigned long long size = static_cast<unsigned long long>(st.st_size);
  if (m_nGzipOnFlag == 1) {
    std::string why;
    if (fCompress(path, &size, &why) != 1) {
      fgLogCode(3, "LOG", "gzip file no exist[%s.gz][%s]", path.c_str(), why.c_str());
      return fEnd(D_FTP_STATUS_GZIP);
    }
    sendFile = m_strTempFile;
    name += ".gz";
  }
  fgLogCode(3, "LOG", "upload file[%s]", sendFile.c_str());
  const std::string remote = std::string(m_strDesDirName) + name;
  fgLogCode(3, "LOG", "Des name[%s]", remote.c_str());
  fgLogCode(3, "LOG", "connect try[%s]", m_strIpPort);

  m_nWorkLevel = 1;
  const long long connectDeadline = fgClockMonoUs() + kConnectLimitUs;
  NetBuf* control = FtpConnect(m_strIpPort, connectDeadline);
  if (control == nullptr) {
    if (errno == ETIMEDOUT || fgClockMonoUs() >= connectDeadline) return fTimeOut();
    fgLogCode(3, "LOG", "connect failed [%s]", m_strIpPort);
    return fEnd(D_FTP_STATUS_CONNECT);
  }
  fgLogCode(3, "LOG", "connect success[%s]", m_strIpPort);
  if (FtpLogin(m_strID, m_strPWD, control) != 1) {
    const bool timedOut = FtpTimedOut(control) == 1;
    const std::string reply = ReplyText(control);
    FtpRelease(control);
    if (timedOut) return fTimeOut();
    fgLogCode(3, "LOG", "login failed[%s][%s]", m_strID, reply.c_str());
    return fEnd(D_FTP_STATUS_LOGIN);
  }
  fgLogCode(3, "LOG", "login success[%s]", m_strID);
  m_nWorkLevel = 2;
  // The limit is set before 2 is written: whoever sees 2 sees a transfer that is timed.
  FtpSetDeadline(control, fgClockMonoUs() + kSendLimitUs);
  fMakeStatusFile(D_FTP_STATUS_SENDING);

  unsigned long long sent = 0;
  int timeoutFlag = 0;
  const int result = FtpPut(sendFile.c_str(), remote.c_str(), FTPLIB_IMAGE, control, &sent, &timeoutFlag);
  const bool timedOut = timeoutFlag == 1 || FtpTimedOut(control) == 1;
  const std::string reply = ReplyText(control);
  FtpRelease(control);
  if (timedOut) return fTimeOut();
  fgLogCode(3, "LOG", "result =[%d], size=[%llu]", result, sent);
  if (result == 1 && sent == size) {
    fgLogCode(3, "LOG", "ftp send success");
    return fEnd(D_FTP_STATUS_DONE);
  }
  fgLogCode(3, "LOG", "ftp send failed[size no match]");
  fgLogCode(3, "LOG", "reply[%s] file size[%llu]", reply.c_str(), size);
  return fEnd(D_FTP_STATUS_SEND);
}
