// The command action labor: the reading of a SET, the refusals, the jobs run under the built
// timed runner and their answers, the time-outs and the kill guard, the busy slots, the result
// reading and the script files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/LoopWake.h"
#include "labors/jobs/CmdJobRun.h"
#include "orvane/CmdActionFixture.h"
#include "orvane/OrvaneGlobals.h"
#include "support/Processes.h"

namespace orvtest {
namespace {

const char kOs = D_VB_OCTETSTRING;
const char kU32 = D_VB_UNSIGNED32;

std::string Vb4(const std::string& oid, char type, const std::string& value) {
  return oid + " " + std::to_string(static_cast<unsigned char>(type)) + " " + value;
}

// True while a process whose command line holds text runs.
bool Running(const std::string& text) {
  bool found = false;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      // A process may end while its cmdline is read: the read fails (libstdc++ throws) and the
      // process no longer runs.
      std::string line;
      try {
        std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline");
        line.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      } catch (const std::exception&) {
        continue;
      }
      for (char& c : line) c = c == '\0' ? ' ' : c;
      if (line.find(text) != std::string::npos && ProcessRunning(std::atoi(e->d_name))) found = true;
    }
    ::closedir(d);
  }
  return found;
}

using CmdActionSetTest = CmdActionTree;
using CmdActionRunTest = CmdActionTree;

TEST_F(CmdActionSetTest, ReadsPlacesCountsAndTypes) {
  const std::string account128(128, 'a');
  struct Case {
    const char* name;
    std::vector<Vb> vbs;
    int places;
    bool accepted;
    long timeOut;
    int askExit;
    int oidCnt;
    bool accountStem;
  };
  const std::vector<Case> cases = {
      {"command only", {{"2.4.1.0", kOs, "echo one"}}, 1, true, 0, 0, 1, false},
      {"all three", {{"2.4.1.0", kOs, "echo two"}, {"2.4.2.0", kU32, "5"}, {"2.4.3.0", D_VB_INTEGER, "0"}}, 3, true, 5, 1, 2, false},
      {"any place, answer item skipped",
       {{"2.4.2.0", kU32, "7"}, {"2.4.4.0", kOs, "x"}, {"2.4.1.0", kOs, "echo three"}}, 3, true, 7, 0, 2, false},
      {"account after both", {{"2.4.1.0", kOs, "id"}, {"2.4.2.0", kU32, "1"}, {"2.4.5.0", kOs, "nosuchacct"}}, 3, true, 1, 0, 13, true},
      {"account before the time-out is no account",
       {{"2.4.1.0", kOs, "id"}, {"2.4.5.0", kOs, "nosuchacct"}, {"2.4.2.0", kU32, "1"}}, 3, true, 1, 0, 14, false},
      {"one-character command", {{"2.4.1.0", kOs, "x"}, {"2.4.2.0", kU32, "5"}}, 1, false, 0, 0, 0, false},
      {"command of another type", {{"2.4.1.0", D_VB_INTEGER, "12"}}, 1, false, 0, 0, 0, false},
      {"time-out of another type", {{"2.4.1.0", kOs, "echo x"}, {"2.4.2.0", kOs, "5"}, {"2.4.3.0", kOs, "1"}}, 2, false, 0, 0, 0, false},
      {"one-character account", {{"2.4.1.0", kOs, "id"}, {"2.4.2.0", kU32, "1"}, {"2.4.5.0", kOs, "r"}}, 3, false, 0, 0, 0, false},
      {"account over 127 bytes", {{"2.4.1.0", kOs, "id"}, {"2.4.2.0", kU32, "1"}, {"2.4.5.0", kOs, account128}}, 3, false, 0, 0, 0, false},
      {"no command", {{"2.4.2.0", kU32, "5"}, {"2.4.3.0", kOs, "1"}}, 2, false, 0, 0, 0, false},
  };
  unsigned int id = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    const SetOutcome o = Set(c.vbs, id);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.count, c.places);
    EXPECT_EQ(o.skip, c.accepted ? 1 : 0);
    const CCmdActionLabor::_ST_PLU_JOB_INFO* job = nullptr;
    for (int s = 0; s < m_labor->SlotCount(); ++s) {
      if (m_labor->Job(s) != nullptr && m_labor->Job(s)->m_nIndex == id) job = m_labor->Job(s);
    }
    ASSERT_EQ(job != nullptr, c.accepted);
    if (job == nullptr) continue;
    EXPECT_EQ(job->m_nTimeOut, c.timeOut);
    EXPECT_EQ(job->m_nRQExitValueFlag, c.askExit);
    EXPECT_EQ(job->m_nOidCnt, c.oidCnt);
    EXPECT_EQ(job->m_nRequestID, static_cast<int>(id));
    EXPECT_STREQ(job->m_strManagerKey, "session-of-manager");
    const std::string tail = "zv_cmd_" + std::to_string(id) + "_" + std::to_string(job->m_nMSec);
    EXPECT_EQ(std::string(job->m_strCommand), Home() + "bin/" + tail + ".sh");
    EXPECT_EQ(std::string(job->m_strCmdFilePath), (c.accountStem ? "/tmp/" : "./") + tail);
    EXPECT_EQ(std::string(job->m_strCmdNFilePath), "./" + tail + "_all.sh");
  }
  // Fourteen bindings: reading stops after the thirteenth place.
  std::vector<Vb> many(13, Vb{"2.4.9.0", kOs, "zz"});
  many.insert(many.begin(), Vb{"2.4.1.0", kOs, "echo many"});
  EXPECT_EQ(Set(many, 900).count, 13);
  int count = 0;
  CQapData q;
  EXPECT_EQ(m_labor->fSetOID(nullptr, 0, &count, &q), -1);
  EXPECT_EQ(m_labor->fSetOID(&q, 0, nullptr, &q), -1);
  EXPECT_TRUE(Logged("arg error"));
}

