// CNSocket, session stream: whole messages in and out of a socket without ever waiting for
// the peer. What arrives in part stays in the object's input until its message is complete;
// what the peer does not take stays in the object's output until the socket is writable.
#include <malloc.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "messaging/CNSocket.h"
#include "messaging/SocketDump.h"
#include "messaging/SocketLog.h"
#include "messaging/SocketMemory.h"

namespace {

// Bytes one read of the socket asks for at most (SOCKET_RECV_BUF_SIZE bounds it too).
constexpr size_t kReadChunk = 65536;
// The input's first size: a few small messages come in one read.
constexpr size_t kInFirst = 4096;
// Input or output room above this is given back once no message needs it, so that one
// large message does not stay in the session's memory.
constexpr size_t kKeepRoom = 1 << 20;

long long AlarmUs() { return g_nSocketAlarmTime > 0 ? static_cast<long long>(g_nSocketAlarmTime) * 1000000LL : 0; }

// Set when a large message or buffer passed through any session since the last give-back.
std::atomic<bool> g_bLargeNoted{false};

// Gives the room of a buffer back, noting it when it is large.
void FreeRoom(std::vector<char>* room) {
  fgSocketNoteSize(room->capacity());
  std::vector<char>().swap(*room);
}

}  // namespace

int CNSocket::fRcvStreamHead() {
  if (m_nInTotal != 0 || m_nInLen < D_QAP_HEADER_SIZE) return 1;
  CQapData header(m_vIn.data() + m_nInHead);
  if (fRcvHeaderAccept(&header) != 1) return -1;
  m_nInTotal = header.getTotalLength();
  return 1;
}

void CNSocket::fRcvStreamRead(int* ended) {
  *ended = 0;
  // Bytes a blocking receive of this object read ahead (the key exchange on a new
  // connection) belong in front of everything else.
  if (m_nAheadLen > 0) {
    m_vIn.erase(m_vIn.begin(), m_vIn.begin() + static_cast<std::ptrdiff_t>(m_nInHead));
    m_nInHead = 0;
    m_vIn.resize(static_cast<size_t>(m_nInLen));
    m_vIn.insert(m_vIn.end(), m_pRcvAhead.get() + m_nAheadHead, m_pRcvAhead.get() + m_nAheadHead + m_nAheadLen);
    m_nInLen += m_nAheadLen;
    m_nAheadLen = 0;
    if (fRcvStreamHead() != 1) {
      *ended = 3;
      return;
    }
  }
  size_t want = kReadChunk;
  if (g_nRcvMaxBytes > 0 && static_cast<size_t>(g_nRcvMaxBytes) < want) want = static_cast<size_t>(g_nRcvMaxBytes);
  while (!fRcvWhole()) {
    // Room for one more read at the end; what was taken is moved out of the way first.
    if (m_vIn.size() < m_nInHead + static_cast<size_t>(m_nInLen) + want) {
      if (m_nInHead > 0) {
        std::memmove(m_vIn.data(), m_vIn.data() + m_nInHead, static_cast<size_t>(m_nInLen));
        m_nInHead = 0;
      }
      size_t size = m_vIn.empty() ? kInFirst : m_vIn.size();
      while (size < static_cast<size_t>(m_nInLen) + want) size *= 2;
      // A message whose length is known gets room for itself and one read, at once.
      const size_t whole = static_cast<size_t>(m_nInTotal) + want;
      if (m_nInTotal > 0 && whole >= static_cast<size_t>(m_nInLen) + want) size = whole;
      if (size > m_vIn.size()) m_vIn.resize(size);
    }
    const ssize_t r = recv(m_nSocketFd, m_vIn.data() + m_nInHead + m_nInLen, want, MSG_DONTWAIT);
    if (r == 0) {
      *ended = 1;
      return;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      m_bRcvDrained = true;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        *ended = 2;
        fSetErrno(errno);
      }
      return;
    }
    m_nInLen += static_cast<int>(r);
    if (fRcvStreamHead() != 1) {
      *ended = 3;
      return;
    }
    // The socket gave less than asked: it is empty now.
    m_bRcvDrained = static_cast<size_t>(r) < want;
    if (m_bRcvDrained) return;
  }
}

