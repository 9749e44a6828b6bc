// The column logger beside awk and grep on a generated CSV log appended in batches (with a
// copytruncate rotation by logrotate in between), and the program run as a process: its
// alive file, a result file after an append, and the refusals at start.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SieveTree.h"
#include "common/Poll.h"

namespace {

using sievetest::Entry;
using sievetest::F;
using sievetest::Rec;

const std::string kProgram = ORV_SIEVELOG_PROGRAM;

// The first line of a command's output read as a number; -1 when it can't be run.
long CommandCount(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char line[64] = "";
  const bool got = std::fgets(line, sizeof(line), p) != nullptr;
  const int status = ::pclose(p);
  if (!got || status == -1) return -1;
  return std::strtol(line, nullptr, 10);
}

// Lines of a CSV access log: time, method, path, a number below 10000 (column 4), status.
// "POST" also turns up inside some paths.
class CsvLog {
 public:
  std::string Batch(int lines) {
    static const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE", "POST"};
    std::string out;
    for (int i = 0; i < lines; ++i, ++m_nLine) {
      const char* method = kMethods[m_clRandom() % 5];
      const unsigned item = m_clRandom() % 1000;
      const char* dir = (m_clRandom() % 10 == 0) ? "/POSTbox/" : "/item/";
      char line[160];
      std::snprintf(line, sizeof(line), "2024-01-01 00:%02d:%02d,%s,%s%u,%u,%u\n", (m_nLine / 60) % 60, m_nLine % 60,
                    method, dir, item, static_cast<unsigned>(m_clRandom() % 10000), static_cast<unsigned>(200 + (m_clRandom() % 4) * 100));
      out += line;
    }
    return out;
  }

 private:
  std::mt19937 m_clRandom{47};
  int m_nLine = 0;
};

// Result lines of kind 1 and kind 2 in a pass's lines.
struct Kinds {
  long number = 0;
  long text = 0;
};
Kinds CountKinds(const std::vector<std::string>& lines) {
  Kinds k;
  for (const std::string& l : lines) {
    if (l.compare(0, 4, "1|1\x03") == 0) ++k.number;
    if (l.compare(0, 4, "1|2\x03") == 0) ++k.text;
  }
  return k;
}

TEST(SievelogRun, CountsMatchAwkAndGrepAcrossACopytruncateRotation) {
  sievetest::Tree tree;
  Entry e;
  e.name = tree.app();
  e.type = 2;
  e.pattern = "POST";
  e.num = Rec({"4", "1", "4900", "1", "", ""});
  e.chr = Rec({"5", "2", "none", "2"});  // every line let through hits
  auto s = tree.Load({e});
  ASSERT_NE(s, nullptr);

  const std::string awk = "awk -F, '/POST/ && $4>4900' '" + tree.app() + "' | wc -l";
  const std::string grep = "grep -c -F POST '" + tree.app() + "'";
  CsvLog csv;
  auto batches = [&](int n) {
    Kinds total;
    for (int b = 0; b < n; ++b) {
      sievetest::Tree::Append(tree.app(), csv.Batch(45));
      const Kinds k = CountKinds(tree.Pass(s.get()));
      EXPECT_LT(k.number + k.text, 100) << "batch " << b;
      total.number += k.number;
      total.text += k.text;
    }
    return total;
  };

  const Kinds before = batches(12);
  EXPECT_GT(before.number, 0);
  EXPECT_EQ(before.number, CommandCount(awk));
  EXPECT_EQ(before.text, CommandCount(grep));

  const std::string conf = tree.tmp.write("rotate.conf", "\"" + tree.app() + "\" {\n  copytruncate\n  rotate 1\n}\n");
  const std::string rotate = "logrotate -f -s '" + tree.tmp.file("rotate.state") + "' '" + conf + "' 2>&1";
  ASSERT_EQ(::system(rotate.c_str()), 0) << rotate;
  struct stat st;
  ASSERT_EQ(::stat(tree.app().c_str(), &st), 0);
  ASSERT_EQ(st.st_size, 0);
  EXPECT_EQ(before.number, CommandCount("awk -F, '/POST/ && $4>4900' '" + tree.app() + ".1' | wc -l"));

  // The first batch after the rotation is shorter than the offset reached before it.
  const Kinds after = batches(8);
  EXPECT_EQ(after.number, CommandCount(awk));
  EXPECT_EQ(after.text, CommandCount(grep));
}

// The installed layout: the logger folder of the monitoring agent's bin.
struct ProcessTree {
  sievetest::Tree tree;
  std::string dir = tree.tmp.path() + "/TAVAgent/bin/shell/SERVICE_LOG/logger/";
  ProcessTree() {
    for (const char* sub : {"TAVAgent", "TAVAgent/bin", "TAVAgent/bin/shell", "TAVAgent/bin/shell/SERVICE_LOG",
                            "TAVAgent/bin/shell/SERVICE_LOG/logger", "TAVAgent/bin/shell/SERVICE_LOG/logger/log",
                            "TAVAgent/bin/shell/SERVICE_LOG/logger/result"}) {
      ::mkdir(tree.tmp.file(sub).c_str(), 0755);
    }
  }
  void Conf(const std::string& header, const std::string& entry) const {
    tree.tmp.write("TAVAgent/bin/shell/SERVICE_LOG/logger/servicelog.conf", header + entry);
  }
};

const char kHeaderTail[] = "LINE_WAIT_CNT=5000000\nPRINT=OFF\n";

TEST(SievelogRun, ProcessKeepsItsAliveFileAndLeavesResultFiles) {
  ProcessTree p;
  const std::string app = p.tree.tmp.write("app.log", "old,99\n");
  p.Conf("LOG_MODE=ERROR\nLOG_PATH=" + p.dir + "log/\nLOG_VALIDDAY=2\nOUTPUT_PATH=" + p.dir + "result/\n" +
             kHeaderTail,
         "LOG01_NAME=" + app + "\nLOG01_TYPE=0\nLOG01_CHECK_TYPE=1\nLOG01_PATTERN=NULL\nLOG01_DELIMITOR=," + F +
             "NULL\nLOG01_NUMBER_PATTERN=" + Rec({"2", "3", "90", "1", "", ""}) +
             "\nLOG01_CHAR_PATTERN=NULL\nLOG01_DATE_PATTERN=NULL\nLOG01_SECLOG_LEVEL_CNT=NULL\n");
  const pid_t pid = tooltest::Start({kProgram, "servicelog.conf"}, p.dir, p.tree.tmp.file("err"));
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{pid};

  const std::string alive = p.dir + "LoggerAlive";
  struct stat first {};
  ASSERT_TRUE(WaitUntil([&] { return ::stat(alive.c_str(), &first) == 0; }, 30));
  EXPECT_EQ(first.st_mode & 07777, 0444u);
  EXPECT_EQ(first.st_size, 0);

  // The first pass came before the alive file: the old line stays untested.
  sievetest::Tree::Append(app, "new,95\n");
  std::string out;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const std::string& name : tooltest::Names(p.dir + "result/")) {
          if (name.compare(0, 4, "out_") == 0) out = ReadFile(p.dir + "result/" + name);
        }
        return !out.empty();
      },
      15));
  EXPECT_EQ(out, sievetest::Hit(1, 1, 3, 2, "Value[95] > 90", "new,95"));

  struct stat later {};
  EXPECT_TRUE(WaitUntil(
      [&] {
        return ::stat(alive.c_str(), &later) == 0 &&
               (later.st_mtim.tv_sec > first.st_mtim.tv_sec ||
                (later.st_mtim.tv_sec == first.st_mtim.tv_sec && later.st_mtim.tv_nsec > first.st_mtim.tv_nsec));
      },
      30));
  EXPECT_EQ(later.st_mode & 07777, 0444u);
}

