// CUserEventLabor: the performance round that hands queued events to the managers, the answer
// table, SET of the self-test cycle, and the start-up and periodic self tests through evsend.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Clock.h"
#include "labors/filemon/CUserEventLabor.h"
#include "labors/filemon/FileMonLog.h"
#include "labors/filemon/LaborOidCheck.h"
#include "labors/filemon/UserEventGlobals.h"
#include "labors/logmon/CSelfFilterList.h"
#include "labors/logmon/LogMonSettings.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "unit/UnitFlags.h"

namespace {

// Items that answer 0 without a record, and whose leading parts do too.
const char* const kKnownItems[] = {"4.27.1.0", "4.27.2.0", "4.27.3.0", "4.27.4.0", "4.27.5.0", "4.27.6.0"};
constexpr size_t kCompared = 9;

// The start-up test's own event, as the receiver queues it.
constexpr char kTestID[] = "evsendtest";
constexpr char kTestText[] = "evsend test";

const char* const kRunto = "../../utils/ETC/Runto";


// Runs argv (found on the search path) with no shell, standard input from /dev/null and both
// outputs to /dev/null or, when line is given, to a pipe whose first line (at most 512 bytes)
// goes to *line. Waits for it. 1 when it ran and exited 0, -1 otherwise.
int RunCommand(const char* const* argv, std::string* line) {
  int fds[2] = {-1, -1};
  if (line != nullptr && ::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = line != nullptr ? fds[1] : devnull;
    if (devnull >= 0) ::dup2(devnull, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  if (devnull >= 0) ::close(devnull);
  if (line != nullptr) {
    ::close(fds[1]);
    if (pid > 0) {
      char text[513];
      size_t got = 0;
      while (got < sizeof(text) - 1) {
        const ssize_t n = ::read(fds[0], text + got, sizeof(text) - 1 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
        if (std::memchr(text, '\n', got) != nullptr) break;
      }
      text[got] = '\0';
      if (char* lf = std::strchr(text, '\n')) *lf = '\0';
      line->assign(text);
    }
    ::close(fds[0]);
  }
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : -1;
}

bool IsStartupTestEvent(const _ST_USEREVENT_INFO& rec) {
  if (std::strcmp(rec.m_strEventID, kTestID) != 0 || rec.m_nFaultNo != 0) return false;
  const std::string& text = rec.m_strEventMsg;
  const size_t word = text.compare(0, 8, "[NORMAL]") == 0 ? 8 : 0;
  return text.compare(word, std::string::npos, kTestText) == 0;
}

}  // namespace

int CUserEventLabor::fRunStartupTest() {
  char port[16];
  std::snprintf(port, sizeof(port), "%d", m_nUDPPort);
  const char* const argv[] = {"evsend", "-port", port, kTestID, "0", kTestText, nullptr};
  return RunCommand(argv, nullptr);
}

void CUserEventLabor::fAppendEvent(const _ST_USEREVENT_INFO& rec, CQapData* event) {
  char level[16];
  std::snprintf(level, sizeof(level), "%d", rec.m_nFaultNo);
  std::string text = rec.m_strEventMsg;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  event->set_vb("4.27.1.0", D_VB_OCTETSTRING, rec.m_strEventID);
  event->set_vb("4.27.2.0", D_VB_UNSIGNED32, level);
  event->set_vb("4.27.3.0", D_VB_OCTETSTRING, text.c_str());
  if (rec.m_nHasPhoneList != 0) event->set_vb("4.27.4.0", D_VB_OCTETSTRING, rec.m_strPhoneList.c_str());
  if (rec.m_nHasNodeID != 0) event->set_vb("4.27.5.0", D_VB_OCTETSTRING, rec.m_strNodeID.c_str());
}

void CUserEventLabor::fRebuildTable(const _ST_USEREVENT_INFO& last) {
  m_pclVBList->fFreeAll();
  int cycle = m_nSendCycleTime.load();
  fAddVBList(const_cast<char*>("4.27.6.0"), D_VB_INTEGER, 4, &cycle, 1);
  const unsigned int level = static_cast<unsigned int>(last.m_nFaultNo);
  fAddVBList(const_cast<char*>("4.27.1.0"), D_VB_OCTETSTRING, static_cast<int>(std::strlen(last.m_strEventID)),
             const_cast<char*>(last.m_strEventID), 3);
  fAddVBList(const_cast<char*>("4.27.2.0"), D_VB_UNSIGNED32, 4, const_cast<unsigned int*>(&level), 3);
  fAddVBList(const_cast<char*>("4.27.3.0"), D_VB_OCTETSTRING, static_cast<int>(last.m_strEventMsg.size()),
             const_cast<char*>(last.m_strEventMsg.c_str()), 3);
  const auto optional = [this](const char* oid, int has, const std::string& value) {
    fAddVBList(const_cast<char*>(oid), D_VB_OCTETSTRING, has != 0 ? static_cast<int>(value.size()) : 0,
               const_cast<char*>(has != 0 ? value.c_str() : ""), has != 0 ? 3 : 2);
  };
  optional("4.27.4.0", last.m_nHasPhoneList, last.m_strPhoneList);
  optional("4.27.5.0", last.m_nHasNodeID, last.m_strNodeID);
  m_pclVBList->fQSort();
}

int CUserEventLabor::fTAVGatherStart(CQapData* event) {
  if (g_nUserEventThStatus.load() != 1) fUserEventMonitoringThStart();
  if (g_nFilteringFlag == 1) m_pclSelfFilterList->fDelFilterDue(fgClockNow(), &m_nFilterTime);
  if (m_lRctGtrTimeTav != 0 && fCheckMinimumTime() != 1 && g_nRealFlag != 1) return 1;

  if (fGetSocket() <= 0) {
    ORV_UEV_LOGE("%d udp port listen fail.", m_nUDPPort);
    fSetUDPPort(m_nUDPPort);
  }
  if (g_nEvsendFirstFlag.load() == 0 && fGetSocket() > 0) {
    fRunStartupTest();
    g_nEvsendFirstFlag = 1;
    fgUSleep(500000);
  }

  std::deque<_ST_USEREVENT_INFO> records;
  if (m_clEventList.fTakeAll(&records) > 0) {
    const long now = static_cast<long>(fgClockNow());
    for (const _ST_USEREVENT_INFO& rec : records) {
      if (g_nEvsendFirstFlag.load() == 1 && IsStartupTestEvent(rec)) {
        g_nEvsendFirstFlag = 2;
        continue;
      }
      if (g_nFilteringFlag == 1 && m_pclSelfFilterList->fAddFilter(now, rec.m_strEventMsg.c_str()) < 0) continue;
      if (event != nullptr) fAppendEvent(rec, event);
    }
    fRebuildTable(records.back());
  }
  m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
  return 1;
}

int CUserEventLabor::fINVGatherStart(CQapData*) {
  if (m_nFirstFlag != 0) return 1;
  m_nFirstFlag = 1;
  m_nSelfTestRun = 1;
  try {
    m_thSelfTest = std::thread([this] { fSelfTestLoop(); });
    ORV_UEV_LOGN("pthread_create success-tavsend");
  } catch (...) {
    m_nSelfTestRun = 0;
    ORV_UEV_LOGE("pthread_create failed-tavsend.[%d]", errno);
  }
  return 1;
}

long long fgSelfTestNapUs(long long lastTestSec, int cycle, long long nowUs) {
  if (cycle < 1) return D_USEREVENT_SELFTEST_IDLE_US;
  const long long dueUs = (lastTestSec + cycle + 1) * 1000000LL;
  return dueUs > nowUs ? dueUs - nowUs : 0;
}

void CUserEventLabor::fSelfTestLoop() {
  const char* const argv[] = {kRunto, "30", "evsend", "_CHK-UEM_", "0", "user-defined monitoring test", nullptr};
  long long lastTest = fgClockMonoSec();
  int lastCycle = -1;
  while (m_nSelfTestRun.load() == 1) {
    const unsigned mark = m_clSelfTestNap.fMark();  // a SET from here on ends the sleep below
    const int cycle = m_nSendCycleTime.load();
    if (cycle > 0) {
      if (cycle != lastCycle) {
        lastCycle = cycle;
        RunCommand(argv, nullptr);
      }
      const long long now = fgClockMonoSec();
      if (now - lastTest > cycle || now < lastTest) {
        lastTest = now;
        std::string line;
        RunCommand(argv, &line);
        ORV_UEV_LOGN("user event test send [%s]", line.c_str());
        fgUSleep(1000000);
      }
    }
    // A stop or a SET of the cycle ends the sleep at once.
    const long long napUs = fgSelfTestNapUs(lastTest, cycle, fgClockMonoUs());
    if (napUs > 0 && m_clSelfTestNap.fNap(static_cast<long>(napUs), mark) == -1) break;
  }
}

int CUserEventLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fgCheckLaborOID(m_pclVBList, oid, rec, kKnownItems, sizeof(kKnownItems) / sizeof(kKnownItems[0]), kCompared);
}

int CUserEventLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (request != nullptr && request->getPduType() == D_PDU_RESPONSE) return -1;
  if (request == nullptr || count == nullptr || reply == nullptr) {
    ORV_UEV_LOGE("SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)",
                 static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  ORV_UEV_LOGN("SET event received ");
  char oid[128] = {};
  char value[256] = {};
  const char type = request->get_vb(pos, oid, sizeof(oid), value, sizeof(value));
  *count = 1;
  int result = 0;
  if (std::strcmp(oid, "4.27.6.0") != 0) {
    m_nSendCycleTime = -1;
  } else if (type == D_VB_INTEGER) {
    reply->set_vb(oid, D_VB_INTEGER, value);
    ORV_UEV_LOGN("SET time [%s]", value);
    m_nSendCycleTime = std::atoi(value);
    result = 1;
  } else if (type == D_VB_NULL) {
    reply->set_vb(oid, D_VB_NULL, "");
    ORV_UEV_LOGE("SET failed : TYPE NULL [%s]", oid);
    m_nSendCycleTime = -1;
    *count = 0;
  } else {
    reply->set_vb(oid, type, value);
    ORV_UEV_LOGE("SET failed : [%d]", type);
    m_nSendCycleTime = -1;
    *count = 0;
  }
  m_clSelfTestNap.fWake();  // the self-test thread sleeps until its next test at the new cycle
  return result;
}