int CNSocket::fRcvStream(CQapData** l_ppclQapData, int l_nRcvFlags, long long l_llNowUs) {
  if (l_ppclQapData == nullptr) return -1;
  *l_ppclQapData = nullptr;
  if (m_nSocketFd < 1) {
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "receive fail : socket fd(%d) error", m_nSocketFd);
    return -1;
  }
  m_bRcvTookSetAnswer = false;
  if (m_nInTotal < 0) return -1;  // a header refused after the message before it
  int ended = 0;
  if (!fRcvWhole() && (l_nRcvFlags & D_RCV_SOCKET_IDLE) == 0) {
    const int before = m_nInLen;
    fRcvStreamRead(&ended);
    if (ended == 3) return -1;  // a header refused (logged)
    if (m_nInLen != before || before == 0) m_llInSinceUs = l_llNowUs;
  }
  if (fRcvWhole()) return fRcvStreamTake(l_ppclQapData);
  if (ended != 0) {
    // The end of the connection, once every whole message it brought was taken.
    const int err = ended == 2 ? m_nErrorCode : 0;
    if (ended == 1) {
      fSetError(-1, "[-1] connection closed by peer after %d of %d bytes", m_nInLen,
                m_nInTotal > 0 ? m_nInTotal : D_QAP_HEADER_SIZE);
    }
    NSOCK_LOG(LOG_NORMAL, LOG_NORMAL, "receive fail : [%d] %s", err, std::strerror(err));
    if (m_nInLen == 0) NSOCK_LOG(LOG_ERROR, LOG_ERROR, "RcvData failed(socket fd:%d)", m_nSocketFd);
    return -1;
  }
  if (m_nInLen == 0) {
    // Nothing from the socket: a module agent's large messages come as files, which the
    // reader looks at here without waiting.
    if ((l_nRcvFlags & D_RCV_NO_FILE_LOOK) != 0) return 0;
    CQapData* message = nullptr;
    const int r = fRcvData(&message, 0, D_RCV_SOCKET_IDLE);
    if (r > 0 && message != nullptr) {
      *l_ppclQapData = message;
      return 1;
    }
    return r < 0 ? -1 : 0;
  }
  // Part of a message: the rest must come on within the time one receive may wait.
  const long long limit = AlarmUs();
  if (limit > 0 && l_llNowUs - m_llInSinceUs > limit) {
    fSetErrno(EAGAIN);
    NSOCK_PRINT("receive fail : [%d/%d] ===> [errno : [%d] %s]\n", m_nInLen,
                m_nInTotal > 0 ? m_nInTotal : D_QAP_HEADER_SIZE, EAGAIN, std::strerror(EAGAIN));
    NSOCK_LOG(LOG_NORMAL, LOG_NORMAL, "receive fail : [%d] %s", EAGAIN, std::strerror(EAGAIN));
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "receive fail : [%d] %s(socket fd : %d)", EAGAIN, std::strerror(EAGAIN),
              m_nSocketFd);
    return -1;
  }
  return 0;
}

int CNSocket::fRcvStreamTake(CQapData** l_ppclQapData) {
  const int total = m_nInTotal;
  char* at = m_vIn.data() + m_nInHead;
  fDumpBytes(at, total, m_bRcvSetAnswer ? 1 : fgSocketHiddenPdu(at, total));
  CQapData* message = nullptr;
  if (m_nInHead == 0 && m_nInLen == total && m_vIn.size() > kKeepRoom) {
    // A large message that is all the input: the message takes the input's bytes over.
    std::vector<char> bytes;
    bytes.swap(m_vIn);
    bytes.resize(static_cast<size_t>(total));
    message = new (std::nothrow) CQapData(std::move(bytes));
  } else {
    message = new (std::nothrow) CQapData(at, total);
    // The answer to a SET holds the values set: the input keeps no copy of it.
    if (m_bRcvSetAnswer) ::explicit_bzero(at, static_cast<size_t>(total));
  }
  if (message == nullptr) {
    fSetError(ENOMEM, "QapData buffer alloc failed : [%d] %s", ENOMEM, std::strerror(ENOMEM));
    return -1;
  }
  m_nInHead += static_cast<size_t>(total);
  m_nInLen -= total;
  m_nInTotal = 0;
  if (m_nInLen == 0) {
    m_nInHead = 0;
    if (m_vIn.size() > kKeepRoom) FreeRoom(&m_vIn);
  }
  fRcvMessageDone(message, total);
  // The next header, when it is in already; a refused one fails the next call.
  if (fRcvStreamHead() != 1) m_nInTotal = -1;
  *l_ppclQapData = message;
  return 1;
}

int CNSocket::fSendFailed(int err) {
  fSetErrno(err);
  m_nOutFailed = 1;
  NSOCK_PRINT("send error : %s\n", m_strErrorMsg);
  NSOCK_LOG(LOG_NORMAL, LOG_NORMAL, "send error : %s", m_strErrorMsg);
  return -1;
}

