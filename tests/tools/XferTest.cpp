// File-transfer clients xfersend and xferrecv: the framing, the message sequences a file
// server sees, pacing, the refusals and failures, and whole round trips.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "XferTest.h"
#include "support/ManualClock.h"
#include "tools/shared/XferSession.h"
#include "tools/xferrecv/XferRecv.h"
#include "tools/xfersend/XferSend.h"

using tooltest::Exists;

using xfertest::Server;
using xfertest::Tree;

namespace {

std::string Blob(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) % 256);
  return s;
}

std::vector<std::string> SendArgs(int port, int id, const std::string& size, const std::string& file,
                                  const std::string& count = "0", const std::string& pause = "0") {
  return {ORV_XFERSEND, "127.0.0.1", std::to_string(port), count, pause, std::to_string(id), size, file};
}

std::vector<std::string> RecvArgs(int port, int id, const std::string& size, unsigned long long total,
                                  const std::string& file, const std::string& overwrite = "0") {
  return {ORV_XFERRECV, "127.0.0.1", std::to_string(port), "0", "0", std::to_string(id), size,
          std::to_string(total), file, overwrite};
}

// The header lines of the record (the digest lines left out).
std::vector<std::string> Headers(const Server& server) {
  std::vector<std::string> out;
  for (const std::string& l : server.record()) {
    if (!l.empty() && l[0] >= '0' && l[0] <= '9') out.push_back(l);
  }
  return out;
}

// A clock whose sleeps record the size the watched file had when each began.
class SleepRecorder : public ManualClock {
 public:
  explicit SleepRecorder(std::string watched) : m_watched(std::move(watched)) {}
  void sleepUs(long us) override {
    struct stat st;
    sizes.push_back(::stat(m_watched.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1);
    ManualClock::sleepUs(us);
  }
  std::vector<long> sizes;

 private:
  std::string m_watched;
};

int RunInProcess(int (*run)(const std::string&, int, char**), const std::string& dir, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  return run(dir, static_cast<int>(args.size()), argv.data());
}

}  // namespace