TEST_F(CmdActionSetTest, KnowsItsItemsAndTheirLeadingParts) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"2.4.1.0", 0}, {"2.4.2.0", 0}, {"2.4.3.0", 0}, {"2.4.4.0", 0}, {"2.4", 0},
      {"2.4.4", 0},   {"2.4.5.0", -1}, {"2.4.1.0.1", -1}, {"2.5.1.0", -1}, {"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    std::string oid = c.first;
    ST_VB_LNKLST_* rec = reinterpret_cast<ST_VB_LNKLST_*>(&oid);
    EXPECT_EQ(m_labor->fCheckOID(&oid[0], &rec), c.second);
    EXPECT_EQ(rec, nullptr);
  }
}

TEST_F(CmdActionSetTest, SlotsBusyAndSameIndexAreRefusedWithTheOrdinaryResponse) {
  ASSERT_EQ(m_labor->fSetMaxJobCount(0), 1);
  EXPECT_EQ(m_labor->SlotCount(), 100);
  ASSERT_EQ(m_labor->fSetMaxJobCount(-3), 1);
  EXPECT_EQ(m_labor->SlotCount(), 100);
  ASSERT_EQ(m_labor->fSetMaxJobCount(2), 1);
  const std::vector<Vb> job = {{"2.4.1.0", kOs, "sleep 3"}, {"2.4.2.0", kU32, "10"}};
  EXPECT_EQ(Set(job, 1).skip, 1);
  EXPECT_EQ(Set(job, 1).skip, 0);  // same index while the first runs
  EXPECT_TRUE(Logged("execute job same oid, cmd job end"));
  EXPECT_EQ(Set(job, 2).skip, 1);
  EXPECT_EQ(m_labor->fSetMaxJobCount(5), 0);  // jobs exist
  EXPECT_EQ(Set(job, 3).skip, 0);              // every slot busy
  EXPECT_TRUE(Logged("cmd job current cnt[2], skip"));
  EXPECT_EQ(Jobs(), 2);
}

