// The FTP sender ftpship in a temporary SERVICE_LOG/ftp folder against pyftpdlib on 127.0.0.1:
// every status value it writes, the whole and the compressed upload, the blocks it sends, the
// previous day's name, the time limits on a clock the test moves, a crash, and the left-overs
// of senders that died. The password turns up in no output.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FtpTest.h"
#include "ToolTest.h"
#include "common/CVellLog.h"
#include "tools/ftpship/CFtpship.h"

namespace {

using ftptest::Bytes;
using ftptest::FtpPeer;
using ftptest::kPassword;
using ftptest::kUser;
using ftptest::Q;
using ftptest::Sh;

const std::string kProgram = ORV_FTPSHIP_PROGRAM;

// The sender's folder in a temporary tree, its configuration, runs and outputs.
class ShipTree {
 public:
  ShipTree() : m_ftp(tmp.file("TAVAgent/bin/shell/SERVICE_LOG/ftp")) { Sh("mkdir -p " + Q(m_ftp + "/log")); }

  const std::string& Ftp() const { return m_ftp; }
  std::string Path(const std::string& name) const { return m_ftp + "/" + name; }
  std::string Status() const { return ReadFile(Path("ftpstatus")); }

  // Writes ftpinfo.conf the way the column-log service does.
  void Conf(const std::string& ipPort, const std::string& file, int gzip, const std::string& dest = "/",
            const std::string& password = kPassword) const {
    tmp.write("TAVAgent/bin/shell/SERVICE_LOG/ftp/ftpinfo.conf",
              "LOG_MODE=ERROR\nLOG_PATH=" + m_ftp + "/log/\nLOG_VALIDDAY=3\nPRINT=OFF\nID=" + std::string(kUser) +
                  "\nPASSWD=" + password + "\nIP_PORT=" + ipPort + "\nGZIP_ON=" + std::to_string(gzip) +
                  "\nORIGINAL_FILENAME=" + file + "\nDESTINATION_DIR=" + dest + "\n");
  }

  // Starts the program in the folder, its output and error kept; env entries "NAME=value".
  pid_t Start(const std::vector<std::string>& env = {}, bool withConf = true) const {
    const std::string out = tmp.file("run.out");
    const std::string err = tmp.file("run.err");
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(m_ftp.c_str()) != 0) ::_exit(126);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644), 2);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    if (withConf) {
      ::execl(kProgram.c_str(), kProgram.c_str(), "ftpinfo.conf", static_cast<char*>(nullptr));
    } else {
      ::execl(kProgram.c_str(), kProgram.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  // Runs it to its end: the exit code (128 + signal), -1 when it did not end in 60 s.
  int Run(const std::vector<std::string>& env = {}) const { return Wait(Start(env), 60); }
  static int Wait(pid_t pid, int seconds) {
    int status = 0;
    if (!tooltest::WaitExit(pid, seconds, &status)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    return tooltest::ExitCode(status);
  }

  std::string Output() const { return ReadFile(tmp.file("run.out")) + ReadFile(tmp.file("run.err")); }
  // Every log file of the run, one after the other.
  std::string Log() const {
    std::string all;
    for (const std::string& name : tooltest::Names(m_ftp + "/log")) all += ReadFile(m_ftp + "/log/" + name);
    return all;
  }
  // The temporary files in the folder ("ftpship.*.gz.tmp" and the like).
  std::vector<std::string> Temps() const {
    std::vector<std::string> out;
    for (const std::string& name : tooltest::Names(m_ftp)) {
      if (name.find(".tmp") != std::string::npos) out.push_back(name);
    }
    return out;
  }
  // The password is in no output, no log and no file of the folder but the configuration.
  void ExpectNoPassword() const {
    EXPECT_EQ(Output().find(kPassword), std::string::npos) << Output();
    EXPECT_EQ(Log().find(kPassword), std::string::npos) << Log();
  }

  TempDir tmp;

 private:
  std::string m_ftp;
};

struct UploadCase {
  const char* name;
  int gzip;
};
void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }
class FtpshipUploads : public ::testing::TestWithParam<UploadCase> {};

TEST_P(FtpshipUploads, SendTheFileWholeAndWrite3) {
  FTP_PEER_OR_SKIP();
  const UploadCase& c = GetParam();
  ShipTree tree;
  FtpPeer peer(tree.tmp);
  ASSERT_TRUE(peer.Ready());
  const std::string content = Bytes(300000, 11) + std::string(200000, 'a');
  const std::string file = tree.tmp.write("logs/app.log", content);
  struct stat before;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  Sh("mkdir " + Q(peer.Home() + "/upload"));
  tree.Conf(peer.HostPort(), file, c.gzip, "/upload/");
  EXPECT_EQ(tree.Run(), 1) << tree.Output();
  EXPECT_EQ(tree.Status(), "3");
  const std::string remote = peer.Home() + "/upload/app.log";
  if (c.gzip == 1) {
    EXPECT_FALSE(tooltest::Exists(remote));
    EXPECT_EQ(Sh("gzip -t " + Q(remote + ".gz")), 0);
    EXPECT_EQ(Sh("zcat " + Q(remote + ".gz") + " | cmp -s - " + Q(file)), 0);
  } else {
    EXPECT_EQ(Sh("test \"$(sha256sum < " + Q(remote) + ")\" = \"$(sha256sum < " + Q(file) + ")\""), 0);
  }
  // The log was only read: same file, same content, same time.
  struct stat after;
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ReadFile(file), content);
  EXPECT_EQ(tree.Temps(), std::vector<std::string>{});
  EXPECT_NE(tree.Log().find("ftp send success"), std::string::npos) << tree.Log();
  tree.ExpectNoPassword();
}

