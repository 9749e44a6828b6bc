// Fuzz target: what a peer sends on an open session, after its key exchange, as the master
// agent reads it: the bytes arrive in pieces (their size from the first input byte) on a
// manager session, a second manager session or a module agent's session (also from the first
// byte), and every piece is followed by a read pass, which completes messages across passes
// and relays them between the sessions; at the end the peers close.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NoPauseClock.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "messaging/CNClientSocket.h"
#include "messaging/CTcpSessionList.h"
#include "unit/CTCPManagerUnit.h"

namespace {

CNoPauseClock g_clNoPause;

// The master's unit with its sessions made by hand: no configuration, no files written.
class FuzzTcpUnit : public CTCPManagerUnit {
 public:
  FuzzTcpUnit() { fSetCode("TMU"); }
  int fDInitUnit(CPropManager*) override {
    m_chCurrentPID = 2;
    fSetCurrentKey("master-key");
    return 1;
  }
  int fDInitAgentInfo(CPropManager*) override { return 1; }
  int fUpdateSessionList() override { return 0; }
  int fReFreshAgentSession() override { return 0; }
  // A connected session on descriptor fd.
  void Add(CTcpSessionList* list, int index, char pid, const char* key, int fd) {
    ST_TCPSESSION_LNKLST_ r{};
    r.m_nIndex = index;
    r.m_chRemoteProcessID = pid;
    r.m_pstrManagerKey = ::strdup(key);
    std::snprintf(r.m_strManagerIP, sizeof r.m_strManagerIP, "127.0.0.1");
    r.m_nConnectType = 2;
    r.m_nConnectFlag = 1;
    r.m_nEventFlag = 1;
    r.m_pclClientSocket = new CNClientSocket();
    r.m_pclClientSocket->fSetSocketFd(fd);
    if (list->fAddNode(&r) != 1) {
      std::free(r.m_pstrManagerKey);
      delete r.m_pclClientSocket;
    }
  }
};

// The master's own event unit: takes what is addressed to the master and answers nothing.
class SinkUnit : public CAbstractUnitIF {
 public:
  SinkUnit() { fSetCode("EVU"); }
  int fInitUnit(CPropManager*) override { return 1; }
  int fSetEvent(CVorMsg*) override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fgClockSet(&g_clNoPause);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  // Sessions: manager 1, manager 2 and module agents 4 and 25; peer[n] is the peer's end.
  int pairs[4][2];
  for (int n = 0; n < 4; ++n) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pairs[n]) != 0) {
      for (int m = 0; m < n; ++m) {
        ::close(pairs[m][0]);
        ::close(pairs[m][1]);
      }
      return 0;
    }
  }
  {
    CPropManager pm;
    FuzzTcpUnit unit;
    SinkUnit evu;
    unit.fInitUnit(&pm);
    unit.fAddUnit("EVU", &evu);
    unit.Add(unit.fGetManagerSession(), 1, 1, "manager-one", pairs[0][0]);
    unit.Add(unit.fGetManagerSession(), 2, 1, "manager-two", pairs[1][0]);
    unit.Add(unit.fGetAgentSession(), 1, 4, "master-key", pairs[2][0]);
    unit.Add(unit.fGetAgentSession(), 2, 25, "master-key", pairs[3][0]);

    const int from = data[0] % 3;
    const size_t piece = 1 + (data[0] >> 2);
    for (size_t at = 1; at < size; at += piece) {
      const size_t n = size - at < piece ? size - at : piece;
      if (::send(pairs[from][1], data + at, n, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) break;
      unit.fRecvAll();
    }
    unit.fRecvAll();
    // The peers read what was relayed to them, then go.
    char sink[4096];
    for (auto& p : pairs) {
      while (::recv(p[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
      ::close(p[1]);
    }
    unit.fRecvAll();
  }
  return 0;
}
