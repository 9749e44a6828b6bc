// The checks of a stored reply, the progress lines to the update server and the tool's log.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/FileIo.h"
#include "tools/shared/UpdateExchange.h"
#include "tools/shared/UpdateSignals.h"

namespace {

// A stored reply of more than this many bytes is taken without looking at it.
constexpr off_t kSmallReply = 1000;

bool fHolds(const std::string& text, const char* what) {
  return ::memmem(text.data(), text.size(), what, std::strlen(what)) != nullptr;
}

}  // namespace

int CUpdateExchange::fCheckFileOK(const char* file) {
  struct stat st;
  if (::stat(file, &st) != 0 || st.st_size == 0) return -1;
  if (st.st_size > kSmallReply) return 1;
  std::string text;
  if (fgReadWholeFile(file, &text) != 1) return -1;
  // Neither text holds a line end, so a search of the whole reply is a search line by line.
  if (fHolds(text, "404") || fHolds(text, "permission")) return -1;
  return 1;
}

int CUpdateExchange::fCheckSecondWay(const char* file) {
  std::string text;
  if (fgReadWholeFile(file, &text) != 1) {
    fReport("fCheckSecondWayopen fail[%s]", file);
    return -1;
  }
  return fHolds(text, "Forbidden") ? 1 : -1;
}

int CUpdateExchange::fSendPut(const char* text, const char* ip, long port) {
  const int fd = fgConnectLimited(ip, port, m_nPutConnectLimitMs);
  if (fd < 0) return -1;
  const size_t len = std::strlen(text);
  const ssize_t n = ::send(fd, text, len, MSG_NOSIGNAL);
  ::close(fd);
  return n == static_cast<ssize_t>(len) ? 1 : -1;
}

int CUpdateExchange::fSendErrorMsg(const char* text) {
  std::string line = "UP /";
  line += m_strNodeName;
  line += ',';
  line += text;
  line += '\n';
  return fSendPut(line.c_str(), m_strSerIP, m_lPort);
}

std::string CUpdateExchange::fLogPath() const { return std::string(m_strToolHome) + m_strLogName; }

int CUpdateExchange::fWriteLogMsg(const char* text) {
  const std::string path = fLogPath();
  fgSetCrashLogPath(path.c_str());
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (m_nFileOpenFlag == 0 ? O_TRUNC : O_APPEND);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return -1;
  m_nFileOpenFlag = 1;
  std::string line = text;
  line += '\n';
  const int rc = fgWriteFull(fd, line.data(), line.size());
  ::close(fd);
  return rc == 1 ? 1 : -1;
}

void CUpdateExchange::fReport(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(m_strErrMsg.data(), m_strErrMsg.size(), format, ap);
  va_end(ap);
  fSendErrorMsg(m_strErrMsg.data());
  fWriteLogMsg(m_strErrMsg.data());
}

void CUpdateExchange::fLog(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(m_strErrMsg.data(), m_strErrMsg.size(), format, ap);
  va_end(ap);
  fWriteLogMsg(m_strErrMsg.data());
}

void CUpdateExchange::fSend(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(m_strErrMsg.data(), m_strErrMsg.size(), format, ap);
  va_end(ap);
  fSendErrorMsg(m_strErrMsg.data());
}