const UploadCase kUploads[] = {{"Plain", 0}, {"Compressed", 1}};
INSTANTIATE_TEST_SUITE_P(Table, FtpshipUploads, ::testing::ValuesIn(kUploads),
                         [](const ::testing::TestParamInfo<UploadCase>& info) { return std::string(info.param.name); });

struct EndCase {
  const char* name;
  int gzip;
  // Prepares the run: the file (a path under the tree), the peer address, the destination, the
  // password and the environment may be changed.
  void (*setup)(ShipTree& tree, std::string* file, std::string* ipPort, std::string* dest, std::string* password,
                std::vector<std::string>* env);
  const char* status;
  const char* log;  // a line of the log
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
class FtpshipEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(FtpshipEnds, WithThisStatus) {
  FTP_PEER_OR_SKIP();
  const EndCase& c = GetParam();
  ShipTree tree;
  FtpPeer peer(tree.tmp);
  ASSERT_TRUE(peer.Ready());
  std::string file = tree.tmp.write("logs/app.log", Bytes(20000, 5));
  std::string ipPort = peer.HostPort();
  std::string dest = "/";
  std::string password = kPassword;
  std::vector<std::string> env;
  c.setup(tree, &file, &ipPort, &dest, &password, &env);
  tree.Conf(ipPort, file, c.gzip, dest, password);
  EXPECT_EQ(tree.Run(env), 1) << tree.Output();
  EXPECT_EQ(tree.Status(), c.status) << tree.Log();
  EXPECT_NE(tree.Log().find(c.log), std::string::npos) << tree.Log();
  EXPECT_EQ(tree.Temps(), std::vector<std::string>{});
  tree.ExpectNoPassword();
  EXPECT_EQ(tree.Log().find(password), std::string::npos);
}

// A gzip on PATH that runs body instead of compressing.
void FakeGzip(ShipTree& tree, std::vector<std::string>* env, const std::string& body) {
  tooltest::Script(tree.tmp, "fakebin/gzip", "#!/bin/sh\n" + body + "\n");
  env->push_back("PATH=" + tree.tmp.file("fakebin") + ":" + std::getenv("PATH"));
}

const EndCase kEnds[] = {
    {"MissingFileGives12", 0,
     [](ShipTree&, std::string* file, std::string*, std::string*, std::string*, std::vector<std::string>*) {
       *file += ".missing";
     },
     "12", "file no exist["},
    {"InvalidPatternGives12", 0,
     [](ShipTree&, std::string* file, std::string*, std::string*, std::string*, std::vector<std::string>*) {
       *file += "[YYYY-MM]";
     },
     "12", "[-4] log file name is invalid pattern"},
    {"NoListenerGives13", 0,
     [](ShipTree&, std::string*, std::string* ipPort, std::string*, std::string*, std::vector<std::string>*) {
       *ipPort = ftptest::ClosedHostPort();
     },
     "13", "connect failed ["},
    {"WrongPasswordGives14", 0,
     [](ShipTree&, std::string*, std::string*, std::string*, std::string* password, std::vector<std::string>*) {
       *password = "wrong-2718";
     },
     "14", "login failed[orvtest][530 Authentication failed.]"},
    {"LinkWithCompressionGives15", 1,
     [](ShipTree& tree, std::string* file, std::string*, std::string*, std::string*, std::vector<std::string>*) {
       const std::string link = tree.tmp.file("logs/link.log");
       ASSERT_EQ(::symlink(file->c_str(), link.c_str()), 0);
       *file = link;
     },
     "15", "gzip file no exist["},
    {"GzipFailingGives15", 1,
     [](ShipTree& tree, std::string*, std::string*, std::string*, std::string*, std::vector<std::string>* env) {
       FakeGzip(tree, env, "echo partial; exit 1");
     },
     "15", "gzip failed with status 1"},
    {"GzipKilledGives15", 1,
     [](ShipTree& tree, std::string*, std::string*, std::string*, std::string*, std::vector<std::string>* env) {
       FakeGzip(tree, env, "echo partial; kill -9 $$");
     },
     "15", "gzip killed by signal 9"},
    {"StorAnswered550Gives16", 0,
     [](ShipTree&, std::string*, std::string*, std::string* dest, std::string*, std::vector<std::string>*) {
       *dest = "/no-such-folder/";
     },
     "16", "ftp send failed[size no match]"},
    {"LinkWithoutCompressionGives16", 0,
     [](ShipTree& tree, std::string* file, std::string*, std::string*, std::string*, std::vector<std::string>*) {
       const std::string link = tree.tmp.file("logs/link.log");
       ASSERT_EQ(::symlink(file->c_str(), link.c_str()), 0);
       *file = link;
     },
     "16", "result =[1], size=[20000]"},
};
INSTANTIATE_TEST_SUITE_P(Table, FtpshipEnds, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST(Ftpship, WithoutArgumentPrintsItsUsage) {
  ShipTree tree;
  EXPECT_EQ(ShipTree::Wait(tree.Start({}, false), 30), 1);
  EXPECT_EQ(tree.Output(), "usage: ftpship <ftpinfo.conf>\n");
  EXPECT_FALSE(tooltest::Exists(tree.Path("ftpstatus")));
}

TEST(Ftpship, StatusIs2WhileThePeerHoldsTheStorReply) {
  FTP_PEER_OR_SKIP();
  ShipTree tree;
  const std::string hold = tree.tmp.write("hold", "");
  FtpPeer peer(tree.tmp, {"--hold", hold});
  ASSERT_TRUE(peer.Ready());
  const std::string content = Bytes(100000, 4);
  const std::string file = tree.tmp.write("logs/app.log", content);
  tree.Conf(peer.HostPort(), file, 0);
  const pid_t pid = tree.Start();
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(peer.Home() + "/app.log") == content; }, 30));
  EXPECT_EQ(tree.Status(), "2");
  ::unlink(hold.c_str());
  EXPECT_EQ(ShipTree::Wait(pid, 30), 1) << tree.Output();
  EXPECT_EQ(tree.Status(), "3");
}

