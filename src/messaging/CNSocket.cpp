// CNSocket: descriptor handling, sending and receiving whole QAP messages.
#include "messaging/CNSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "messaging/SocketDump.h"
#include "messaging/SocketLog.h"
#include "messaging/SocketMemory.h"

namespace {

// Makes a socket's SO_RCVBUF or SO_SNDBUF (option) at least size bytes: the kernel's own size
// when it is that large already (it keeps sizing the buffer to the connection), else size.
// A size of 0 or less sets nothing. 0, or the errno of the failed setsockopt.
int SocketBufFloor(int fd, int option, int size) {
  if (size <= 0) return 0;
  // A size the kernel gives already is left to it: setting one fixes the buffer at that size
  // for the connection's life, and a send buffer fixed that small holds one segment of a
  // large message at a time, each waiting for the peer's delayed acknowledgement (about 40 ms).
  int current = 0;
  socklen_t len = sizeof(current);
  if (getsockopt(fd, SOL_SOCKET, option, &current, &len) == 0 && current >= size) return 0;
  return setsockopt(fd, SOL_SOCKET, option, &size, sizeof(size)) != 0 ? errno : 0;
}

}  // namespace

CNSocket::CNSocket()
    : m_nErrorCode(0),
      m_nSocketFd(0),
      m_nSendBufSize(g_nLowSendBufSize > 0 || g_nLowSendBufSize == -1 ? g_nLowSendBufSize : 10240),
      m_nReceiveBufSize(g_nLowRcvBufSize > 0 || g_nLowRcvBufSize == -1 ? g_nLowRcvBufSize : 10240),
      m_nFileRcvFlag(0),
      m_nSocketFileSendSize(10240),
      m_nRcvCount(0),
      m_nRcvOldTime(0),
      m_nAppliedAlarmTime(-1),
      m_nRcvPduType(-1),
      m_nRcvWaitMs(D_SOCKET_RCV_POLL_MS),
      m_nRcvFlags(0) {
  m_strErrorMsg[0] = '\0';
  m_strSocketFileMsgFile[0] = '\0';
  m_strLogMsg[0] = '\0';
}

CNSocket::~CNSocket() { fCloseSocketFd(); }

void CNSocket::fSetErrno(int err) {
  m_nErrorCode = err;
  std::snprintf(m_strErrorMsg, sizeof(m_strErrorMsg), "[%d] %s", err, std::strerror(err));
}

void CNSocket::fSetError(int code, const char* format, ...) {
  m_nErrorCode = code;
  va_list args;
  va_start(args, format);
  std::vsnprintf(m_strErrorMsg, sizeof(m_strErrorMsg), format, args);
  va_end(args);
}

