// Helpers of the process reader tests: the process-wide settings for one test, a table text
// split into rows of fields, and generated /proc trees.
#pragma once

#include <pwd.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "MetricTestUtil.h"
#include "metrics/MetricGlobals.h"

// Sets the process reader's settings for one test and restores the defaults after it.
struct ScopedProcFlags {
  ScopedProcFlags(int extend, int named = 0, int sleepCnt = 1000, int psType = 0, int java = 0) {
    g_nProcExtendFlag = extend;
    g_nExecedFileNameFlag = named;
    g_nProcSleepCnt = sleepCnt;
    g_nGetProcessType = psType;
    g_nGetProcessJAVA = java;
  }
  ~ScopedProcFlags() {
    g_nProcExtendFlag = 0;
    g_nExecedFileNameFlag = 0;
    g_nProcSleepCnt = 1000;
    g_nGetProcessType = 0;
    g_nGetProcessJAVA = 0;
  }
};

typedef std::vector<std::string> Fields;

// Splits a table text at the row separator, then each row at the field separator (which ends
// every field). The first entry is whatever precedes the first row: the header.
inline std::vector<Fields> SplitTable(const std::string& text) {
  const std::string row = "\x03\x1f|";
  const std::string field = "\x03\x1f~";
  std::vector<Fields> out;
  size_t pos = 0;
  for (;;) {
    size_t next = text.find(row, pos);
    std::string part = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    Fields f;
    size_t p = 0;
    for (size_t q; (q = part.find(field, p)) != std::string::npos; p = q + field.size()) f.push_back(part.substr(p, q - p));
    if (p < part.size()) f.push_back(part.substr(p));  // text after the last separator
    out.push_back(f);
    if (next == std::string::npos) break;
    pos = next + row.size();
  }
  return out;
}

// The user name of a file's owner, as the reader shows a process's owner.
inline std::string OwnerName(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "";
  struct passwd* pw = getpwuid(st.st_uid);
  return pw != nullptr ? pw->pw_name : std::to_string(st.st_uid);
}

// One process of a generated tree.
struct GenProc {
  int pid;
  std::string name;
  unsigned long long utime, stime;
  unsigned long long rssPages;
  unsigned long long readBytes, writeBytes;
  unsigned long long start = 100;
  std::string cmdline = "";  // NUL-separated; empty: none
};

// Writes a process's stat, statm, io and cmdline under root/proc.
inline void WriteProc(const TempDir& root, const GenProc& p) {
  const std::string dir = "proc/" + std::to_string(p.pid) + "/";
  root.write(dir + "stat", std::to_string(p.pid) + " (" + p.name + ") S 1 " + std::to_string(p.pid) + " " +
                               std::to_string(p.pid) + " 0 -1 4194304 10 0 0 0 " + std::to_string(p.utime) + " " +
                               std::to_string(p.stime) + " 0 0 20 0 1 0 " + std::to_string(p.start) + " 4096000 " +
                               std::to_string(p.rssPages) + " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0\n");
  root.write(dir + "statm", "1000 " + std::to_string(p.rssPages) + " 10 1 0 50 0\n");
  root.write(dir + "io", "rchar: 0\nwchar: 0\nread_bytes: " + std::to_string(p.readBytes) +
                             "\nwrite_bytes: " + std::to_string(p.writeBytes) + "\ncancelled_write_bytes: 0\n");
  root.write(dir + "cmdline", p.cmdline);
}

// The host files of a generated tree: uptime, meminfo (1,000,000 KB) and stat with 8 CPUs.
inline void WriteHost(const TempDir& root, const char* uptime = "1000.50 9000.00\n") {
  root.write("proc/uptime", uptime);
  root.write("proc/meminfo", "MemTotal:        1000000 kB\nMemFree:          500000 kB\n");
  std::string stat = "cpu  8 0 8 8 0 0 0 0 0 0\n";
  for (int i = 0; i < 8; ++i) stat += "cpu" + std::to_string(i) + " 1 0 1 1 0 0 0 0 0 0\n";
  root.write("proc/stat", stat + "intr 1\n");
}
