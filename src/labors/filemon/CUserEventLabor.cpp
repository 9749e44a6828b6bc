// CUserEventLabor: construction, the event queue, the UDP socket on 127.0.0.1 and the receiver
// thread that turns datagram pairs into queued events.
#include "labors/filemon/CUserEventLabor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/Clock.h"
#include "common/StopNap.h"
#include "labors/filemon/FileMonLog.h"
#include "labors/filemon/UserEventGlobals.h"
#include "labors/logmon/CSelfFilterList.h"
#include "messaging/SocketSettings.h"

std::atomic<int> g_nUserEventDataSync{0};
std::atomic<int> g_nUDPPortCheck{1};
std::atomic<int> g_nUserEventThStatus{0};
std::atomic<int> g_nUserEventCloseWait{1};
std::atomic<int> g_nEvsendFirstFlag{0};

namespace {

// One receive buffer holds any datagram whole.
constexpr size_t kBufferSize = 65536;
// The receiver's longest wait without its wake-up descriptor, and on a test's clock (whose
// time a real wait does not follow).
constexpr int kPollMs = 200;

// Milliseconds the receiver may wait for a datagram: until the oldest header's text is overdue
// (rounded up), without end when no header waits. kPollMs at most when wakeable is false or a
// test's clock runs.
int ReceiveWaitMs(long long expiryUs, long long nowUs, bool wakeable) {
  int ms = -1;
  if (expiryUs >= 0) {
    const long long left = expiryUs > nowUs ? (expiryUs - nowUs + 999) / 1000 : 0;
    ms = left > 3600000 ? 3600000 : static_cast<int>(left);
  }
  if (!wakeable || fgClockIsSystem() == 0) ms = ms < 0 || ms > kPollMs ? kPollMs : ms;
  return ms;
}

}  // namespace

int CUserEventList::fAddNode(_ST_USEREVENT_INFO&& rec) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_dqRecords.size() >= static_cast<size_t>(kMaxCount)) return 0;
  m_nNodeIndex = m_nNodeIndex >= kMaxCount ? 1 : m_nNodeIndex + 1;
  rec.m_nIndex = m_nNodeIndex;
  m_dqRecords.push_back(std::move(rec));
  return 1;
}

size_t CUserEventList::fTakeAll(std::deque<_ST_USEREVENT_INFO>* out) {
  out->clear();
  std::lock_guard<std::mutex> lock(m_mutex);
  out->swap(m_dqRecords);
  return out->size();
}

size_t CUserEventList::fGetNodeCnt() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dqRecords.size();
}

CUserEventLabor::CUserEventLabor()
    : m_nWakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_pclSelfFilterList(new CSelfFilterList()) {
  fSetCode("4.27");
  m_nGatherType = 1;
  g_nUserEventDataSync = 0;
  g_nUserEventThStatus = 0;
}

CUserEventLabor::~CUserEventLabor() {
  fUserEventMonitoringThStop();
  m_nSelfTestRun = 0;
  m_clSelfTestNap.fStop();
  if (m_thSelfTest.joinable()) m_thSelfTest.join();
  fCloseSocket();
  if (m_nWakeFd >= 0) ::close(m_nWakeFd);
  delete m_pclSelfFilterList;
}

void CUserEventLabor::fWakeReceiver() {
  if (m_nWakeFd < 0) return;
  const uint64_t one = 1;
  // A full counter already wakes the receiver: nothing is lost when this write fails.
  if (::write(m_nWakeFd, &one, sizeof(one)) < 0) return;
}

void CUserEventLabor::fDrainWake() {
  uint64_t count = 0;
  if (m_nWakeFd >= 0 && ::read(m_nWakeFd, &count, sizeof(count)) < 0) return;
}

void CUserEventLabor::fCloseSocket() {
  const int fd = m_nSocket.exchange(0, std::memory_order_acq_rel);
  if (fd > 0) ::close(fd);
}

// Takes the socket for the caller (g_nUserEventDataSync 0 to 2). 1 taken, 0 busy.
int CUserEventLabor::fHoldSocket() {
  int expected = 0;
  return g_nUserEventDataSync.compare_exchange_strong(expected, 2, std::memory_order_acq_rel) ? 1 : 0;
}

int CUserEventLabor::fSetUDPPort(int port) {
  m_nUDPPort = port;
  // A port past 65535 would bind another port's low 16 bits; it counts as not set.
  if (port < 1 || port > 65535) {
    ORV_UEV_LOGE("[%s] user event listen udp port(%d) is not setting.", fGetCode(), port);
    return -1;
  }
  if (g_nIPv6Flag == 1) {
    ORV_UEV_LOGE("[%s] user events are received over IPv4 only; SOCKET_IPV6_FLAG is 1", fGetCode());
    return -1;
  }

  // The receiver steps aside while a rebind is wanted: woken, it gives the socket up at once.
  m_nRebindWanted = 1;
  fWakeReceiver();
  while (fHoldSocket() == 0) fgUSleep(10000);

  fCloseSocket();
  int result = 1;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (fd < 0) {
    ORV_UEV_LOGE("[%s] socket creat fail : %d", fGetCode(), errno);
    result = -1;
  } else if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    ORV_UEV_LOGE("[%s] socket set option(reuseaddr) fail : %d", fGetCode(), errno);
    result = -1;
  } else {
    // Only local programs send user events: other hosts can neither inject events nor use the
    // port to reflect answers.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      ORV_UEV_LOGE("[%s] binding fail : %d", fGetCode(), errno);
      result = -1;
    }
  }
  if (result == 1) {
    m_nSocket.store(fd, std::memory_order_release);
  } else {
    if (fd >= 0) ::close(fd);
    g_nUDPPortCheck = 0;
  }
  m_nRebindWanted = 0;
  g_nUserEventDataSync.store(0, std::memory_order_release);
  fWakeReceiver();  // a receiver that waits for a socket takes the new one now
  return result;
}