int CNSocket::fSendStream(CQapData* l_pclQapData, long long l_llNowUs) {
  if (l_pclQapData == nullptr) return 0;
  const int total = l_pclQapData->getTotalLength();
  if (total < D_QAP_HEADER_SIZE) return 0;
  fgSocketNoteSize(static_cast<size_t>(total));  // the caller frees it soon, sent or not
  char* bytes = fSendPrepare(l_pclQapData, total);
  if (m_nSocketFd < 1) {
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "send fail : socket fd(%d) error", m_nSocketFd);
    return -1;
  }
  if (m_nOutFailed != 0) return -1;  // the error was kept and logged when it happened
  // A message above the largest one a peer accepts is refused before its first byte.
  if (total > D_QAP_MAX_MESSAGE) {
    fSetError(-1, "[-1] send data size(%d) is over the message limit(%d)", total, D_QAP_MAX_MESSAGE);
    NSOCK_LOG(LOG_ERROR, LOG_ERROR, "send error : %s", m_strErrorMsg);
    return -1;
  }
  // A module agent's large message goes to a file, as with fSendData.
  if (g_nSocketFileSendSize > 0) m_nSocketFileSendSize = g_nSocketFileSendSize;
  if (total >= m_nSocketFileSendSize) {
    int handled = 0;
    fFileSendBytes(bytes, total, &handled);
    if (handled == 1) return total;
  }
  const size_t waiting = m_vOut.size() - m_nOutHead;
  if (waiting > 0 && waiting + static_cast<size_t>(total) > static_cast<size_t>(D_SOCKET_OUT_MAX)) {
    fSetError(-1, "[-1] send output full (%d bytes waiting)", static_cast<int>(waiting));
    NSOCK_LOG(LOG_NORMAL, LOG_NORMAL, "send error : %s", m_strErrorMsg);
    return -1;
  }
  fDumpBytes(bytes, total, fgSocketHiddenPdu(bytes, total));
  int sent = 0;
  if (waiting == 0) {
    // Most messages leave at once and are never copied.
    while (sent < total) {
      const ssize_t n = send(m_nSocketFd, bytes + sent, static_cast<size_t>(total - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fSendFailed(errno);
      if (n <= 0) break;
      sent += static_cast<int>(n);
    }
    if (sent == total) return total;
    m_llOutSinceUs = l_llNowUs;  // the wait begins
  }
  m_vOut.insert(m_vOut.end(), bytes + sent, bytes + total);
  return total;
}

int CNSocket::fSendFlush(long long l_llNowUs) {
  if (m_nOutFailed != 0) return -1;
  if (!fSendWaiting()) return 1;
  if (m_nSocketFd < 1) return -1;
  bool moved = false;
  while (m_nOutHead < m_vOut.size()) {
    const ssize_t n = send(m_nSocketFd, m_vOut.data() + m_nOutHead, m_vOut.size() - m_nOutHead,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fSendFailed(errno);
    if (n <= 0) break;
    m_nOutHead += static_cast<size_t>(n);
    moved = true;
  }
  if (m_nOutHead >= m_vOut.size()) {
    if (m_vOut.capacity() > kKeepRoom) {
      FreeRoom(&m_vOut);
    } else {
      m_vOut.clear();
    }
    m_nOutHead = 0;
    return 1;
  }
  if (moved) {
    m_llOutSinceUs = l_llNowUs;
    // What went is dropped from the front once it is the larger part.
    if (m_nOutHead > m_vOut.size() / 2) {
      m_vOut.erase(m_vOut.begin(), m_vOut.begin() + static_cast<std::ptrdiff_t>(m_nOutHead));
      m_nOutHead = 0;
    }
    return 0;
  }
  // The peer took nothing: as long as one send may block, then the session fails.
  const long long limit = AlarmUs();
  if (limit > 0 && l_llNowUs - m_llOutSinceUs > limit) return fSendFailed(EAGAIN);
  return 0;
}

void CNSocket::fStreamReset() {
  FreeRoom(&m_vIn);
  m_nInHead = 0;
  m_nInLen = 0;
  m_nInTotal = 0;
  m_llInSinceUs = 0;
  FreeRoom(&m_vOut);
  m_nOutHead = 0;
  m_llOutSinceUs = 0;
  m_nOutFailed = 0;
  m_vSetsAwaited.clear();
  m_bRcvSetAnswer = false;
  m_bRcvTookSetAnswer = false;
}

void fgSocketNoteSize(size_t l_nBytes) {
  if (l_nBytes >= D_SOCKET_LARGE_MESSAGE) g_bLargeNoted.store(true, std::memory_order_relaxed);
}

int fgSocketGiveBackMemory() {
  if (!g_bLargeNoted.exchange(false, std::memory_order_relaxed)) return 0;
  ::malloc_trim(0);
  return 1;
}
