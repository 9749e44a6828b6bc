// The remote command labor "4.57" through its contract: jobs run and answered unasked with
// the SET's request id to the manager who asked, the refusals, script names kept in bin, the
// whole job ended at its time-out or by a kill, waiting jobs in index order with their
// account and requester, account jobs, and the reading of the output files.
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AgentTree.h"
#include "JobsLaborTestUtil.h"
#include "common/Poll.h"
#include "common/ProcessGroup.h"
#include "labors/jobs/CPLUCmdLabor.h"
#include "labors/jobs/CmdJobRun.h"
#include "messaging/QapTypes.h"
#include "support/ProcGroup.h"
#include "support/TempDir.h"
#include "unit/UnitFlags.h"

namespace {

struct CmdSet {
  unsigned int index = 7;
  int control = 1;
  int timeOut = 0;
  std::string command = "./job.sh";
  std::string file = "./job.sh";
  std::string body = "#!/bin/sh\necho hello\n";
  std::string account;     // column 13 when not empty
  bool controlFirst = false;
};

std::string Oid(int column, unsigned int index) { return "4.57.1." + std::to_string(column) + "." + std::to_string(index); }

void Build(CQapData* msg, const CmdSet& s, unsigned int reqId, char manager) {
  msg->setVersion(1);
  msg->setPduType(D_PDU_SET);
  msg->setRequestID(reqId);
  msg->setManagerID(manager);
  const char control[4] = {static_cast<char>(s.control), 0, static_cast<char>(s.timeOut >> 8),
                           static_cast<char>(s.timeOut & 0xFF)};
  if (s.controlFirst) msg->set_vb_packet(Oid(2, s.index).c_str(), control, 4);
  msg->set_vb(Oid(1, s.index).c_str(), D_VB_UNSIGNED32, std::to_string(s.index).c_str());
  if (!s.controlFirst) msg->set_vb_packet(Oid(2, s.index).c_str(), control, 4);
  msg->set_vb(Oid(3, s.index).c_str(), D_VB_OCTETSTRING, s.command.c_str());
  for (int c = 4; c <= 10; ++c) msg->set_vb(Oid(c, s.index).c_str(), D_VB_NULL, "");
  msg->set_vb(Oid(11, s.index).c_str(), D_VB_OCTETSTRING, s.file.c_str());
  msg->set_vb(Oid(12, s.index).c_str(), D_VB_OCTETSTRING, s.body.c_str());
  if (!s.account.empty()) msg->set_vb(Oid(13, s.index).c_str(), D_VB_OCTETSTRING, s.account.c_str());
}

// The value of column c in a recorded answer, or "-" when the answer has none.
std::string Col(const Sent& s, int column, unsigned int index) { return jobstest::ValueOf(s, Oid(column, index)); }

class CmdLabor : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.managers = "MANAGER1_KEY=key-one\nMANAGER2_KEY=key-two\nMANAGER3_KEY=key-three\n";
    tree.dir().write("TAVAgent/aproc/shell/.keep", "");
    labor.fSetPropManager(tree.Registry());
    labor.fSetTCPManagerUnit(&tmu);
    g_nSETRespSkip = 0;
  }
  // One SET: the labor's result; *count and the SET response's bindings.
  int Set(const CmdSet& s, unsigned int reqId = 41, char manager = 2, int* count = nullptr, CQapData* reply = nullptr) {
    CQapData request;
    Build(&request, s, reqId, manager);
    return jobstest::SetThrough(&labor, &request, count, reply);
  }
  // Runs finishing passes until n answers were sent.
  bool Answers(size_t n) { return jobstest::AwaitAnswers(&labor, tmu, n); }
  // The pid in a job's row once its child runs, else 0.
  int RowPid(unsigned int index) {
    ST_VB_LNKLST_* rec = nullptr;
    std::string oid = Oid(4, index);
    CVBList::Guard hold(*labor.fGetVBList());
    if (labor.fCheckOID(&oid[0], &rec) != 1 || rec->m_chValueType != D_VB_UNSIGNED32) return 0;
    unsigned int pid = 0;
    std::memcpy(&pid, rec->m_nLength <= 127 ? static_cast<const void*>(rec->m_strValue) : rec->m_pvdValue, 4);
    return static_cast<int>(pid);
  }

  AgentTree tree;  // its bin is the working directory
  RecordingTmu tmu;
  CPLUCmdLabor labor;
};

