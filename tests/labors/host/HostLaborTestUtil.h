// Helpers of the host labor tests: a host root laid out from a fixture case, the process-wide
// settings reset around each test, and the "oid type value" lines a labor answers through
// fCheckOID, rendered as a manager would read them.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Clock.h"
#include "labors/host/CHostLabor.h"
#include "labors/host/HostLaborSettings.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "unit/CLaborAbstract.h"
#include "unit/UnitFlags.h"

inline std::string CaseFile(const std::string& name, const std::string& file) {
  return std::string(ORV_SOURCE_DIR) + "/tests/fixtures/host/" + name + "/" + file;
}

// A host root in a temporary directory, filled from a fixture case: root()/proc/<file>.
class CaseRoot {
 public:
  // Copies the case's cpuinfo, loadavg and vmstat, and its stat-t0 as proc/stat.
  explicit CaseRoot(const std::string& name) : m_name(name) {
    for (const char* f : {"cpuinfo", "loadavg", "vmstat"}) Put(f, ReadFile(CaseFile(name, f)));
    Stat("stat-t0");
  }
  const std::string& root() const { return m_dir.path(); }
  // Replaces proc/<file> whole (by rename, so a reading thread sees the old or the new text).
  void Put(const std::string& file, const std::string& text) const {
    const std::string tmp = m_dir.write("proc/." + file + ".new", text);
    std::rename(tmp.c_str(), m_dir.file("proc/" + file).c_str());
  }
  void Stat(const std::string& sample) const { Put("stat", ReadFile(CaseFile(m_name, sample))); }
  const TempDir& dir() const { return m_dir; }

 private:
  std::string m_name;
  TempDir m_dir;
};