int CNSocket::fApplyTimeouts() {
  const int seconds = g_nSocketAlarmTime > 0 ? g_nSocketAlarmTime : 0;
  if (seconds == m_nAppliedAlarmTime) return 1;
  struct timeval tv;
  tv.tv_sec = seconds;
  tv.tv_usec = 0;
  if (setsockopt(m_nSocketFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0 ||
      setsockopt(m_nSocketFd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0) {
    fSetErrno(errno);
    return -1;
  }
  m_nAppliedAlarmTime = seconds;
  return 1;
}

int CNSocket::fSetSocketFd(int l_nSocketFd) {
  if (l_nSocketFd < 1) {
    fSetError(-1, "[-1] Input socket number invalid.");
    return -1;
  }
  m_nSocketFd = l_nSocketFd;
  m_nAppliedAlarmTime = -1;
  m_stFileLook.valid = false;
  m_nAheadLen = 0;
  m_bRcvDrained = false;
  fStreamReset();
  int failed = SocketBufFloor(m_nSocketFd, SO_RCVBUF, m_nReceiveBufSize);
  if (failed == 0) failed = SocketBufFloor(m_nSocketFd, SO_SNDBUF, m_nSendBufSize);
  struct linger lg;
  lg.l_onoff = 1;
  lg.l_linger = 0;
  if (failed == 0 && setsockopt(m_nSocketFd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg)) != 0) failed = errno;
  const int on = 1;
  if (failed == 0 && setsockopt(m_nSocketFd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0) failed = errno;
  // Every message leaves in one send call, so nothing is gained by holding a small one back
  // until the peer acknowledged the one before; with several requests in flight that hold-back
  // meets the peer's delayed acknowledgement and costs 40 ms. Best effort: a socket that does
  // not take it (not TCP) works as before.
  if (failed == 0) (void)setsockopt(m_nSocketFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  // A peer that is gone without a word is found within the dead time: unacknowledged data
  // fails the connection after it, and an idle connection is probed (three probes) from half
  // of it on. Best effort, as above.
  if (failed == 0 && g_nSocketDeadTime > 0) {
    const int dead = g_nSocketDeadTime;
    const int idle = dead / 2 > 0 ? dead / 2 : 1;
    const int interval = dead / 6 > 0 ? dead / 6 : 1;
    const int probes = 3;
    const unsigned int userTimeoutMs = static_cast<unsigned int>(dead) * 1000u;
    (void)setsockopt(m_nSocketFd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
    (void)setsockopt(m_nSocketFd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
    (void)setsockopt(m_nSocketFd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes));
    (void)setsockopt(m_nSocketFd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof(userTimeoutMs));
  }
  if (failed == 0 && fApplyTimeouts() != 1) failed = m_nErrorCode;
  if (failed != 0) {
    fSetErrno(failed);
    m_nSocketFd = 0;
    return -1;
  }
  return 1;
}

int CNSocket::fSetSocketFd() {
  if (g_nIPv6Flag == 1) {
    fSetError(-1, "[-1] SOCKET_IPV6_FLAG 1 is not supported: no socket created");
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "socket create refused : %s", m_strErrorMsg);
    return -1;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    fSetErrno(errno);
    return -1;
  }
  if (fSetSocketFd(fd) != 1) {
    close(fd);
    return -1;
  }
  return 1;
}

int CNSocket::fCloseSocketFd() {
  if (m_nSocketFd < 1) return 1;
  const int fd = m_nSocketFd;
  m_nSocketFd = 0;
  m_nAppliedAlarmTime = -1;
  m_stFileLook.valid = false;
  m_nAheadLen = 0;
  m_bRcvDrained = false;
  fStreamReset();
  if (close(fd) != 0) {
    fSetErrno(errno);
    return -1;
  }
  return 1;
}

int CNSocket::fSendData(CQapData* l_pclQapData) {
  if (l_pclQapData == nullptr) return 0;
  const int total = l_pclQapData->getTotalLength();
  if (total < D_QAP_HEADER_SIZE) return 0;
  char* bytes = fSendPrepare(l_pclQapData, total);
  int result = fSendBytes(bytes, total);
  if (result < 0) result = -1;
  NSOCK_LOG(LOG_NORMAL, LOG_NORMAL, "Sended data:%d", result);
  return result;
}

char* CNSocket::fSendPrepare(CQapData* l_pclQapData, int total) {
  NSOCK_LOG(LOG_NORMAL, LOG_NORMAL,
            "SEND HEAD DATA(%d) - Version : %d, Total Length: %d, System Time : %d, Process ID : %d, "
            "PDU Type : %d, Request ID : %d, Error Status : %d, Error Index : %d, Manager ID : %d",
            D_QAP_HEADER_SIZE, l_pclQapData->getVersion(), total, l_pclQapData->getSysTime(),
            l_pclQapData->getProcessID(), l_pclQapData->getPduType(),
            static_cast<int>(l_pclQapData->getRequestID()), l_pclQapData->getErrorStatus(),
            l_pclQapData->getErrorIndex(), l_pclQapData->getManagerID());

  // Send-time byte: the receiver's drop check compares it with its own clock.
  char reserved[4];
  l_pclQapData->getReserved(reserved);
  reserved[1] = static_cast<char>(static_cast<unsigned long>(fgClockNow()) & 0xFF);
  l_pclQapData->setReserved(reserved);

  char* bytes = l_pclQapData->makePacket();
  if (g_nPrint == 1) fgSocketDumpMessage(l_pclQapData, 1);
  if (l_pclQapData->getPduType() == D_PDU_SET) fSetSent(l_pclQapData);
  return bytes;
}

void CNSocket::fSetSent(const CQapData* message) {
  if (m_vSetsAwaited.size() >= kSetsAwaitedMax) m_vSetsAwaited.erase(m_vSetsAwaited.begin());
  m_vSetsAwaited.push_back(SetAwaited{message->getRequestID(), message->getManagerID()});
}

int CNSocket::fSetAnswered(const CQapData* head) {
  if (head->getPduType() != D_PDU_RESPONSE || m_vSetsAwaited.empty()) return 0;
  for (auto it = m_vSetsAwaited.begin(); it != m_vSetsAwaited.end(); ++it) {
    if (it->requestId == head->getRequestID() && it->managerId == head->getManagerID()) {
      m_vSetsAwaited.erase(it);
      return 1;
    }
  }
  return 0;
}

int CNSocket::fIoReady(int count, const char* verb, const char* sizeName) {
  if (count < 1) {
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "%s fail : %s size(%d) error(socket fd : %d)", verb, sizeName, count, m_nSocketFd);
    return 0;
  }
  if (m_nSocketFd < 1) {
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "%s fail : socket fd(%d) error", verb, m_nSocketFd);
    return -1;
  }
  fApplyTimeouts();
  return 1;
}

int CNSocket::fSendBytes(char* l_pstrSendData, int l_nSendDataSize) {
  const int ready = fIoReady(l_nSendDataSize, "send", "send data");
  if (ready != 1) return ready;
  // A message above the largest one a peer accepts is refused before its first byte.
  if (l_nSendDataSize > D_QAP_MAX_MESSAGE) {
    fSetError(-1, "[-1] send data size(%d) is over the message limit(%d)", l_nSendDataSize, D_QAP_MAX_MESSAGE);
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "send error : %s", m_strErrorMsg);
    return -1;
  }
  // Only calls that moved no byte count against the try limit: it bounds a peer that stalls,
  // never the size of a message that keeps moving.
  const int tries = g_nSendTryCount < 20 ? 20 : g_nSendTryCount;
  const int chunk = g_nSendMaxBytes > 0 ? g_nSendMaxBytes : l_nSendDataSize;
  int stalled = 0;
  int sent = 0;
  int lastErrno = 0;
  while (sent < l_nSendDataSize && stalled < tries) {
    NSOCK_LOG(LOG_NORMAL, LOG_NORMAL, "sending : %d/%d", sent, l_nSendDataSize);
    if (g_nSocketFileSendSize > 0) m_nSocketFileSendSize = g_nSocketFileSendSize;
    int result;
    int handled = 0;
    // Only a message not yet begun on the socket may go to a file, or the peer would get
    // part of it twice.
    if (sent == 0 && l_nSendDataSize >= m_nSocketFileSendSize) {
      fFileSendBytes(l_pstrSendData, l_nSendDataSize, &handled);
    }
    if (handled == 1) {
      result = l_nSendDataSize - sent;
    } else {
      const int want = l_nSendDataSize - sent < chunk ? l_nSendDataSize - sent : chunk;
      const ssize_t n = send(m_nSocketFd, l_pstrSendData + sent, static_cast<size_t>(want), MSG_NOSIGNAL);
      lastErrno = n < 0 ? errno : 0;
      result = static_cast<int>(n);
    }
    NSOCK_LOG(LOG_NORMAL, LOG_NORMAL, "sended : %d", result);
    if (result > 0) {
      sent += result;
      continue;
    }
    // A time-out of the blocking send (or an interruption) is a stall; any other error ends it.
    if (result < 0 && lastErrno != EAGAIN && lastErrno != EWOULDBLOCK && lastErrno != EINTR) break;
    ++stalled;
  }
  if (sent == l_nSendDataSize) {
    fDumpBytes(l_pstrSendData, l_nSendDataSize, fgSocketHiddenPdu(l_pstrSendData, l_nSendDataSize));
    return l_nSendDataSize;
  }
  if (stalled < tries) {
    fSetErrno(lastErrno != 0 ? lastErrno : EPIPE);
  } else {
    fSetError(-1, "send try count over");
  }
  NSOCK_PRINT("send error : %s\n", m_strErrorMsg);
  NSOCK_LOG(LOG_NORMAL, LOG_NORMAL, "send error : %s", m_strErrorMsg);
  return -1;
}