TEST_F(CmdActionRunTest, AnswersOutputTimeOutAndExitCodeOnce) {
  struct Case {
    unsigned int id;
    std::string command;
    bool askExit;
    std::string exitCode;
    std::string output;
  };
  const std::vector<Case> cases = {
      {11, "printf hello; exit 3", true, "3", "hello"},
      {12, "printf 'two lines\\nend\\n'", false, "", "two lines\nend"},
      {13, "exit 0", true, "0", ""},
      {14, "exit 5", false, "", "command not found"},
      {15, "nosuchcommand_x", true, "127", " 1: nosuchcommand_x: not found"},
  };
  for (const Case& c : cases) {
    std::vector<Vb> vbs = {{"2.4.1.0", kOs, c.command}, {"2.4.2.0", kU32, "10"}};
    if (c.askExit) vbs.push_back({"2.4.3.0", D_VB_NULL, ""});
    ASSERT_EQ(Set(vbs, c.id).skip, 1);
  }
  std::vector<std::string> scripts;
  for (int s = 0; s < m_labor->SlotCount(); ++s) {
    if (m_labor->Job(s) != nullptr) scripts.push_back(m_labor->Job(s)->m_strCommand);
  }
  ASSERT_TRUE(WaitAnswers(cases.size(), 30));
  m_labor->fTAVGatherStart(nullptr);
  ASSERT_EQ(m_tmu.answers.size(), cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const CmdAnswer* a = AnswerOf(c.id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->command, "SEND|MANAGER_KEY|session-of-manager");
    EXPECT_EQ(a->pdu, D_PDU_RESPONSE);
    ASSERT_EQ(a->vbs.size(), c.askExit ? 4u : 3u);
    const std::string script = a->vbs[0].substr(std::string("2.4.1.0 4 ").size());
    EXPECT_EQ(script.rfind(Home() + "bin/zv_cmd_" + std::to_string(c.id) + "_", 0), 0u) << script;
    EXPECT_EQ(a->vbs[1], Vb4("2.4.2.0", kU32, "10"));
    if (c.askExit) {
      EXPECT_EQ(a->vbs[2], Vb4("2.4.3.0", D_VB_INTEGER, c.exitCode));
    }
    // The shell names the script copy before its message: only the message stays.
    EXPECT_EQ(a->vbs.back(), Vb4("2.4.4.0", kOs, c.output));
  }
  EXPECT_EQ(Jobs(), 0);
  EXPECT_TRUE(Left("Orvane/bin", "zv_cmd_").empty());
  EXPECT_TRUE(Left("Orvane/aproc/shell", "CmdAction").empty());
  EXPECT_TRUE(Logged("send qapdata success"));
}

TEST_F(CmdActionRunTest, TimeOutKillsTheRunnersGroupAlsoUnderAnAccount) {
  if (::getuid() != 0) GTEST_SKIP() << "su to an account needs root";
  ASSERT_EQ(Set({{"2.4.1.0", kOs, "sleep 61.5"}, {"2.4.2.0", kU32, "2"}}, 21).skip, 1);
  // The account's job ends at its limit after su's login has run: a login killed half-way may
  // leave its start-up files' state behind (a lock of root's shell set-up made every later
  // "su -" wait a minute on a loaded machine).
  ASSERT_EQ(Set({{"2.4.1.0", kOs, "sleep 61.6"}, {"2.4.2.0", kU32, "15"}, {"2.4.5.0", kOs, "root"}}, 22).skip, 1);
  // Without a time-out the runner stops at once and the thread gives up after a second.
  ASSERT_EQ(Set({{"2.4.1.0", kOs, "sleep 61.7"}}, 23).skip, 1);
  ASSERT_TRUE(WaitAnswers(3, 30));
  for (unsigned int id : {21u, 22u, 23u}) {
    SCOPED_TRACE(id);
    const CmdAnswer* a = AnswerOf(id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->vbs.back(), Vb4("2.4.4.0", kOs, "command not found"));
  }
  for (const char* text : {"sleep 61.5", "sleep 61.6", "sleep 61.7"}) {
    SCOPED_TRACE(text);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Running(text) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Running(text));
  }
  EXPECT_TRUE(Left("Orvane/aproc/shell", "runto_p_").empty());
  EXPECT_TRUE(Logged("timeout end file_p-21"));
}

