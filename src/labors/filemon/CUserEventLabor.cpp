// CUserEventLabor: construction and the UDP socket on which user events arrive.
#include "labors/filemon/CUserEventLabor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/Clock.h"
#include "common/LogCall.h"
#include "labors/filemon/UserEventGlobals.h"

std::atomic<int> g_nUserEventDataSync{0};
std::atomic<int> g_nUDPPortCheck{1};
std::atomic<int> g_nUserEventThStatus{0};
std::atomic<int> g_nUserEventCloseWait{1};
std::atomic<int> g_nEvsendFirstFlag{0};

#define ORV_UEV_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_LAB(27), "LAB", __VA_ARGS__)

CUserEventLabor::CUserEventLabor() : CLaborPlaceholder("4.27", 1, 0) {}

CUserEventLabor::~CUserEventLabor() { fCloseSocket(); }

void CUserEventLabor::fCloseSocket() {
  if (m_nSocket > 0) ::close(m_nSocket);
  m_nSocket = 0;
}

int CUserEventLabor::fSetUDPPort(int port) {
  m_nUDPPort = port;
  // A port past 65535 would bind another port's low 16 bits; it counts as not set.
  if (port < 1 || port > 65535) {
    ORV_UEV_LOGE("[%s] user event listen udp port(%d) is not setting.", fGetCode(), port);
    return -1;
  }

  while (g_nUserEventDataSync.load(std::memory_order_acquire) == 2) fgUSleep(1000000);
  g_nUserEventDataSync.store(2, std::memory_order_release);

  fCloseSocket();
  int result = 1;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    ORV_UEV_LOGE("[%s] socket set option(reuseaddr) fail : %d", fGetCode(), errno);
    result = -1;
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      ORV_UEV_LOGE("[%s] binding fail : %d", fGetCode(), errno);
      result = -1;
    }
  }
  if (result == 1) {
    m_nSocket = fd;
  } else {
    if (fd >= 0) ::close(fd);
    g_nUDPPortCheck = 0;
  }
  g_nUserEventDataSync.store(0, std::memory_order_release);
  return result;
}