void CNSocket::fDumpBytes(const char* bytes, int count, int hideBody) const {
  // A key exchange or a SET shows its header only; a received body that holds the key item
  // is not shown (a message sent with it was marked by fgSocketHiddenPdu).
  if (hideBody == 0 && fgSocketHoldsKey(bytes, count) == 1) hideBody = 2;
  const int shown = hideBody == 1 && count > D_QAP_HEADER_SIZE ? D_QAP_HEADER_SIZE : count;
  fgSocketDumpBytes(bytes, hideBody == 2 ? 0 : shown);
}

int CNSocket::fRcvHeaderCheck(CQapData* head) {
  const int version = static_cast<signed char>(head->getVersion());
  if (version < 1) {
    fSetError(100, "QapHead version is error : [%d]", version);
  } else if (head->getPduType() != D_PDU_RESPONSE && head->getErrorStatus() != 0) {
    fSetError(errno, "QapHead error status is error(pdu type[%d], error status[%d]", head->getPduType(),
              head->getErrorStatus());
  } else {
    return 1;
  }
  NSOCK_LOG(LOG_ERROR, LOG_ERROR, "RcvData failed(%s)(socket fd:%d)", m_strErrorMsg, m_nSocketFd);
  NSOCK_PRINT("received failed : %s\n", m_strErrorMsg);
  return -1;
}