int CUserEventLabor::fUserEventMonitoringThStart() {
  if (g_nUserEventThStatus.load() == 1 && m_thReceiver.joinable()) return 1;
  if (m_thReceiver.joinable()) m_thReceiver.join();
  g_nUserEventThStatus = 1;
  g_nUserEventCloseWait = 1;
  try {
    m_thReceiver = std::thread([this] { fReceiverLoop(); });
  } catch (...) {
    g_nUserEventThStatus = 0;
    return -1;
  }
  return 1;
}

int CUserEventLabor::fUserEventMonitoringThStop() {
  g_nUserEventThStatus = 0;
  fWakeReceiver();
  if (m_thReceiver.joinable()) m_thReceiver.join();
  return 1;
}

void CUserEventLabor::fReceiveOnce(int fd, std::vector<UserEventAnswer>* answers) {
  sockaddr_in from{};
  socklen_t len = sizeof(from);
  const ssize_t whole = ::recvfrom(fd, m_vBuffer.data(), m_vBuffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &len);
  const long long now = fgClockMonoUs();
  if (whole < 0 || len != sizeof(from) || from.sin_family != AF_INET) {
    m_clReader.fExpire(now, answers);
    return;
  }
  const size_t got = static_cast<size_t>(whole) < m_vBuffer.size() ? static_cast<size_t>(whole) : m_vBuffer.size();
  _ST_USEREVENT_INFO rec;
  const int levelWords = m_nLevelMessageFlag == 0 ? 1 : 0;
  if (m_clReader.fFeed(m_vBuffer.data(), got, static_cast<size_t>(whole), from, now, levelWords, &rec, answers) != 1)
    return;
  // The text's answer is the last one added: a full queue turns it into a refusal.
  if (m_clEventList.fAddNode(std::move(rec)) != 1) answers->back().m_nResult = 0;
}

void CUserEventLabor::fReceiverLoop() {
  m_vBuffer.assign(kBufferSize, 0);
  std::vector<UserEventAnswer> answers;
  answers.reserve(D_USEREVENT_PENDING_MAX + 1);
  const bool wakeable = m_nWakeFd >= 0;
  while (g_nUserEventThStatus.load(std::memory_order_acquire) == 1) {
    const int fd = m_nSocket.load(std::memory_order_acquire);
    if (fd <= 0 && wakeable) {
      // No socket: a bind (fSetUDPPort) or the stop wakes the receiver.
      pollfd w = {m_nWakeFd, POLLIN, 0};
      if (::poll(&w, 1, fgClockIsSystem() == 1 ? -1 : 1000) > 0) fDrainWake();
      continue;
    }
    if (fd <= 0 || m_nRebindWanted.load() == 1 || fHoldSocket() == 0) {
      fgUSleep(fd <= 0 ? 1000000 : 20000);
      continue;
    }
    answers.clear();
    // Waits for a datagram, the wake-up (stop, rebind) or the time-out of the oldest header.
    pollfd p[2] = {{fd, POLLIN, 0}, {m_nWakeFd, POLLIN, 0}};
    const int waitMs = ReceiveWaitMs(m_clReader.fNextExpiryUs(), fgClockMonoUs(), wakeable);
    const int ready = ::poll(p, wakeable ? 2 : 1, waitMs);
    if (ready > 0 && (p[1].revents & POLLIN) != 0) fDrainWake();
    if (ready > 0 && (p[0].revents & POLLIN) != 0) {
      fReceiveOnce(fd, &answers);
    } else {
      m_clReader.fExpire(fgClockMonoUs(), &answers);
    }
    char bytes[D_USEREVENT_ANSWER_SIZE];
    for (const UserEventAnswer& a : answers) {
      fgUserEventPackAnswer(a, bytes);
      // A datagram goes out whole or not at all; a lost answer is the sender's time-out.
      if (::sendto(fd, bytes, sizeof(bytes), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a.m_stTo),
                   sizeof(a.m_stTo)) != static_cast<ssize_t>(sizeof(bytes))) {
        ORV_UEV_LOGE("[%s] user event answer send fail : %d", fGetCode(), errno);
      }
    }
    g_nUserEventDataSync.store(0, std::memory_order_release);
  }
  std::vector<char>().swap(m_vBuffer);
  g_nUserEventCloseWait = 0;
}