// The 20,000-byte file is read and sent in blocks of 8192, 8192 and 3616 bytes.
TEST(Ftpship, ReadsTheFileInBlocksOf8192Bytes) {
  FTP_PEER_OR_SKIP();
  if (Sh("strace -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "strace cannot trace here";
  ShipTree tree;
  FtpPeer peer(tree.tmp);
  ASSERT_TRUE(peer.Ready());
  const std::string file = tree.tmp.write("logs/app.log", Bytes(20000, 8));
  tree.Conf(peer.HostPort(), file, 0);
  const std::string trace = tree.tmp.file("trace");
  // The leak check cannot run under a tracer: it is left out of this run.
  const int rc = Sh("cd " + Q(tree.Ftp()) + " && ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -qq -o " + Q(trace) + " -e trace=read -P " + Q(file) + " " +
                    Q(kProgram) + " ftpinfo.conf >/dev/null 2>&1");
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(tree.Status(), "3");
  std::vector<std::string> reads;
  for (const std::string& line : tooltest::Lines(ReadFile(trace))) {
    // strace pads short calls before their " = result".
    const size_t eq = line.rfind(" = ");
    if (line.compare(0, 5, "read(") == 0 && eq != std::string::npos) reads.push_back(line.substr(eq + 3));
  }
  EXPECT_EQ(reads, (std::vector<std::string>{"8192", "8192", "3616", "0"})) << ReadFile(trace);
}

// In process: the run on a clock the test moves, in the sender's folder.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) {
    char cwd[4096];
    m_cwd = ::getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : "/";
    EXPECT_EQ(::chdir(dir.c_str()), 0);
  }
  ~InFolder() { EXPECT_EQ(::chdir(m_cwd.c_str()), 0); }

 private:
  std::string m_cwd;
};