int CNSocket::fRcvData(CQapData** l_ppclQapData, int l_nWaitMs, int l_nRcvFlags) {
  if (l_ppclQapData == nullptr) return -1;
  *l_ppclQapData = nullptr;
  NSOCK_LOG(LOG_DEBUG, LOG_DEBUG, "RcvData try");
  char header[D_QAP_HEADER_SIZE];
  m_nRcvPduType = -1;
  m_bRcvSetAnswer = false;
  m_bRcvTookSetAnswer = false;
  m_nRcvWaitMs = l_nWaitMs < 0 ? 0 : l_nWaitMs;
  m_nRcvFlags = l_nRcvFlags;
  const int got = fRcvBytes(header, D_QAP_HEADER_SIZE, 0);
  m_nRcvWaitMs = D_SOCKET_RCV_POLL_MS;
  m_nRcvFlags = 0;
  NSOCK_LOG(LOG_DEBUG, LOG_DEBUG, "RcvData:%d", got);
  if (got == 0) return 0;
  if (got != D_QAP_HEADER_SIZE) {
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "RcvData failed(socket fd:%d)", m_nSocketFd);
    NSOCK_PRINT("received failed : -1\n");
    return -1;
  }
  // A message from a socket-message file stands alone: when the file is bad (a header the
  // checks refuse, a body shorter than the header says), that message is dropped with its
  // file and the session's stream is untouched.
  const bool fromFile = m_nFileRcvFlag == 1;
  std::unique_ptr<CQapData> head(new (std::nothrow) CQapData(header));
  if (!head) {
    fSetError(errno, "QapHead buffer alloc failed : [%d] %s", errno, std::strerror(errno));
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "RcvData failed(%s)(socket fd:%d)", m_strErrorMsg, m_nSocketFd);
    fRcvDropFile();
    return -1;
  }
  if (fRcvHeaderAccept(head.get()) != 1) {
    fRcvDropFile();
    return fromFile ? fRcvFileRefused() : -1;
  }
  const int total = head->getTotalLength();
  // The message is read into the buffer it then keeps: its bytes are held once.
  std::vector<char> buffer;
  try {
    buffer.resize(static_cast<size_t>(total));
  } catch (const std::bad_alloc&) {
    fSetError(ENOMEM, "Receive buffer alloc failed : [%d] %s", ENOMEM, std::strerror(ENOMEM));
    fRcvDropFile();
    return -1;
  }
  std::memcpy(buffer.data(), header, D_QAP_HEADER_SIZE);
  if (total > D_QAP_HEADER_SIZE) {
    const int rest = total - D_QAP_HEADER_SIZE;
    if (fRcvBytes(buffer.data() + D_QAP_HEADER_SIZE, rest, 1) != rest) {
      fRcvDropFile();
      if (!fromFile) return -1;
      fSetError(-1, "[-1] socket msg file shorter than its message of %d bytes", total);
      return fRcvFileRefused();
    }
  }
  CQapData* message = new (std::nothrow) CQapData(std::move(buffer));
  if (message == nullptr) {
    fSetError(errno, "QapData buffer alloc failed : [%d] %s", errno, std::strerror(errno));
    return -1;
  }
  fRcvDropFile();  // a bare header that came from a file: the file is done with
  fRcvMessageDone(message, total);
  *l_ppclQapData = message;
  return total;
}