TEST_F(CmdLabor, FinishedJobsAreAnsweredWithTheirOutcome) {
  struct Case {
    const char* name;
    std::string body;
    const char* status;
    const char* errByte;  // second byte of column 2, as the recorder shows it
    const char* returnCode;  // NULL in an error answer: ""
    const char* output;      // column 10; NULL in an error answer
    const char* column9;
  };
  const std::vector<Case> cases = {
      {"output and exit 0", "echo hello", "3", "", "0", "hello", ""},
      {"no output and exit 1: result answer", "exit 1", "3", "", "1", "command not found", ""},
      {"output and exit 2: error answer with the output", "echo failing now; exit 2", "4", "\x03", "", "", "failing now"},
      {"short output without the command", "echo oops; exit 2", "4", "\x03", "", "", "command execute failed"},
      {"output holding the command: the text after it", "echo before ./job.sh after; exit 3", "4", "\x03", "", "",
       " after"},
      {"a failure that prints time out", "echo time out here; exit 1", "4", "\x04", "", "", "time out here"},
  };
  unsigned int index = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tmu.sent.clear();
    CmdSet s;
    s.index = ++index;
    s.body = "#!/bin/sh\n" + c.body + "\n";
    g_nSETRespSkip = 0;
    ASSERT_EQ(Set(s, 500 + index, 2), 1);
    EXPECT_EQ(g_nSETRespSkip, 1);
    EXPECT_TRUE(tmu.sent.empty());
    ASSERT_TRUE(Answers(1));
    const Sent& a = tmu.sent[0];
    EXPECT_EQ(a.command, "SEND|AGENT_ID|2");
    EXPECT_EQ(a.pdu, D_PDU_RESPONSE);
    EXPECT_EQ(a.processID, 1);
    EXPECT_EQ(a.managerID, 2);
    EXPECT_EQ(Col(a, 6, s.index), c.status);
    EXPECT_EQ(Col(a, 2, s.index).substr(0, 1), "\x01");
    EXPECT_EQ(Col(a, 2, s.index).size() > 1 ? Col(a, 2, s.index).substr(1, 1) : "", c.errByte);
    EXPECT_EQ(Col(a, 8, s.index), c.returnCode);
    EXPECT_EQ(Col(a, 10, s.index), c.output);
    EXPECT_EQ(Col(a, 9, s.index), c.column9);
    // The row is gone, and with it the script and the output files.
    std::string oid = Oid(6, s.index);
    ST_VB_LNKLST_* rec = nullptr;
    EXPECT_EQ(labor.fCheckOID(&oid[0], &rec), -1);
    EXPECT_FALSE(tree.Exists(tree.dir().file("TAVAgent/bin/job.sh")));
    EXPECT_FALSE(tree.Exists(labor.fOutPath(s.index)));
    EXPECT_FALSE(tree.Exists(labor.fRetPath(s.index)));
  }
}

TEST_F(CmdLabor, AnswersCarryTheRequestIdToTheManagerWhoAsked) {
  for (char manager : {1, 3}) {
    tmu.sent.clear();
    CmdSet s;
    s.index = 20 + manager;
    ASSERT_EQ(Set(s, 900 + manager, manager), 1);
    ASSERT_TRUE(Answers(1));
    EXPECT_EQ(tmu.sent[0].managerID, manager);
    EXPECT_EQ(tmu.sent[0].requestID, 900u + static_cast<unsigned int>(manager));
  }
  // A refusal goes to the requester too.
  tmu.sent.clear();
  CmdSet dat;
  dat.command = "cat x.dat";
  ASSERT_EQ(Set(dat, 77, 3), 1);
  ASSERT_EQ(tmu.sent.size(), 1u);
  EXPECT_EQ(tmu.sent[0].managerID, 3);
  EXPECT_EQ(tmu.sent[0].requestID, 77u);
}