TEST(Ftpship, GreetingHeldGives1ThenAfterFiveSeconds13) {
  ShipTree tree;
  ftptest::SilentListener silent;
  const std::string file = tree.tmp.write("logs/app.log", "line\n");
  tree.Conf(silent.HostPort(), file, 1);
  ftptest::JumpClock clock;
  InFolder in(tree.Ftp());
  ftptest::CaptureStderr err(tree.tmp.file("stderr"));
  CFtpship ship;
  auto run = std::async(std::launch::async, [&] { return ship.FStartSend("ftpinfo.conf"); });
  ASSERT_TRUE(silent.AcceptOne(30));
  EXPECT_EQ(tree.Status(), "1");
  EXPECT_EQ(tree.Temps().size(), 1u);
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  clock.Jump(5);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(run.get(), 0);
  EXPECT_EQ(tree.Status(), "13");
  EXPECT_NE(tree.Log().find("time out, send failed work-level [1]"), std::string::npos) << tree.Log();
  EXPECT_EQ(tree.Temps(), std::vector<std::string>{});
}

TEST(Ftpship, TransferPastThreeHoursGives17) {
  FTP_PEER_OR_SKIP();
  ShipTree tree;
  FtpPeer peer(tree.tmp, {"--throttle", "65536"});
  ASSERT_TRUE(peer.Ready());
  const std::string content = Bytes(8 << 20, 6);
  const std::string file = tree.tmp.write("logs/app.log", content);
  tree.Conf(peer.HostPort(), file, 1);
  ftptest::JumpClock clock;
  InFolder in(tree.Ftp());
  ftptest::CaptureStderr err(tree.tmp.file("stderr"));
  CFtpship ship;
  auto run = std::async(std::launch::async, [&] { return ship.FStartSend("ftpinfo.conf"); });
  ASSERT_TRUE(WaitUntil([&] { return tree.Status() == "2"; }, 30)) << tree.Status();
  clock.Jump(10790);
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  clock.Jump(20);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(run.get(), 0);
  EXPECT_EQ(tree.Status(), "17");
  EXPECT_NE(tree.Log().find("time out, send failed work-level [2]"), std::string::npos) << tree.Log();
  EXPECT_EQ(tree.Temps(), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(file), content);
}