int CNSocket::fRcvFileRefused() {
  NSOCK_LOG_ALWAYS(LOG_ERROR, "socket msg file dropped : %s(socket fd:%d)", m_strErrorMsg, m_nSocketFd);
  return 0;
}

int CNSocket::fRcvHeaderAccept(CQapData* head) {
  if (fRcvHeaderCheck(head) != 1) return -1;
  const int total = head->getTotalLength();
  m_nRcvPduType = head->getPduType();
  m_bRcvSetAnswer = fSetAnswered(head) == 1;
  NSOCK_LOG(LOG_NORMAL, LOG_NORMAL,
            "RECEIVED HEAD DATA(%d) - Version : %d, Total Length: %d, System Time : %d, Process ID : %d, "
            "PDU Type : %d, Request ID : %d, Error Status : %d, Error Index : %d, Manager ID : %d",
            D_QAP_HEADER_SIZE, head->getVersion(), total, head->getSysTime(), head->getProcessID(),
            head->getPduType(), static_cast<int>(head->getRequestID()), head->getErrorStatus(),
            head->getErrorIndex(), head->getManagerID());
  if (head->getProcessID() == 1) ++m_nRcvCount;
  const time_t now = fgClockNow();
  if (now - m_nRcvOldTime > 59) {
    NSOCK_LOG_ALWAYS(LOG_ERROR, "Recv Count = %d", m_nRcvCount);
    m_nRcvOldTime = now;
    m_nRcvCount = 0;
  }
  if (g_nPrint == 1) fgSocketDumpHeader(head, 0);

  // The peer's length is checked before anything is allocated for it.
  if (total > D_QAP_MAX_MESSAGE) {
    fSetError(errno, "Receiving data size(%d) is overflow", total);
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "RcvData failed(%s)(socket fd:%d)", m_strErrorMsg, m_nSocketFd);
    return -1;
  }
  if (total < D_QAP_HEADER_SIZE) {
    fSetError(-1, "[-1] Receiving data size(%d) is below the header size", total);
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "RcvData failed(%s)(socket fd:%d)", m_strErrorMsg, m_nSocketFd);
    return -1;
  }
  return 1;
}

void CNSocket::fRcvMessageDone(CQapData* message, int total) {
  m_bRcvTookSetAnswer = m_bRcvSetAnswer;
  if (g_nPrint == 1 || fgLogOn(LOG_DEBUG, LOG_MOD_TCP, LOG_ITEM_TCP_LIB) == 1) {
    if (m_bRcvSetAnswer) {
      CSocketDumpHidden hidden;
      fgSocketDumpBindings(message, 0);
    } else {
      fgSocketDumpBindings(message, 0);
    }
  }
  NSOCK_LOG(LOG_NORMAL, LOG_NORMAL, "Received data:%d", total);
  fgSocketNoteSize(static_cast<size_t>(total));
}