TEST_F(CmdLabor, RefusedSetsAreAnsweredAtOnce) {
  struct Case {
    const char* name;
    CmdSet set;
    int count;  // bindings taken
    const char* text;
    unsigned int answered;  // the index the answer names (0 when no index was read)
  };
  CmdSet controlFirst;
  controlFirst.controlFirst = true;
  CmdSet shortAccount;
  shortAccount.account = "r";
  CmdSet longCommand;
  longCommand.command = "./job.sh " + std::string(2048, 'x');
  CmdSet dat;
  dat.command = "./job.sh < in.dat";
  CmdSet vbs;
  vbs.command = "cscript run.vbs";
  CmdSet killUnknown;
  killUnknown.control = 2;
  killUnknown.index = 999;
  const std::vector<Case> cases = {
      {"control block first: counted short", controlFirst, 12, "oid count no match[10]", 0},
      {"one-character account fails its check", shortAccount, 12, "oid count no match[0]", 7},
      {"a command longer than its field", longCommand, 2, "oid count no match[0]", 7},
      {"a command reading a .dat file", dat, 12, "not execute command script", 7},
      {"a command running a .vbs script", vbs, 12, "not execute command script", 7},
      {"a kill of no job", killUnknown, 12, "kill job Information does not exist", 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tmu.sent.clear();
    g_nSETRespSkip = 0;
    int count = -1;
    ASSERT_EQ(Set(c.set, 66, 3, &count), 1);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(g_nSETRespSkip, 0);  // the event unit answers the SET as well
    ASSERT_EQ(tmu.sent.size(), 1u);
    const Sent& a = tmu.sent[0];
    EXPECT_EQ(Col(a, 9, c.answered), c.text);
    EXPECT_EQ(Col(a, 6, c.answered), "0");
    // Without the control block the answer's first byte is 0 and the recorder shows nothing.
    if (c.answered != 0) {
      EXPECT_EQ(Col(a, 2, c.answered).substr(1, 1), "\x02");
    }
    EXPECT_EQ(a.requestID, 66u);
    EXPECT_EQ(a.managerID, 3);
  }
  EXPECT_FALSE(tree.Exists(tree.dir().file("TAVAgent/bin/job.sh")));
}

TEST_F(CmdLabor, SameIndexIsRefusedWhileItRuns) {
  CmdSet s;
  s.body = "#!/bin/sh\nsleep 300\n";
  ASSERT_EQ(Set(s), 1);
  ASSERT_EQ(Set(s, 42, 2), 1);
  ASSERT_EQ(tmu.sent.size(), 1u);
  EXPECT_EQ(Col(tmu.sent[0], 9, s.index), "execute job same oid");
}

TEST_F(CmdLabor, ScriptNamesStayInBin) {
  const std::string conf = tree.dir().file("TAVAgent/conf/TAVAgent.conf");
  const std::string confText = ReadFile(conf);
  ASSERT_EQ(::symlink(conf.c_str(), tree.dir().file("TAVAgent/bin/link.sh").c_str()), 0);
  tree.dir().write("TAVAgent/bin/sub/.keep", "");
  unsigned int index = 200;
  for (const char* name : {"../conf/TAVAgent.conf", "./sub/x.sh", "..", "./link.sh", "/tmp/x.sh"}) {
    SCOPED_TRACE(name);
    tmu.sent.clear();
    CmdSet s;
    s.index = ++index;
    s.command = name;
    s.file = name;
    s.body = "#!/bin/sh\necho overwritten\n";
    ASSERT_EQ(Set(s), 1);
    ASSERT_TRUE(Answers(1));
    EXPECT_EQ(Col(tmu.sent[0], 9, s.index), "command message file write error");
    EXPECT_EQ(Col(tmu.sent[0], 6, s.index), "4");
  }
  EXPECT_EQ(ReadFile(conf), confText);
  EXPECT_TRUE(tree.Exists(tree.dir().file("TAVAgent/bin/link.sh")));
}

TEST_F(CmdLabor, TimeOutOrKillEndsTheWholeJob) {
  for (const bool byKill : {false, true}) {
    SCOPED_TRACE(byKill ? "kill request" : "time-out");
    tmu.sent.clear();
    CmdSet s;
    s.index = byKill ? 31 : 30;
    s.timeOut = byKill ? 0 : 1;
    s.body = "#!/bin/sh\nsleep 300 & sleep 300\n";
    ASSERT_EQ(Set(s), 1);
    int pid = 0;
    ASSERT_TRUE(WaitUntil([&] { return (pid = RowPid(s.index)) > 1 && PidsInGroup(pid).size() >= 3; }));
    if (byKill) {
      CmdSet kill = s;
      kill.control = 2;
      CQapData reply;
      ASSERT_EQ(Set(kill, 43, 2, nullptr, &reply), 1);
      ASSERT_EQ(reply.getVBLength(), 10);
      char oid[128];
      char value[64] = {};
      reply.get_vb(5, oid, sizeof(oid), value, sizeof(value));
      EXPECT_STREQ(value, "3");
    }
    ASSERT_TRUE(Answers(1));
    EXPECT_EQ(Col(tmu.sent[0], 6, s.index), "4");
    if (byKill) {
      EXPECT_EQ(Col(tmu.sent[0], 2, s.index).substr(1, 1), "\x03");
    } else {
      EXPECT_EQ(Col(tmu.sent[0], 2, s.index).substr(1, 1), "\x04");
      EXPECT_EQ(Col(tmu.sent[0], 9, s.index), "command execute time out");
    }
    EXPECT_TRUE(WaitUntil([&] { return PidsInGroup(pid).empty(); }));
  }
}

TEST_F(CmdLabor, WaitingJobsStartInIndexOrderWithTheirRequester) {
  ASSERT_EQ(labor.fSetMaxJobCount(1), 1);
  CmdSet first;
  first.index = 50;
  first.body = "#!/bin/sh\nsleep 300\n";
  ASSERT_EQ(Set(first, 1, 1), 1);
  for (unsigned int index : {59u, 52u, 55u}) {
    CmdSet s;
    s.index = index;
    s.file = "./job" + std::to_string(index) + ".sh";
    s.command = s.file;
    ASSERT_EQ(Set(s, 1000 + index, static_cast<char>(index % 3 + 1)), 1);
  }
  EXPECT_EQ(labor.m_pclJobQueueList.fGetCmdCnt(), 3);
  EXPECT_TRUE(tmu.sent.empty());
  CmdSet kill = first;
  kill.control = 2;
  ASSERT_EQ(Set(kill, 2, 1), 1);
  ASSERT_TRUE(Answers(4));
  std::vector<std::string> order;
  for (size_t i = 1; i < tmu.sent.size(); ++i) {
    const Sent& a = tmu.sent[i];
    const unsigned int index = static_cast<unsigned int>(std::stoul(a.values[0]));
    order.push_back(a.values[0]);
    EXPECT_EQ(a.managerID, static_cast<int>(index % 3 + 1));
    EXPECT_EQ(a.requestID, 1000u + index);
    EXPECT_EQ(Col(a, 6, index), "3");
    EXPECT_EQ(Col(a, 10, index), "hello");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"52", "55", "59"}));
}