TEST(Ftpship, SendsThePreviousDaysFile) {
  FTP_PEER_OR_SKIP();
  ShipTree tree;
  FtpPeer peer(tree.tmp);
  ASSERT_TRUE(peer.Ready());
  Sh("mkdir " + Q(peer.Home() + "/upload"));
  tree.tmp.write("logs/app_20240301.log", "first of March\n");
  tree.tmp.write("logs/app_20240302.log", "second of March\n");
  tree.Conf(peer.HostPort(), tree.tmp.file("logs/app_[YYYYMMDD].log"), 1, "/upload/");
  // 00:30 on 2 March 2024 (the tests run with TZ=UTC).
  ftptest::JumpClock clock(1709339400);
  InFolder in(tree.Ftp());
  CFtpship ship;
  EXPECT_EQ(ship.FStartSend("ftpinfo.conf"), 1);
  EXPECT_EQ(tree.Status(), "3");
  EXPECT_EQ(tooltest::Names(peer.Home() + "/upload"), std::vector<std::string>{"app_20240301.log.gz"});
  EXPECT_EQ(Sh("zcat " + Q(peer.Home() + "/upload/app_20240301.log.gz") + " | grep -qx 'first of March'"), 0);
  EXPECT_NE(tree.Log().find("Des name[/upload/app_20240301.log.gz]"), std::string::npos) << tree.Log();
}

struct CrashCase {
  const char* name;
  int signo;
};
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }
class FtpshipCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(FtpshipCrash, EndsNonZeroAfterItsLogLine) {
  const CrashCase& c = GetParam();
  ShipTree tree;
  ftptest::SilentListener silent;
  const std::string file = tree.tmp.write("logs/app.log", "line\n");
  tree.Conf(silent.HostPort(), file, 1);
  const pid_t pid = tree.Start();
  ASSERT_TRUE(silent.AcceptOne(30));
  EXPECT_EQ(tree.Temps().size(), 1u);
  ::kill(pid, c.signo);
  EXPECT_EQ(ShipTree::Wait(pid, 30), 128 + c.signo);
  const std::string line = "signal " + std::to_string(c.signo) + " received: the program ends\n";
  EXPECT_NE(tree.Log().find("][INFO][LOG]" + line), std::string::npos) << tree.Log();
  EXPECT_NE(tree.Output().find(line), std::string::npos);
  EXPECT_EQ(tree.Temps(), std::vector<std::string>{});
  EXPECT_EQ(tree.Status(), "1");
}

const CrashCase kCrashes[] = {{"Segv", SIGSEGV}, {"Bus", SIGBUS}};
INSTANTIATE_TEST_SUITE_P(Table, FtpshipCrash, ::testing::ValuesIn(kCrashes),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

TEST(Ftpship, LeftoversOfSendersThatDiedGoAtStart) {
  ShipTree tree;
  ftptest::SilentListener silent;
  const std::string file = tree.tmp.write("logs/app.log", "line\n");
  tree.Conf(silent.HostPort(), file, 1);
  // A sender that still runs, holding its temporary.
  const pid_t live = tree.Start();
  ASSERT_TRUE(silent.AcceptOne(30));
  const std::string liveTemp = "ftpship." + std::to_string(live) + ".gz.tmp";
  ASSERT_EQ(tree.Temps(), std::vector<std::string>{liveTemp});
  // Files of senders that died: a pid nobody has, and one another program has now.
  const std::string self = std::to_string(::getpid());
  for (const std::string& name : {std::string("ftpship.999999999.gz.tmp"), "ftpship." + self + ".gz.tmp",
                                  std::string("ftpstatus.999999998.tmp")}) {
    tree.tmp.write("TAVAgent/bin/shell/SERVICE_LOG/ftp/" + name, "old");
  }
  tree.tmp.write("TAVAgent/bin/shell/SERVICE_LOG/ftp/ftpship.12.gz.tmp.keep", "not one of them");
  tree.Conf(silent.HostPort(), file + ".missing", 1);
  EXPECT_EQ(tree.Run(), 1);
  EXPECT_EQ(tree.Status(), "12");
  std::vector<std::string> kept{liveTemp, "ftpship.12.gz.tmp.keep"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(tree.Temps(), kept);
  EXPECT_NE(tree.Log().find("left-over removed[ftpship.999999999.gz.tmp]"), std::string::npos) << tree.Log();
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
}

}  // namespace