int CNSocket::fRcvBytes(char* l_pstrRcvBuf, int l_nRcvBufSize, int l_nFileRcvMode) {
  const int usable = fIoReady(l_nRcvBufSize, "receive", "receive buffer");
  if (usable != 1) return usable;
  // A key exchange, a SET or the answer to one shows its header only: its body is not dumped.
  const int hide = l_nFileRcvMode == 1 && (fgSocketHiddenPduType(m_nRcvPduType) || m_bRcvSetAnswer) ? 2 : 0;

  if (m_nFileRcvFlag == 1) {
    const int fromFile = fFileRcvBytes(l_pstrRcvBuf, l_nRcvBufSize, l_nFileRcvMode);
    const int result = fromFile >= 1 ? l_nRcvBufSize : 0;
    if (result > 0) fDumpBytes(l_pstrRcvBuf, result, hide);
    m_nFileRcvFlag = 0;
    return result;
  }

  // A header waits as long as the caller asked; the rest of a message always its 200 ms.
  const int waitMs = l_nFileRcvMode == 0 ? m_nRcvWaitMs : D_SOCKET_RCV_POLL_MS;
  const bool idle = l_nFileRcvMode == 0 && waitMs == 0 && (m_nRcvFlags & D_RCV_SOCKET_IDLE) != 0;
  int ready = 0;
  if (!idle || m_nAheadLen > 0) {
    // What is already there is taken without waiting; the poll below is for a socket that
    // has nothing yet (or an end or error, which it reports as before).
    int status = 0;
    const int got = fTakeAhead(l_pstrRcvBuf, l_nRcvBufSize, &status);
    if (got > 0) {
      NSOCK_LOG(LOG_NORMAL, LOG_NORMAL, "recving : %d/%d", l_nRcvBufSize, l_nRcvBufSize);
      if (got < l_nRcvBufSize && fRcvBody(l_pstrRcvBuf, l_nRcvBufSize, got) != l_nRcvBufSize) return -1;
      fDumpBytes(l_pstrRcvBuf, l_nRcvBufSize, hide);
      return l_nRcvBufSize;
    }
    if (status != 0 || waitMs > 0) ready = -2;  // poll as before
  }
  struct pollfd pfd;
  pfd.fd = m_nSocketFd;
  pfd.events = POLLIN;
  pfd.revents = 0;
  if (ready == -2) ready = poll(&pfd, 1, waitMs);
  if (ready < 0) {
    const int err = errno;
    fSetError(-1, "[%d] %s", err, std::strerror(err));
    NSOCK_PRINT("receive polling error : %s \n", m_strErrorMsg);
    NSOCK_LOG_ALWAYS(LOG_ERROR, "receive polling error : %s(socket fd : %d)", m_strErrorMsg, m_nSocketFd);
    return err == EINTR ? 0 : -1;
  }
  if (ready == 0) {
    if ((m_nRcvFlags & D_RCV_NO_FILE_LOOK) == 0 && fFileRcvBytes(l_pstrRcvBuf, l_nRcvBufSize, l_nFileRcvMode) == 1) {
      fDumpBytes(l_pstrRcvBuf, l_nRcvBufSize, hide);
      return l_nRcvBufSize;
    }
    return 0;
  }
  if (pfd.revents != POLLIN) {
    fSetError(-1, "unknown revents(%d)[%s]", pfd.revents, std::strerror(errno));
    NSOCK_PRINT("receive polling error : %s \n", m_strErrorMsg);
    NSOCK_LOG_ALWAYS(LOG_NORMAL, "receive polling error : %s", m_strErrorMsg);
    return -1;
  }
  return fRcvBody(l_pstrRcvBuf, l_nRcvBufSize) == l_nRcvBufSize
             ? (fDumpBytes(l_pstrRcvBuf, l_nRcvBufSize, hide), l_nRcvBufSize)
             : -1;
}

