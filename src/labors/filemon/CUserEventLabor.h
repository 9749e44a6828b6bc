// CUserEventLabor: the user-event labor, code "4.27": a receiver thread takes user events from
// local senders over UDP on 127.0.0.1, the performance round hands them to the managers as
// event bindings, and a self-test thread sends a test event through evsend on a set cycle.
#pragma once

#include <atomic>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "common/StopNap.h"
#include "labors/filemon/UserEventDatagram.h"
#include "unit/CLaborAbstract.h"

class CSelfFilterList;

// The event queue between the receiver thread and the gather round. Owns its records; every
// operation takes the queue's lock, held only around the queue itself.
class CUserEventList {
 public:
  static constexpr int kMaxCount = 2000;
  // Appends rec with the next running number (1 to 2000, then 1 again). 1 queued, 0 full.
  int fAddNode(_ST_USEREVENT_INFO&& rec);
  // Moves every queued record, oldest first, into *out (cleared first). Returns how many.
  size_t fTakeAll(std::deque<_ST_USEREVENT_INFO>* out);
  size_t fGetNodeCnt();

 private:
  std::mutex m_mutex;
  std::deque<_ST_USEREVENT_INFO> m_dqRecords;
  int m_nNodeIndex = 0;
};

// While the self-test is off its thread sleeps this long at most: a SET of the cycle wakes it.
constexpr long long D_USEREVENT_SELFTEST_IDLE_US = 3600LL * 1000000;

// Microseconds the self-test thread sleeps at monotonic time nowUs after its last test at
// lastTestSec (monotonic seconds): to the second after cycle seconds have passed, when its next
// test is due (0: due now); D_USEREVENT_SELFTEST_IDLE_US while the test is off (cycle below 1).
long long fgSelfTestNapUs(long long lastTestSec, int cycle, long long nowUs);

// Owns the socket (m_nSocket, 0 while none is open), the queue, the filter and both threads.
// Threads: the main thread runs the contract operations and fSetUDPPort; the receiver thread
// owns m_clReader and m_vBuffer and reads m_nSocket; the self-test thread reads
// m_nSendCycleTime and sleeps in m_clSelfTestNap. The socket is handed between the receiver and a rebind through
// g_nUserEventDataSync (2 while one of them uses it) and m_nRebindWanted.
class CUserEventLabor : public CLaborAbstract {
 public:
  CUserEventLabor();
  ~CUserEventLabor() override;

  // Stores the port and binds the labor's UDP socket (a previous one closed first) to 127.0.0.1
  // at that port, with address reuse, while holding g_nUserEventDataSync at 2. 1 when bound; -1
  // when the port is outside 1 to 65535, when IPv6 sockets are configured (no user events then),
  // or when the socket, an option or the bind fails (g_nUDPPortCheck is set to 0 then). Errors
  // go to the log.
  int fSetUDPPort(int port);
  int fGetSocket() const { return m_nSocket.load(std::memory_order_acquire); }

  // Starts the receiver thread unless it runs: 1 when it runs, -1 when it could not start.
  int fUserEventMonitoringThStart();
  // Stops and joins the receiver thread. 1.
  int fUserEventMonitoringThStop();

  // The performance round: starts the receiver, purges the filter, rebinds a missing socket,
  // runs the start-up test once and moves the queued events into event. 1 (also when skipped).
  int fTAVGatherStart(CQapData* event) override;
  // First call only: starts the self-test thread. 1.
  int fINVGatherStart(CQapData*) override;
  // 1 with *rec when the answer table holds oid; 0 for one of the six items or a leading part
  // of one (at most 9 characters compared); -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // SET of the self-test cycle "4.27.6.0": 1 accepted (INTEGER), 0 refused, -1 for a RESPONSE
  // or missing arguments.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // EVSEND_LEVEL_MESSAGE_FLAG: non-zero sends texts without their level word.
  int m_nLevelMessageFlag = 0;
  int m_nUDPPort = 21004;
  // Self-test cycle in seconds, -1 while the test is off.
  std::atomic<int> m_nSendCycleTime{-1};
  // Queue of received events.
  CUserEventList m_clEventList;

 private:
  void fCloseSocket();
  int fHoldSocket();
  // Ends the receiver's wait (a stop, a rebind, a new socket): one write to m_nWakeFd.
  void fWakeReceiver();
  void fDrainWake();
  void fReceiverLoop();
  void fReceiveOnce(int fd, std::vector<UserEventAnswer>* answers);
  int fRunStartupTest();
  void fSelfTestLoop();
  void fAppendEvent(const _ST_USEREVENT_INFO& rec, CQapData* event);
  void fRebuildTable(const _ST_USEREVENT_INFO& last);

  std::atomic<int> m_nSocket{0};
  std::atomic<int> m_nRebindWanted{0};
  // The receiver's wake-up (an eventfd, -1 when it could not be made: the receiver then looks
  // every 200 ms as it waits).
  const int m_nWakeFd;
  std::thread m_thReceiver;
  std::thread m_thSelfTest;
  std::atomic<int> m_nSelfTestRun{0};
  CStopNap m_clSelfTestNap;  // the self-test thread's sleeps; a stop or a SET of the cycle ends them
  CUserEventReader m_clReader;
  std::vector<char> m_vBuffer;
  CSelfFilterList* m_pclSelfFilterList;
  time_t m_nFilterTime = 0;
  int m_nFirstFlag = 0;
};
