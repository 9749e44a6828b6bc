// Helpers of the column logger's tests: configuration values with the SEP bytes, a temporary
// logger folder with its servicelog.conf, the logger loaded in process on a manual clock, and
// passes whose result files are collected the way the column-log service collects them.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/CVellLog.h"
#include "common/ProcessFlags.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "tools/sievelog/CSievelog.h"
#include "ToolTest.h"

namespace sievetest {

const std::string F = "\x03\x1f~";  // field separator SEP~
const std::string R = "\x03\x1f|";  // record separator SEP|

// Texts joined by a separator.
inline std::string Join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : sep) + parts[i];
  return out;
}
// One record of fields, and records of several.
inline std::string Rec(const std::vector<std::string>& fields) { return Join(fields, F); }
inline std::string Recs(const std::vector<std::string>& records) { return Join(records, R); }

// The ten keys of one log entry.
struct Entry {
  int nn = 1;
  std::string name;                 // a path under the tree when empty: <tree>/app.log
  int type = 2;                     // read from the start, then only new lines
  int check = 1;                    // the file named by the pattern
  std::string levelCnt = "NULL";
  std::string delim = "," + F + "NULL";
  std::string num = "NULL";
  std::string chr = "NULL";
  std::string date = "NULL";
  std::string pattern = "NULL";
};

// A column-hit result line and a count line, built from their parts.
inline std::string Hit(int entry, int kind, int level, int column, const std::string& description,
                       const std::string& line) {
  return std::to_string(entry) + "|" + std::to_string(kind) + R + std::to_string(level) + R + "COLUMN[" +
         std::to_string(column) + "] " + description + ", ORIGINAL_MSG:" + line + "\n";
}
inline std::string Count(int entry, int level, const std::string& date, int count, int threshold) {
  return std::to_string(entry) + "|4" + R + std::to_string(level) + R + date + " log count[" +
         std::to_string(count) + "] >= [" + std::to_string(threshold) + "]\n";
}

// <tmp>/logger with result/ and log/, on a manual clock. Owns the process logger that a load
// creates.
class Tree {
 public:
  Tree() {
    ::mkdir(logger().c_str(), 0755);
    ::mkdir(result().c_str(), 0755);
    ::mkdir(logDir().c_str(), 0755);
  }
  ~Tree() {
    delete g_pclVellLog;
    g_pclVellLog = nullptr;
    g_nPrint = 0;
  }

  std::string logger() const { return tmp.path() + "/logger/"; }
  std::string result() const { return logger() + "result/"; }
  std::string logDir() const { return logger() + "log/"; }
  std::string app() const { return tmp.path() + "/app.log"; }
  std::string conf() const { return logger() + "servicelog.conf"; }

  // servicelog.conf with the header keys and the entries; header lines come first, so their
  // keys win over the defaults.
  void WriteConf(const std::vector<Entry>& entries, const std::string& header = "") const {
    std::string text = header + "LOG_MODE=ERROR\nLOG_PATH=" + logDir() + "\nLOG_VALIDDAY=2\nOUTPUT_PATH=" +
                       result() + "\nLINE_WAIT_CNT=5000000\nPRINT=OFF\n";
    for (const Entry& e : entries) {
      char key[16];
      std::snprintf(key, sizeof(key), "LOG%02d_", e.nn);
      const std::string k = key;
      text += k + "NAME=" + (e.name.empty() ? app() : e.name) + "\n";
      text += k + "TYPE=" + std::to_string(e.type) + "\n";
      text += k + "CHECK_TYPE=" + std::to_string(e.check) + "\n";
      text += k + "PATTERN=" + e.pattern + "\n";
      text += k + "DELIMITOR=" + e.delim + "\n";
      text += k + "NUMBER_PATTERN=" + e.num + "\n";
      text += k + "CHAR_PATTERN=" + e.chr + "\n";
      text += k + "DATE_PATTERN=" + e.date + "\n";
      text += k + "SECLOG_LEVEL_CNT=" + e.levelCnt + "\n";
    }
    std::ofstream(conf(), std::ios::binary | std::ios::trunc) << text;
  }

  // Loads the logger as the program does at start; null (with a failure) when it would end.
  std::unique_ptr<CSievelog> Load(const std::vector<Entry>& entries, const std::string& header = "") const {
    WriteConf(entries, header);
    auto s = std::make_unique<CSievelog>();
    EXPECT_EQ(s->fSetConfManager(conf().c_str()), 1);
    if (fMakeVellLog(s->fGetConfManager()) != 1 || s->fLoadConfInfo() != 1) {
      ADD_FAILURE() << "the logger would not start";
      return nullptr;
    }
    return s;
  }

  // One pass a second after the last; the lines of the "out_" files it left, which are then
  // removed. No "ing_" file may stay behind.
  std::vector<std::string> Pass(CSievelog* s) {
    clock.clock.advance(1);
    struct timeval before, after;
    clock.clock.now(&before);
    s->fLogGather();
    clock.clock.now(&after);
    pausedUs = (after.tv_sec - before.tv_sec) * 1000000LL + (after.tv_usec - before.tv_usec);
    std::vector<std::string> lines;
    for (const std::string& name : tooltest::Names(result())) {
      EXPECT_NE(name.compare(0, 4, "ing_"), 0) << name;
      if (name.compare(0, 4, "out_") != 0) continue;
      const std::string text = ReadFile(result() + name);
      size_t at = 0;
      while (at < text.size()) {
        size_t nl = text.find('\n', at);
        nl = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(at, nl - at));
        at = nl;
      }
      ::unlink((result() + name).c_str());
    }
    return lines;
  }

  // Everything the logger logged so far.
  std::string Log() const {
    std::string all;
    for (const std::string& name : tooltest::Names(logDir())) all += ReadFile(logDir() + name);
    return all;
  }

  static void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
  }

  TempDir tmp;
  ScopedManualClock clock{1700000000};
  long long pausedUs = 0;  // what the last pass slept on the clock
};

}  // namespace sievetest