TEST(XferHeader, FieldsAreBigEndianAndUnsigned) {
  struct Row {
    int code, tsid, length;
    std::vector<unsigned char> bytes;
  } rows[] = {
      {1, 0, 0, {0, 1, 0, 0, 0, 0, 0, 0}},
      {5, 7, 1808, {0, 5, 0, 0, 0, 7, 0x07, 0x10}},
      {6, 0x7fffffff, 65535, {0, 6, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {65535, -1, 32768, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x80, 0x00}},
  };
  for (const Row& r : rows) {
    unsigned char h[kXferHeaderSize];
    fSetHeader(h, r.code, r.tsid, r.length);
    EXPECT_EQ(std::vector<unsigned char>(h, h + kXferHeaderSize), r.bytes) << r.code;
    int code = 0, tsid = 0, length = 0;
    fgXferGetHeader(h, &code, &tsid, &length);
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(tsid, r.tsid);
    EXPECT_EQ(length, r.length);
  }
}

TEST(XferSend, MessageSequenceFollowsTheFileSize) {
  struct Row {
    size_t size;
    std::vector<std::string> headers;
  } rows[] = {
      {10000, {"1 0", "3 4096", "4 4096", "5 1808", "6 0"}},
      {4096, {"1 0", "5 4096", "6 0"}},
      {0, {"1 0", "6 0"}},
  };
  for (const Row& r : rows) {
    Tree tree;
    Server server(tree.tmp, {});
    const std::string file = tree.tmp.write("src.bin", Blob(r.size));
    EXPECT_EQ(tooltest::Run(SendArgs(server.port, 3, "4096", file), tree.bin, tree.tmp), 1);
    EXPECT_FALSE(server.await("sha ").empty());
    EXPECT_EQ(Headers(server), r.headers) << r.size;
    EXPECT_EQ(server.await("sha "), "sha " + xfertest::Sha256(tree.tmp, file) + " " + std::to_string(r.size));
    EXPECT_TRUE(Exists(tree.bin + "/SendChkFile3"));
    const std::string log = tree.log("xfersend", 3);
    EXPECT_NE(log.find("send success\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Send normal end.\n"), std::string::npos);
  }
}

TEST(XferSend, UnreadableSourceSendsCodeFour) {
  Tree tree;
  Server server(tree.tmp, {});
  EXPECT_EQ(tooltest::Run(SendArgs(server.port, 4, "4096", tree.tmp.file("missing")), tree.bin, tree.tmp), 0);
  EXPECT_FALSE(server.await("sha ").empty());
  EXPECT_EQ(Headers(server), (std::vector<std::string>{"1 0", "4 0"}));
  EXPECT_FALSE(Exists(tree.bin + "/SendChkFile4"));
  EXPECT_NE(tree.log("xfersend", 4).find("fopen failed[No such file or directory]"), std::string::npos);
}

TEST(XferPacing, SleepsBeforeEveryCountPlusOnePacket) {
  // Five packets of 100 bytes: with 2 between pauses the receiver sleeps before the 3rd and
  // 5th body, with 0 once before the first; the sender after its 3rd and 5th send.
  struct Row {
    const char* count;
    std::vector<long> recvSleeps;
    size_t sendSleeps;
  } rows[] = {{"2", {200, 400}, 2}, {"0", {0}, 1}, {"1", {100, 200, 300, 400}, 4}};
  for (const Row& r : rows) {
    Tree tree;
    const std::string target = tree.tmp.file("in/target.bin");
    {
      Server server(tree.tmp, {"--serve-size", "500", "--packet", "100"});
      SleepRecorder clock(tree.tmp.file("in/.target.bin.xferrecv.9"));
      fgClockSet(&clock);
      std::vector<std::string> args = RecvArgs(server.port, 9, "100", 500, target);
      args[3] = r.count;
      args[4] = "250000";
      EXPECT_EQ(RunInProcess(fgXferRecvRun, tree.bin, args), 1);
      fgClockSet(nullptr);
      EXPECT_EQ(clock.sizes, r.recvSleeps) << r.count;
      EXPECT_TRUE(Exists(tree.bin + "/RecvChkFile9"));
    }
    {
      // The sender sleeps after its sends: after the 3rd and 5th with 2, after the 1st with 0.
      Server server(tree.tmp, {});
      SleepRecorder clock(target);
      fgClockSet(&clock);
      EXPECT_EQ(RunInProcess(fgXferSendRun, tree.bin, SendArgs(server.port, 9, "100", target, r.count, "250000")), 1);
      fgClockSet(nullptr);
      EXPECT_EQ(clock.sizes.size(), r.sendSleeps) << r.count;
      EXPECT_EQ(server.await("sha ").substr(0, 4), "sha ");
    }
  }
}

TEST(XferRecv, FailedReceptionsLeaveNoFile) {
  struct Row {
    const char* name;
    std::vector<std::string> server;
    const char* size;
    unsigned long long total;
    const char* logLine;
  } rows[] = {
      {"code4 reply", {"--answer-code4"}, "4096", 10, "RcvData body size get failed. data size invalid. size:[0]"},
      {"short stream", {"--serve-size", "300", "--packet", "100"}, "100", 500,
       "file recv failed. file size not equal.[300/500]"},
      {"long stream", {"--serve-size", "500", "--packet", "100"}, "100", 300,
       "file recv failed. file size not equal.[400/300]"},
      {"body over transfer size", {"--serve-size", "500", "--packet", "200"}, "100", 500,
       "RcvData failed. body longer than transfer size. header[200],transfer size:[100]"},
  };
  for (const Row& r : rows) {
    Tree tree;
    Server server(tree.tmp, r.server);
    const std::string target = tree.tmp.file("out/t.bin");
    EXPECT_EQ(tooltest::Run(RecvArgs(server.port, 5, r.size, r.total, target), tree.bin, tree.tmp), 1) << r.name;
    EXPECT_FALSE(server.await("6 ").empty()) << r.name;
    EXPECT_FALSE(Exists(target)) << r.name;
    EXPECT_EQ(tooltest::Names(tree.tmp.file("out")), std::vector<std::string>{}) << r.name;
    EXPECT_FALSE(Exists(tree.bin + "/RecvChkFile5")) << r.name;
    const std::string log = tree.log("xferrecv", 5);
    EXPECT_NE(log.find(r.logLine), std::string::npos) << r.name << "\n" << log;
    EXPECT_NE(log.find("file recv failed.\n"), std::string::npos) << r.name;
  }
}

TEST(XferRecv, OverwriteFlagKeepsAnExistingTargetWithoutConnecting) {
  Tree tree;
  const std::string target = tree.tmp.write("keep/t.txt", "old");
  // A port nothing listens on: a connect would fail and leave no check file.
  EXPECT_EQ(tooltest::Run(RecvArgs(tooltest::FreeTcpPort(), 6, "4096", 10, target, "1"), tree.bin, tree.tmp), 0);
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_TRUE(Exists(tree.bin + "/RecvChkFile6"));
  const std::string log = tree.log("xferrecv", 6);
  EXPECT_NE(log.find("file already exists[" + target + "],Recv normal end..\n"), std::string::npos);
  EXPECT_EQ(log.find("connect try"), std::string::npos);
}

TEST(XferRecv, TemporaryFileNeverFollowsALink) {
  // A link left where the temporary file goes must not lead the data into another file.
  Tree tree;
  Server server(tree.tmp, {"--serve-size", "10", "--packet", "100"});
  const std::string victim = tree.tmp.write("victim", "keep me");
  tree.tmp.write("dst/.keep", "");
  ASSERT_EQ(::symlink(victim.c_str(), tree.tmp.file("dst/.t.bin.xferrecv.7").c_str()), 0);
  ::umask(022);
  EXPECT_EQ(tooltest::Run(RecvArgs(server.port, 7, "100", 10, tree.tmp.file("dst/t.bin")), tree.bin, tree.tmp), 1);
  EXPECT_EQ(ReadFile(victim), "keep me");
  EXPECT_EQ(ReadFile(tree.tmp.file("dst/t.bin")).size(), 10u);
  struct stat st;
  ASSERT_EQ(::lstat(tree.tmp.file("dst/t.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(tooltest::Names(tree.tmp.file("dst")), (std::vector<std::string>{".keep", "t.bin"}));
}

TEST(XferClients, BadArgumentsAreRefusedBeforeConnecting) {
  struct Row {
    const char* name;
    bool recv;
    const char* size;
    const char* file;
    const char* conf;
    const char* logLine;
  } rows[] = {
      {"recv size 0", true, "0", "/tmp/x", "", "transfer size invalid[0]"},
      {"recv size 65536", true, "65536", "/tmp/x", "", "transfer size invalid[65536]"},
      {"send size word", false, "abc", "/tmp/x", "", "transfer size invalid[abc]"},
      {"recv relative name", true, "100", "rel/x", "", "file full name invalid[rel/x]"},
      {"send folder name", false, "100", "/tmp/", "", "file full name invalid[/tmp/]"},
      {"recv ipv6", true, "100", "/tmp/x", "SOCKET_IPV6_FLAG=1\n", "IPv6 transfers are not supported"},
      {"send ipv6", false, "100", "/tmp/x", "SOCKET_IPV6_FLAG=1\n", "IPv6 transfers are not supported"},
  };
  for (const Row& r : rows) {
    Tree tree(r.conf);
    Server server(tree.tmp, {});
    const std::vector<std::string> args =
        r.recv ? RecvArgs(server.port, 8, r.size, 10, r.file) : SendArgs(server.port, 8, r.size, r.file);
    EXPECT_EQ(tooltest::Run(args, tree.bin, tree.tmp), 0) << r.name;
    const std::string log = tree.log(r.recv ? "xferrecv" : "xfersend", 8);
    EXPECT_NE(log.find(r.logLine), std::string::npos) << r.name << "\n" << log;
    EXPECT_EQ(log.find("connect try"), std::string::npos) << r.name;
    EXPECT_TRUE(server.record().empty()) << r.name;
  }
}

TEST(XferClients, TooFewArgumentsPrintTheUsage) {
  Tree tree;
  std::string err;
  EXPECT_EQ(tooltest::Run({ORV_XFERRECV, "127.0.0.1", "1"}, tree.bin, tree.tmp, &err), 1);
  EXPECT_NE(err.find("used error : " ORV_XFERRECV " [server ip]"), std::string::npos) << err;
  EXPECT_NE(err.find("[overwirte flag]\n"), std::string::npos);
  EXPECT_EQ(tooltest::Run({ORV_XFERSEND}, tree.bin, tree.tmp, &err), 1);
  EXPECT_NE(err.find("[transfer size][file full name]\n"), std::string::npos) << err;
}

TEST(XferRecv, SilentServerEndsTheRunAtTheTimeLimit) {
  Tree tree;
  Server server(tree.tmp, {"--silent"});
  const std::string target = tree.tmp.file("slow/t.bin");
  EXPECT_EQ(tooltest::Run(RecvArgs(server.port, 2, "100", 10, target), tree.bin, tree.tmp), 0);
  EXPECT_EQ(Headers(server), std::vector<std::string>{"2 0"});
  EXPECT_EQ(tooltest::Names(tree.tmp.file("slow")), std::vector<std::string>{});
  EXPECT_FALSE(Exists(tree.bin + "/RecvChkFile2"));
  EXPECT_NE(tree.log("xferrecv", 2).find("recv time out"), std::string::npos);
}

TEST(XferRoundTrip, FilesComeBackWhole) {
  for (size_t size : {0u, 1u, 4095u, 4096u, 4097u}) {
    Tree tree;
    Server server(tree.tmp, {"--packet", "4096"});
    const std::string src = tree.tmp.write("src.bin", Blob(size));
    EXPECT_EQ(tooltest::Run(SendArgs(server.port, 1, "4096", src), tree.bin, tree.tmp), 1);
    const std::string sha = xfertest::Sha256(tree.tmp, src);
    EXPECT_EQ(server.await("sha "), "sha " + sha + " " + std::to_string(size));
    const std::string back = tree.tmp.file("a/b/back.bin");
    EXPECT_EQ(tooltest::Run(RecvArgs(server.port, 1, "4096", size, back), tree.bin, tree.tmp), 1);
    EXPECT_EQ(xfertest::Sha256(tree.tmp, back), sha) << size;
    EXPECT_TRUE(Exists(tree.bin + "/RecvChkFile1")) << size;
    EXPECT_EQ(tooltest::Names(tree.tmp.file("a/b")), std::vector<std::string>{"back.bin"});
  }
}

TEST(XferClients, SignalsAreLoggedAndACrashEndsNonZero) {
  Tree tree;
  Server server(tree.tmp, {"--silent"});
  const pid_t pid = tooltest::Start(RecvArgs(server.port, 12, "100", 10, tree.tmp.file("sig/t.bin")), tree.bin,
                                    tree.tmp.file("sig.err"));
  ASSERT_FALSE(server.await("2 0").empty());
  ::kill(pid, SIGHUP);
  EXPECT_TRUE(WaitUntil([&] { return tree.log("xferrecv", 12).find("Catched SIGHUP signal(DEBUG NO : 1)") != std::string::npos; }));
  ::kill(pid, SIGSEGV);
  int status = 0;
  ASSERT_TRUE(tooltest::WaitExit(pid, 30, &status));
  EXPECT_EQ(tooltest::ExitCode(status), 128 + SIGSEGV);
  EXPECT_NE(ReadFile(tree.tmp.file("sig.err")).find("Catched SIGSEGV signal"), std::string::npos);
  EXPECT_FALSE(Exists(tree.bin + "/RecvChkFile12"));
}