TEST(SievelogRun, StartRefusalsSayWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the program
    std::string conf;               // servicelog.conf, none when empty
    int code;
    std::string err;
  };
  const std::string logPath = "LOG_PATH=./log/\n";
  const std::vector<Case> cases = {
      {"no argument", {}, "", 1, "usage: sievelog <servicelog.conf>\n"},
      {"a configuration that can't be read", {"missing.conf"}, "", 0, ""},
      {"no LOG_PATH", {"servicelog.conf"}, "LOG_VALIDDAY=2\nLOG_MODE=ERROR\nOUTPUT_PATH=./result/\n", 0, ""},
      {"no LOG_VALIDDAY", {"servicelog.conf"}, logPath + "LOG_MODE=ERROR\nOUTPUT_PATH=./result/\n", 0,
       "LOG_VALIDDAY is NULL\n"},
      {"no LOG_MODE", {"servicelog.conf"}, logPath + "LOG_VALIDDAY=2\nOUTPUT_PATH=./result/\n", 0,
       "LOG_MODE is NULL\n"},
      {"no OUTPUT_PATH", {"servicelog.conf"}, logPath + "LOG_VALIDDAY=2\nLOG_MODE=NOLOG\n" + kHeaderTail, 0,
       "OUTPUT_PATH is NULL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessTree p;
    if (!c.conf.empty()) p.Conf(c.conf, "");
    std::vector<std::string> args = {kProgram};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string err;
    EXPECT_EQ(tooltest::Run(args, p.dir, p.tree.tmp, &err), c.code);
    EXPECT_EQ(err, c.err);
    EXPECT_FALSE(tooltest::Exists(p.dir + "LoggerAlive"));
  }
}

}  // namespace
