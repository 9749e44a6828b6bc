// Helpers of the process labor tests: a host root of captured processes, a labor on it with a
// stepped clock, the raw value of an item, and a table value split into rows by process id.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HostLaborTestUtil.h"
#include "labors/host/CProcessLabor.h"
#include "metrics/MetricTestUtil.h"
#include "support/TableRows.h"

// A host root of fixture processes: the host files and the two processes of the reused-id
// case at its first sample, the kernel thread, the zombie and the 199-byte command line.
class ProcessRoot {
 public:
  ProcessRoot() {
    Host("proc-reused-t0");
    Proc("proc-reused-t0", "18459");
    Proc("proc-reused-t0", "18515");
    Proc("proc-kthread", "2");
    Proc("proc-zombie", "18462");
    Proc("proc-long-cmdline", "18465");
  }
  const std::string& path() const { return m_dir.path(); }
  // The host files (uptime, meminfo, stat) of a case.
  void Host(const std::string& name) const {
    for (const char* f : {"uptime", "meminfo", "stat"}) {
      const std::string rel = std::string("proc/") + f;
      m_dir.write(rel, ReadFile(CaseFile(name, rel)));
    }
  }
  // One process of a case, its stat, statm, io and cmdline.
  void Proc(const std::string& name, const std::string& pid) const {
    for (const char* f : {"stat", "statm", "io", "cmdline"}) {
      const std::string rel = "proc/" + pid + "/" + f;
      m_dir.write(rel, ReadFile(CaseFile(name, rel)));
    }
  }
  // The process has ended.
  void Remove(const std::string& pid) const {
    for (const char* f : {"stat", "statm", "io", "cmdline"}) std::remove(m_dir.file("proc/" + pid + "/" + f).c_str());
    rmdir(m_dir.file("proc/" + pid).c_str());
  }
  const TempDir& dir() const { return m_dir; }

 private:
  TempDir m_dir;
};

// A process labor on a fixture root, in a run-time tree whose aproc/shell holds its marker
// files, with the time standing until the test moves it. The labor goes before the clock.
struct ProcLabor {
  SettingsReset settings;
  ScopedSteppedClock clock;
  RunTree tree;
  ScopedChdir cwd{tree.bin()};
  ProcessRoot root;
  Queue<MessageQData*> queue;
  std::unique_ptr<CProcessLabor> labor;
  ProcLabor() {
    std::snprintf(g_strTAVGatherDir, sizeof(g_strTAVGatherDir), "%s", tree.aproc("").c_str());
    labor = std::make_unique<CProcessLabor>();
    labor->fSetRoot(root.path().c_str());
    labor->m_pcQueue = &queue;
  }
  ~ProcLabor() {
    labor.reset();  // joins the threads before the queue and the clock go
    DrainQueue(queue);
  }
  // Plays the gather thread: one cycle whose reading is walk().
  template <class Fn>
  bool Cycle(Fn walk) {
    if (!labor->m_clGather.fBeginCycle()) return false;
    walk();
    labor->m_clGather.fEndCycle();
    return true;
  }
};

// The value of an item as the table holds it; "" for a missing record.
inline std::string Value(CLaborAbstract& labor, const std::string& oid) {
  CVBList::Guard hold(*labor.fGetVBList());
  ST_VB_LNKLST_* rec = nullptr;
  if (labor.fCheckOID(const_cast<char*>(oid.c_str()), &rec) != 1 || rec == nullptr) return "";
  const char* v = rec->m_nLength >= 128 ? static_cast<const char*>(rec->m_pvdValue) : rec->m_strValue;
  return std::string(v, static_cast<size_t>(rec->m_nLength));
}

typedef std::vector<std::string> Fields;

// The rows of a table by their PID field (the second).
inline std::map<int, Fields> RowsByPid(const std::string& text) {
  std::map<int, Fields> out;
  const std::vector<Fields> rows = TableRows(text);
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].size() > 1) out[std::atoi(rows[i][1].c_str())] = rows[i];
  }
  return out;
}

// The long command line of the fixture process 18465 as a table shows it: blanks for the NUL
// bytes, the trailing one trimmed.
inline std::string LongArgsOf18465() {
  std::string raw = ReadFile(CaseFile("proc-long-cmdline", "proc/18465/cmdline"));
  for (char& c : raw) c = c == '\0' ? ' ' : c;
  while (!raw.empty() && raw.back() == ' ') raw.pop_back();
  return raw;
}

// The name of the user running the test: the owner of every fixture file it writes.
inline std::string OwnUser() {
  const struct passwd* pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : std::to_string(geteuid());
}