TEST_F(CmdActionRunTest, AccountJobRunsAsTheAccount) {
  if (::getuid() != 0) GTEST_SKIP() << "su to an account needs root";
  ASSERT_EQ(Set({{"2.4.1.0", kOs, "id -un"}, {"2.4.2.0", kU32, "20"}, {"2.4.5.0", kOs, "root"}}, 31).skip, 1);
  ASSERT_EQ(Set({{"2.4.1.0", kOs, "id -un"}, {"2.4.2.0", kU32, "20"}, {"2.4.5.0", kOs, "no_such_acct_x"}, {"2.4.3.0", kOs, "1"}}, 32).skip, 1);
  ASSERT_TRUE(WaitAnswers(2, 30));
  const CmdAnswer* ran = AnswerOf(31);
  ASSERT_NE(ran, nullptr);
  EXPECT_EQ(ran->vbs.back(), Vb4("2.4.4.0", kOs, "root"));
  const CmdAnswer* none = AnswerOf(32);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->vbs, (std::vector<std::string>{none->vbs[0], Vb4("2.4.2.0", kU32, "20"), Vb4("2.4.3.0", D_VB_INTEGER, "-1"),
                                                   Vb4("2.4.4.0", kOs, "command not found")}));
  EXPECT_TRUE(Logged("Execution account does not exist"));
  EXPECT_TRUE(Left("Orvane/bin", "zv_cmd_").empty());
}

TEST_F(CmdActionRunTest, ManyJobsAtOnceEachAnsweredOnceConcurrent) {
  constexpr unsigned int kJobs = 20;
  for (unsigned int i = 1; i <= kJobs; ++i) {
    ASSERT_EQ(Set({{"2.4.1.0", kOs, "printf out-" + std::to_string(i)}, {"2.4.2.0", kU32, "20"}}, 100 + i).skip, 1);
  }
  ASSERT_TRUE(WaitAnswers(kJobs, 60));
  m_labor->fTAVGatherStart(nullptr);
  ASSERT_EQ(m_tmu.answers.size(), kJobs);
  for (unsigned int i = 1; i <= kJobs; ++i) {
    const CmdAnswer* a = AnswerOf(100 + i);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->vbs.back(), Vb4("2.4.4.0", kOs, "out-" + std::to_string(i)));
  }
  EXPECT_EQ(Jobs(), 0);
}

// A job that ends starts the main loop's next pass at once: the loop's wake-up turns
// readable with the immediate-send flag up; the pass that answers leaves the flag up for one
// pass more, and a pass with nothing to answer takes it down.
TEST_F(CmdActionRunTest, EndedJobWakesTheMainLoop) {
  const int wake = fgLoopWakeFd();
  ASSERT_GE(wake, 0);
  fgLoopWakeDrain();
  g_nImmediateSendFlag = 0;
  ASSERT_EQ(Set({{"2.4.1.0", kOs, "true"}, {"2.4.2.0", kU32, "10"}}, 41).skip, 1);
  struct pollfd p = {wake, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 30000), 1);
  EXPECT_EQ(g_nImmediateSendFlag.load(), 1);
  m_labor->fTAVGatherStart(nullptr);
  ASSERT_EQ(m_tmu.answers.size(), 1u);
  EXPECT_EQ(m_tmu.answers[0].requestID, 41u);
  EXPECT_EQ(g_nImmediateSendFlag.load(), 1);
  m_labor->fTAVGatherStart(nullptr);
  EXPECT_EQ(g_nImmediateSendFlag.load(), 0);
  fgLoopWakeDrain();
}