// A clock the test drives, installed for its lifetime. Time stands until the test moves it or,
// with moveOnSleep, until a sleep moves it by its length; every sleep also yields a millisecond
// of real time, so labor threads that nap do not spin. onSleep, set before any thread runs,
// sees each sleep's length first (a test swaps files there).
class DrivenClock : public CClockSource {
 public:
  explicit DrivenClock(bool moveOnSleep, long long startSec = 1700000000)
      : m_bMove(moveOnSleep), m_us(startSec * 1000000LL) {
    fgClockSet(this);
  }
  ~DrivenClock() override { fgClockSet(nullptr); }
  DrivenClock(const DrivenClock&) = delete;
  DrivenClock& operator=(const DrivenClock&) = delete;
  void now(struct timeval* tv) override {
    const long long us = m_us.load();
    tv->tv_sec = static_cast<time_t>(us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
  }
  void sleepUs(long us) override {
    if (onSleep) onSleep(us);
    if (m_bMove && us > 0) m_us += us;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void advance(double seconds) { m_us += static_cast<long long>(seconds * 1e6); }
  long long nowSec() const { return m_us.load() / 1000000; }

  std::function<void(long)> onSleep;

 private:
  bool m_bMove;
  std::atomic<long long> m_us;
};

// A host root in a temporary directory holding a copy of a fixture case's proc tree:
// root()/proc/..., files replaced whole with Put or taken from the case's other files.
class ProcRoot {
 public:
  explicit ProcRoot(const std::string& name) : m_name(name) {
    std::filesystem::copy(std::string(ORV_SOURCE_DIR) + "/tests/fixtures/host/" + name + "/proc", m_dir.file("proc"),
                          std::filesystem::copy_options::recursive);
  }
  const std::string& root() const { return m_dir.path(); }
  // Replaces proc/<file> whole (by rename, so a reading thread sees the old or the new text).
  void Put(const std::string& file, const std::string& text) const {
    const std::string tmp = m_dir.write("proc/." + file + ".new", text);
    std::rename(tmp.c_str(), m_dir.file("proc/" + file).c_str());
  }
  // proc/<file> becomes the case's file sample (such as "vmstat-t1").
  void Take(const std::string& sample, const std::string& file) const { Put(file, ReadFile(CaseFile(m_name, sample))); }
  void Remove(const std::string& file) const { std::remove(m_dir.file("proc/" + file).c_str()); }
  std::string Text(const std::string& file) const { return ReadFile(m_dir.file("proc/" + file)); }

 private:
  std::string m_name;
  TempDir m_dir;
};

// The process-wide values the labors read, at their defaults for the test's lifetime.
class SettingsReset {
 public:
  explicit SettingsReset(int strType = 0, int rul6 = 0) { Reset(strType, rul6); }
  ~SettingsReset() { Reset(0, 0); }

 private:
  static void Reset(int strType, int rul6) {
    g_nCpuStrType = strType;
    g_nRUL6CPURealTimeFlag = rul6;
    g_nCpuUsedInWIO = 1;
    g_nPushQueueMaxCnt = 100;
    g_nDataBufferConfig = 0;
    g_nDataBufferMode = 0;
    g_pfnBufFileWrite = nullptr;
    g_pfnNBufFileWrite = nullptr;
    g_pfnCmdSave = nullptr;
    g_ptrAgentKey = nullptr;
    g_strTAVGatherDir[0] = '\0';
    g_nRealFlag = 0;
    g_nRUL6CPURealGather = 0;
    g_nPushOnFlag = 1;
    g_nProjectName = 0;
    g_nChronycExeMode = 1;
    g_nHostNameConfigFlag = 0;
    g_nUptimeGatherFlag = 0;
  }
};

// Separators 0x03 0x1F x as "<x>", other control bytes as "\xNN".
inline std::string Visible(const char* text, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x03 && i + 2 < length && text[i + 1] == 0x1f) {
      out += '<';
      out += text[i + 2];
      out += '>';
      i += 2;
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// One "oid type value" line as the event unit would answer the identifier: "null" for -1,
// an empty string for 0 and for records with gather flag 0 or 2.
inline std::string Line(CLaborAbstract& labor, const std::string& oid) {
  CVBList::Guard holdMain(*labor.fGetVBList());
  ST_VB_LNKLST_* rec = nullptr;
  const int result = labor.fCheckOID(const_cast<char*>(oid.c_str()), &rec);
  if (result == -1) return oid + " null";
  if (result == 0 || rec == nullptr || rec->m_nGtrFlag == 0 || rec->m_nGtrFlag == 2) return oid + " str \"\"";
  const char* v = rec->m_nLength >= 128 ? static_cast<const char*>(rec->m_pvdValue) : rec->m_strValue;
  char buf[64];
  switch (rec->m_chValueType) {
    case D_VB_REAL: {
      float f;
      std::memcpy(&f, v, sizeof(f));
      std::snprintf(buf, sizeof(buf), "float %.2f", static_cast<double>(f));
      return oid + " " + buf;
    }
    case D_VB_UNSIGNED32: {
      unsigned int u;
      std::memcpy(&u, v, sizeof(u));
      return oid + " u32 " + std::to_string(u);
    }
    case D_VB_NLONG64: {
      unsigned long long u;
      std::memcpy(&u, v, sizeof(u));
      return oid + " u64 " + std::to_string(u);
    }
    case D_VB_BOOLEAN: return oid + " bool " + std::to_string(static_cast<int>(v[0]));
    case D_VB_OCTETSTRING: return oid + " str \"" + Visible(v, rec->m_nLength) + "\"";
    default: return oid + " type" + std::to_string(static_cast<int>(rec->m_chValueType));
  }
}

// The lines for the identifiers in the first column of expected, one per line.
inline std::string LinesLike(CLaborAbstract& labor, const std::string& expected) {
  std::istringstream in(expected);
  std::string line;
  std::string out;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    out += Line(labor, line.substr(0, line.find(' '))) + "\n";
  }
  return out;
}

// Every record of a table as "oid type value" lines, in table order.
inline std::string AllLines(CLaborAbstract& labor) {
  std::string out;
  std::vector<std::string> oids;
  {
    CVBList::Guard hold(*labor.fGetVBList());
    labor.fGetVBList()->fMoveFirst();
    while (ST_VB_LNKLST_* rec = labor.fGetVBList()->fMoveNext()) oids.push_back(rec->m_strOID);
  }
  for (const std::string& oid : oids) out += Line(labor, oid) + "\n";
  return out;
}

// Polls cond every millisecond until it holds or seconds pass; returns its last value.
inline bool WaitFor(const std::function<bool()>& cond, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Expects the labor's lines for the identifiers of expected to be expected.
#define ExpectLines(labor, expected)                         \
  do {                                                       \
    const std::string lines_ = (expected);                   \
    EXPECT_EQ(LinesLike((labor), lines_), lines_);           \
  } while (0)

// Calls the labor's performance gather until the line reads as given (a finished cycle of its
// thread has been copied); false when that takes more than 10 seconds.
inline bool CopyUntil(CLaborAbstract& labor, const std::string& line) {
  return WaitFor(
      [&] {
        labor.fTAVGatherStart(nullptr);
        return Line(labor, line.substr(0, line.find(' '))) == line;
      },
      10);
}

// One identifier and the answer fCheckOID is to give for it.
struct OidCase {
  const char* oid;
  int result;
};

// Expects fCheckOID's answer for each identifier, with a record exactly when it answers 1.
inline void ExpectCheckOid(CLaborAbstract& labor, std::initializer_list<OidCase> cases) {
  for (const OidCase& c : cases) {
    ST_VB_LNKLST_* rec = reinterpret_cast<ST_VB_LNKLST_*>(&labor);
    CVBList::Guard hold(*labor.fGetVBList());
    EXPECT_EQ(labor.fCheckOID(const_cast<char*>(c.oid), &rec), c.result) << c.oid;
    EXPECT_EQ(rec != nullptr, c.result == 1) << c.oid;
  }
}

// Data-buffer records as "tag oid value" (value through Visible): RecordBuf is the recording
// writer a test installs; TakeRecords hands over what was written so far and starts afresh.
inline std::mutex g_recordLock;
inline std::vector<std::string> g_records;
inline int RecordBuf(const char* tag, const char* oid, const char* value) {
  std::lock_guard<std::mutex> hold(g_recordLock);
  g_records.push_back(std::string(tag) + " " + oid + " " + Visible(value, static_cast<int>(std::strlen(value))));
  return 1;
}
inline std::vector<std::string> TakeRecords() {
  std::lock_guard<std::mutex> hold(g_recordLock);
  std::vector<std::string> out;
  out.swap(g_records);
  return out;
}

// A clock whose time moves only when the test moves it, while sleeps really pass (1 ms at
// most): a labor's threads nap without spinning and see exactly the time the test set.
class SteppedClock : public ManualClock {
 public:
  using ManualClock::ManualClock;
  void sleepUs(long us) override { std::this_thread::sleep_for(std::chrono::microseconds(us < 1000 ? us : 1000)); }
};

// Installs a SteppedClock for the scope of a test (before the labor starts its threads, and
// outliving them).
class ScopedSteppedClock {
 public:
  explicit ScopedSteppedClock(long long startSec = 1700000000) : clock(startSec) { fgClockSet(&clock); }
  ~ScopedSteppedClock() { fgClockSet(nullptr); }
  SteppedClock clock;
};

// The first of pieces that text does not hold after the one before it ("" when text holds them
// all in that order).
inline std::string FirstOutOfOrder(const std::string& text, std::initializer_list<const char*> pieces) {
  size_t at = 0;
  for (const char* piece : pieces) {
    at = text.find(piece, at);
    if (at == std::string::npos) return piece;
    at += std::strlen(piece);
  }
  return "";
}

// Command-scheduler hand-offs as "key command" lines: RunJob, installed as g_pfnCmdSave,
// records each job and runs its command at once (in the background when the command asks).
inline std::mutex g_jobsLock;
inline std::vector<std::string> g_jobs;
inline int RunJob(const char* key, const char* command) {
  {
    std::lock_guard<std::mutex> hold(g_jobsLock);
    g_jobs.push_back(std::string(key) + " " + command);
  }
  return std::system(command) == -1 ? -1 : 1;
}

// For ms milliseconds on the main thread: copies each finished cycle of gather (then runs
// bump with the copy's number) and asks for other between copies, while the labor's threads
// run. Each copy but the first must show oid's line starting with prefix. Returns the copies.
inline int CopyBesideRequests(CLaborAbstract& labor, const CGatherHandOver& gather, const std::string& oid,
                              const std::string& prefix, const std::string& other,
                              const std::function<void(int)>& bump, int ms) {
  int copies = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (gather.fState() == CGatherHandOver::READY) {
      labor.fTAVGatherStart(nullptr);
      ++copies;
      bump(copies);
      // The first copy after the interval was set keeps the (empty) previous text.
      const std::string line = Line(labor, oid);
      if (copies > 1) {
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
      }
    }
    Line(labor, other);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return copies;
}

// Frees every item still queued.
inline void DrainQueue(Queue<MessageQData*>& queue) {
  while (queue.getCount() > 0) {
    MessageQData* item = queue.pop();
    delete[] item->m_pstrCollectData;
    delete item;
  }
}