int CNSocket::fTakeAhead(char* l_pstrRcvBuf, int l_nCount, int* l_pnStatus) {
  *l_pnStatus = 0;
  int got = 0;
  while (got < l_nCount) {
    if (m_nAheadLen == 0) {
      const int missing = l_nCount - got;
      const int most = g_nRcvMaxBytes > 0 && g_nRcvMaxBytes < kRcvAheadSize ? g_nRcvMaxBytes : kRcvAheadSize;
      // A large rest goes straight to the caller; small ones come with what follows them.
      const bool direct = missing >= most;
      if (!direct && !m_pRcvAhead) m_pRcvAhead.reset(new (std::nothrow) char[kRcvAheadSize]);
      char* into = direct || !m_pRcvAhead ? l_pstrRcvBuf + got : m_pRcvAhead.get();
      const int want = direct || !m_pRcvAhead ? (missing < most ? missing : most) : most;
      const ssize_t r = recv(m_nSocketFd, into, static_cast<size_t>(want), MSG_DONTWAIT);
      if (r <= 0) {
        *l_pnStatus = r == 0 ? 1 : (errno == EAGAIN || errno == EWOULDBLOCK ? 0 : 2);
        m_bRcvDrained = *l_pnStatus == 0;
        break;
      }
      m_bRcvDrained = r < want;
      if (into != m_pRcvAhead.get()) {
        got += static_cast<int>(r);
        if (m_bRcvDrained) break;
        continue;
      }
      m_nAheadHead = 0;
      m_nAheadLen = static_cast<int>(r);
    }
    const int take = l_nCount - got < m_nAheadLen ? l_nCount - got : m_nAheadLen;
    std::memcpy(l_pstrRcvBuf + got, m_pRcvAhead.get() + m_nAheadHead, static_cast<size_t>(take));
    m_nAheadHead += take;
    m_nAheadLen -= take;
    got += take;
    if (got < l_nCount && m_bRcvDrained) break;  // nothing more waits now
  }
  return got;
}

// Reads the count from a socket that has input (the first l_nReceived bytes are already in
// the buffer); the count, or the short count after the failure was logged.
int CNSocket::fRcvBody(char* l_pstrRcvBuf, int l_nRcvBufSize, int l_nReceived) {
  const int chunk = g_nRcvMaxBytes > 0 ? g_nRcvMaxBytes : l_nRcvBufSize;
  int received = l_nReceived;
  ssize_t last = 0;
  int lastErrno = 0;
  while (received < l_nRcvBufSize) {
    const int missing = l_nRcvBufSize - received;
    NSOCK_LOG(LOG_NORMAL, LOG_NORMAL, "recving : %d/%d", missing, l_nRcvBufSize);
    last = recv(m_nSocketFd, l_pstrRcvBuf + received, static_cast<size_t>(missing < chunk ? missing : chunk),
                MSG_WAITALL);
    lastErrno = last < 0 ? errno : 0;
    if (last <= 0) break;
    received += static_cast<int>(last);
  }
  if (received == l_nRcvBufSize) return received;
  NSOCK_PRINT("[%ld]receive fail : [%d/%d] ===> [Result : %d] [errno : [%d] %s]\n",
              static_cast<long>(fgClockNow()), received, l_nRcvBufSize, static_cast<int>(last), lastErrno,
              std::strerror(lastErrno));
  if (lastErrno != 0) {
    fSetErrno(lastErrno);
  } else {
    fSetError(-1, "[-1] connection closed by peer after %d of %d bytes", received, l_nRcvBufSize);
  }
  NSOCK_LOG(LOG_NORMAL, LOG_NORMAL, "receive fail : [%d] %s", lastErrno, std::strerror(lastErrno));
  if (last < 0 && (lastErrno == EAGAIN || lastErrno == EWOULDBLOCK || lastErrno == ENOMEM)) {
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "receive fail : [%d] %s(socket fd : %d)", lastErrno, std::strerror(lastErrno),
              m_nSocketFd);
  }
  return received;
}

int CNSocket::fSGetPort(int l_nSocket, int peer) {
  if (l_nSocket < 1) {
    fSetError(-1, "get %s port fail : input socket fd(%d) error", peer == 1 ? "client" : "local", l_nSocket);
    return -1;
  }
  struct sockaddr_in addr;
  socklen_t len = sizeof(addr);
  const int rc = peer == 1 ? getpeername(l_nSocket, reinterpret_cast<struct sockaddr*>(&addr), &len)
                           : getsockname(l_nSocket, reinterpret_cast<struct sockaddr*>(&addr), &len);
  if (rc != 0) {
    fSetError(errno, "[%d] %s \n", errno, std::strerror(errno));
    return -1;
  }
  return ntohs(addr.sin_port);
}

int CNSocket::fSGetClientPort(int l_nSocket) { return fSGetPort(l_nSocket, 1); }

int CNSocket::fSGetLocalPort(int l_nSocket) { return fSGetPort(l_nSocket, 0); }