// A labor that goes while its jobs wait ends the waits at once and the commands with them.
TEST_F(CmdActionRunTest, LaborThatGoesEndsItsWaitingJobs) {
  ASSERT_EQ(Set({{"2.4.1.0", kOs, "sleep 61.8"}, {"2.4.2.0", kU32, "60"}}, 51).skip, 1);
  ASSERT_EQ(Set({{"2.4.1.0", kOs, "sleep 61.9"}, {"2.4.2.0", kU32, "60"}}, 52).skip, 1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((!Running("sleep 61.8") || !Running("sleep 61.9")) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(Running("sleep 61.8") && Running("sleep 61.9"));
  const auto start = std::chrono::steady_clock::now();
  m_labor.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  for (const char* text : {"sleep 61.8", "sleep 61.9"}) {
    SCOPED_TRACE(text);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Running(text) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Running(text));
  }
  EXPECT_TRUE(m_tmu.answers.empty());
}

TEST_F(CmdActionRunTest, ReadsResultFiles) {
  CCmdActionLabor::_ST_PLU_JOB_INFO job;
  job.m_nIndex = 7;
  job.m_nMSec = 42;
  const std::string out = m_labor->fOutPath(job);
  const std::string ret = m_labor->fRetPath(job);
  EXPECT_EQ(out, Home() + "aproc/shell/7_42CmdActionMsg.dat");
  EXPECT_EQ(ret, Home() + "aproc/shell/7_42CmdActionRet.dat");
  struct Case {
    const char* name;
    const char* output;  // null: no output file
    const char* code;    // null: no exit-code file
    int result, status, returnCode, errCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ended", "fine\n", "0\n", 1, 3, 0, 0, "fine"},
      {"failed with output", "oops\n", "2\n", 1, 4, 2, 0, "oops"},
      {"shell names the script", "./zv_cmd_7_42_n.sh: 1: foo: not found\n", "127\n", 1, 4, 127, 0, " 1: foo: not found"},
      {"script busy", "sh: ./zv_cmd_7_42_n.sh: Text file busy\n", "126\n", -1, 4, 126, 0, ""},
      {"no exit-code file", "x", nullptr, 1, 4, 666, 2, "x"},
      {"no output file", nullptr, "0\n", 1, 4, -1, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(out.c_str());
    ::unlink(ret.c_str());
    if (c.output != nullptr) m_dir.write("Orvane/aproc/shell/7_42CmdActionMsg.dat", c.output);
    if (c.code != nullptr) m_dir.write("Orvane/aproc/shell/7_42CmdActionRet.dat", c.code);
    job.m_nStatus = 2;
    job.m_nErrCode = 0;
    job.m_nReturnCode = -1;
    job.m_pstrResultMsg.clear();
    EXPECT_EQ(m_labor->fParseResult(&job, job.m_nIndex), c.result);
    EXPECT_EQ(job.m_nStatus, c.status);
    EXPECT_EQ(job.m_nReturnCode, c.returnCode);
    EXPECT_EQ(job.m_nErrCode, c.errCode);
    if (c.result == 1) {
      EXPECT_EQ(job.m_pstrResultMsg, c.message);
    }
  }
  // Above 1047576 bytes only the first 1048476 are kept.
  m_dir.write("Orvane/aproc/shell/7_42CmdActionMsg.dat", std::string(1048476 + 100, 'z'));
  m_dir.write("Orvane/aproc/shell/7_42CmdActionRet.dat", "0\n");
  ASSERT_EQ(m_labor->fParseResult(&job, job.m_nIndex), 1);
  EXPECT_EQ(job.m_pstrResultMsg.size(), 1048476u);
}

TEST_F(CmdActionRunTest, WritesScriptsNeverThroughPlantedFiles) {
  const std::string stem = m_dir.file("Orvane/bin/zv_cmd_1_2");
  const std::string wrapper = m_dir.file("Orvane/bin/zv_cmd_1_2_all.sh");
  ASSERT_EQ(m_labor->fWriteFile(stem.c_str(), "echo a", 6, wrapper.c_str(), "wrap"), 1);
  EXPECT_EQ(ReadFile(stem + ".sh"), "echo a");
  EXPECT_EQ(ReadFile(wrapper), "wrap");
  struct stat st;
  ASSERT_EQ(::stat((stem + ".sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // A job under an account makes a new script and gives it to the account; a file or a link
  // already at its path fails the job and stays as it was.
  const std::string acct = m_dir.file("acct");
  ASSERT_EQ(m_labor->fWriteFile(acct.c_str(), "id", 2, wrapper.c_str(), "wrap", 1, 1), 1);
  ASSERT_EQ(::stat((acct + ".sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1u);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(m_labor->fWriteFile(acct.c_str(), "other", 5, wrapper.c_str(), "wrap", 1, 1), -1);
  EXPECT_EQ(ReadFile(acct + ".sh"), "id");
  const std::string victim = m_dir.write("victim", "keep");
  const std::string link = m_dir.file("link");
  ASSERT_EQ(::symlink(victim.c_str(), (link + ".sh").c_str()), 0);
  EXPECT_EQ(m_labor->fWriteFile(link.c_str(), "rm -rf /", 8, wrapper.c_str(), "wrap", 1, 1), -1);
  EXPECT_EQ(m_labor->fWriteFile(link.c_str(), "rm -rf /", 8, wrapper.c_str(), "wrap"), -1);
  EXPECT_EQ(ReadFile(victim), "keep");
}

TEST(CmdActionLineTest, RunnerLines) {
  const std::string out = "/h/aproc/shell/1_2CmdActionMsg.dat";
  const std::string ret = "/h/aproc/shell/1_2CmdActionRet.dat";
  EXPECT_EQ(fgRunnerLine("1-2", 10, "./zv_cmd_1_2_all.sh", nullptr, "./zv_cmd_1_2.sh", out, ret),
            "../../utils/ETC/timedrun 1-2 10 ./zv_cmd_1_2_all.sh & ");
  EXPECT_EQ(fgRunnerLine("1-2", 3, "./w", "web", "/tmp/zv_cmd_1_2.sh", out, ret),
            "../../utils/ETC/timedrun 1-2 3 \"su - 'web' --session-command '/tmp/zv_cmd_1_2.sh' > " + out +
                " 2>&1;echo \\$? > " + ret + " 2>&1\" 2>&1 & ");
  EXPECT_EQ(fgRunnerLine("1-2", 3, "./w", "web", "zv.sh", out, ret).rfind("../../utils/ETC/Runto 1-2 3 ", 0), 0u);
  // An account holding shell characters reaches the runner as one argument, quoted as one
  // word for the runner's own shell.
  const std::string account = "a'b\"$(x)`y`\\";
  std::string line = fgRunnerLine("1-2", 3, "./w", account.c_str(), "/tmp/s.sh", out, ret);
  const std::string runner = "../../utils/ETC/timedrun ";
  const std::string tail = " 2>&1 & ";
  ASSERT_EQ(line.rfind(runner, 0), 0u);
  ASSERT_EQ(line.substr(line.size() - tail.size()), tail);
  line = line.substr(runner.size(), line.size() - runner.size() - tail.size());
  FILE* p = ::popen(("f() { printf '%s' \"$3\"; }; f " + line).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string got;
  char buf[256];
  while (std::fgets(buf, sizeof(buf), p) != nullptr) got += buf;
  ::pclose(p);
  EXPECT_EQ(got, "su - " + cmdjob::fgShellQuote(account) + " --session-command '/tmp/s.sh' > " + out + " 2>&1;echo $? > " +
                     ret + " 2>&1");
}

}  // namespace
}  // namespace orvtest