// With the shipped check script in bin: a job that ended leaving a process that holds its
// script name is answered, the process is swept before the job is freed, and a waiting job
// under the same name starts only after that sweep and runs whole.
TEST_F(CmdLabor, LeftoversAreSweptBeforeAWaitingJobStarts) {
  const std::string check = tree.dir().file("TAVAgent/bin/ProcCheck.sh");
  {
    std::ifstream in(std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/ProcCheck.sh", std::ios::binary);
    std::ofstream(check, std::ios::binary) << in.rdbuf();
  }
  ASSERT_EQ(::chmod(check.c_str(), 0755), 0);
  ASSERT_EQ(labor.fSetMaxJobCount(1), 1);
  // A name of this test alone: the sweep ends every process holding it.
  const std::string name = "./left_" + std::to_string(::getpid()) + ".sh";
  CmdSet first;
  first.index = 61;
  first.command = first.file = name;
  // The subshell waits in the shell itself (no child) on a pipe nobody opens for writing.
  first.body = "#!/bin/sh\nmkfifo hold.fifo\n(read x < hold.fifo) &\necho started\n";
  CmdSet second = first;
  second.index = 62;
  second.body = "#!/bin/sh\nsleep 0.3\necho second\n";
  ASSERT_EQ(Set(first, 1, 1), 1);
  ASSERT_EQ(Set(second, 2, 1), 1);
  ASSERT_TRUE(Answers(1));
  EXPECT_EQ(Col(tmu.sent[0], 10, 61), "started");
  ASSERT_TRUE(Answers(2));
  EXPECT_EQ(Col(tmu.sent[1], 6, 62), "3");
  EXPECT_EQ(Col(tmu.sent[1], 10, 62), "second");
  // Each pass returned only after the sweeps of the jobs it answered.
  std::string holders;
  DIR* proc = ::opendir("/proc");
  while (const dirent* e = proc != nullptr ? ::readdir(proc) : nullptr) {
    // A process may end while its cmdline is read: the read fails (libstdc++ throws) and the
    // process is no holder.
    std::string args;
    try {
      std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
      args.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;
    }
    if (args.find(std::string(1, '\0') + name + std::string(1, '\0')) == std::string::npos) continue;
    holders += std::string(e->d_name) + " ";
    ::kill(std::atoi(e->d_name), SIGKILL);  // left by a failure: not kept waiting forever
  }
  if (proc != nullptr) ::closedir(proc);
  EXPECT_EQ(holders, "");
}

// Account jobs in a private mount namespace whose password, group and shadow files hold one
// more account. The child's exit code: 0 passed, 10 and up a failed step, 250 and up no
// namespace here.
int AccountCase(const std::string& root) {
  if (::unshare(CLONE_NEWNS) != 0) return 250;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 251;
  for (const char* f : {"passwd", "group", "shadow"}) {
    std::ifstream in(std::string("/etc/") + f);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (std::string(f) == "passwd") text += "orvjob:x:4242:4242::/:/bin/sh\n";
    if (std::string(f) == "group") text += "orvjob:x:4242:\n";
    if (std::string(f) == "shadow") text += "orvjob:*:19000:0:99999:7:::\n";
    const std::string scratch = root + "/" + f;
    std::ofstream(scratch) << text;
    if (::mount(scratch.c_str(), (std::string("/etc/") + f).c_str(), nullptr, MS_BIND, nullptr) != 0) return 252;
  }
  return 0;
}

TEST_F(CmdLabor, AccountJobsRunAsTheAccountAndEndAsOneGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "account jobs need root (su and a private mount namespace)";
  if (::access("/usr/bin/su", X_OK) != 0 && ::access("/bin/su", X_OK) != 0) GTEST_SKIP() << "su is not installed";
  TempDir scratch;
  // The account must reach the script in bin.
  for (std::string d = tree.dir().file("TAVAgent/bin"); d.size() > 1; d = d.substr(0, d.rfind('/'))) {
    ::chmod(d.c_str(), 0755);
    if (d == "/tmp") break;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    const int setup = AccountCase(scratch.path());
    if (setup != 0) ::_exit(setup);
    tmu.sent.clear();
    CmdSet who;
    who.index = 60;
    who.account = "orvjob";
    who.body = "#!/bin/sh\nid -un\n";
    if (Set(who) != 1 || !Answers(1)) ::_exit(10);
    if (Col(tmu.sent[0], 10, 60) != "orvjob" || Col(tmu.sent[0], 13, 60) != "orvjob") ::_exit(11);
    CmdSet unknown = who;
    unknown.index = 61;
    unknown.account = "-orvjob";
    if (Set(unknown) != 1 || !Answers(2)) ::_exit(12);
    if (Col(tmu.sent[1], 9, 61) != "Execution account does not exist") ::_exit(13);
    CmdSet sleeper = who;
    sleeper.index = 62;
    sleeper.timeOut = 1;
    sleeper.body = "#!/bin/sh\nsleep 300 & sleep 300\n";
    if (Set(sleeper) != 1) ::_exit(14);
    int pid = 0;
    if (!WaitUntil([&] { return (pid = RowPid(62)) > 1 && PidsInGroup(pid).size() >= 4; })) ::_exit(15);
    if (!Answers(3) || Col(tmu.sent[2], 9, 62) != "command execute time out") ::_exit(16);
    if (!WaitUntil([&] { return PidsInGroup(pid).empty(); })) ::_exit(17);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  if (code >= 250) GTEST_SKIP() << "no private mount namespace with scratch account files here (step " << code << ")";
  EXPECT_EQ(code, 0) << "failed step " << code;
}

TEST(CmdOutcome, OutputAndExitCodeFilesAreRead) {
  struct Case {
    const char* name;
    std::string output;  // "" with noOutput: no file
    bool noOutput;
    const char* ret;     // nullptr: no file
    int status;
    int errCode;
    int returnCode;
    size_t outputSize;
    std::string errorText;
  };
  const std::vector<Case> cases = {
      {"output read, one newline dropped", "a\nb\n\n", false, "0\n", 3, 0, 0, 4, ""},
      {"empty exit-code file counts as 0", "x", false, "", 3, 0, 0, 1, ""},
      {"no exit-code file, no output", "", false, nullptr, 4, 0, 666, 0, ""},
      {"no output file", "", true, "0", 4, 2, 0, 0, "shell script execute failed"},
      {"2 MB output is cut", std::string(2 * 1024 * 1024, 'z'), false, "0", 3, 0, 0, 1048476, ""},
      {"output of exactly the limit stays whole", std::string(1048476, 'y'), false, "0", 3, 0, 0, 1048476, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = c.noOutput ? dir.file("none") : dir.write("out", c.output);
    const std::string ret = c.ret == nullptr ? dir.file("none") : dir.write("ret", c.ret);
    cmdjob::Outcome o;
    cmdjob::fgReadOutcome(out.c_str(), ret.c_str(), "./job.sh", &o);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.errCode, c.errCode);
    EXPECT_EQ(o.returnCode, c.returnCode);
    EXPECT_EQ(o.output.size(), c.outputSize);
    EXPECT_EQ(o.errorText, c.errorText);
  }
}

TEST(CmdOutcome, ScriptNamesAndAccountsAreChecked) {
  struct Case {
    const char* name;
    int ok;
  };
  for (const Case& c : std::vector<Case>{{"./run.sh", 1}, {"run.sh", 1}, {"./..", 0}, {"..", 0}, {"./", 0}, {"a/b", 0},
                                         {"../x", 0}, {"/etc/passwd", 0}, {"./.hidden", 1}}) {
    EXPECT_EQ(cmdjob::fgScriptNameOk(c.name), c.ok) << c.name;
  }
  uid_t uid = 1;
  gid_t gid = 1;
  EXPECT_EQ(cmdjob::fgAccountOk("root", &uid, &gid), 1);
  EXPECT_EQ(uid, 0u);
  EXPECT_EQ(cmdjob::fgAccountOk("-root", &uid, &gid), 0);
  EXPECT_EQ(cmdjob::fgAccountOk("no-such-account-here", &uid, &gid), 0);
  EXPECT_EQ(cmdjob::fgKillGroup(0), -1);
  EXPECT_EQ(cmdjob::fgKillGroup(1), -1);
}

// The wait on a process descriptor ends when the process does (and stays over while it is
// not reaped), when the stop descriptor turns readable, or when its time has passed.
TEST(CmdOutcome, WaitEndsWithTheProcessTheStopOrTheTime) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "100", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const int watch = fgProcessWatch(child);
  if (watch < 0 && errno == ENOSYS) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    GTEST_SKIP() << "this kernel has no process descriptors";
  }
  ASSERT_GE(watch, 0);
  const int stop = ::eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(stop, 0);
  EXPECT_EQ(cmdjob::fgWaitEnd(watch, -1, 0), 0);
  EXPECT_EQ(cmdjob::fgWaitEnd(watch, stop, 20), 0);
  const uint64_t one = 1;
  ASSERT_EQ(::write(stop, &one, sizeof(one)), static_cast<ssize_t>(sizeof(one)));
  EXPECT_EQ(cmdjob::fgWaitEnd(watch, stop, 10000), 2);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  EXPECT_EQ(cmdjob::fgWaitEnd(watch, -1, 10000), 1);
  EXPECT_EQ(cmdjob::fgWaitEnd(watch, -1, 0), 1);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  ::close(stop);
  ::close(watch);
}

TEST_F(CmdLabor, ColumnsAreKnownToGet) {
  struct Case {
    const char* oid;
    int result;
  };
  for (const Case& c : std::vector<Case>{{"4.57.1.6", 0}, {"4.57.1.13", 0}, {"4.57", 0}, {"4.57.1.1", 0},
                                         {"4.57.1.14", -1}, {"4.57.1.6.9", -1}, {"4.58", -1}}) {
    std::string oid = c.oid;
    ST_VB_LNKLST_* rec = nullptr;
    EXPECT_EQ(labor.fCheckOID(&oid[0], &rec), c.result) << c.oid;
    EXPECT_EQ(rec, nullptr);
  }
}

}  // namespace
