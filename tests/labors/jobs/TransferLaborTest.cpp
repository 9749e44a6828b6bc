// The file-transfer labor "4.61" through its contract, with the real transfer clients and the
// Python file server on 127.0.0.1: transfers answered unasked once the client ends, the
// refusals, directory creation, the time-out and the kill that end the client's whole session
// (also a kill before the client starts), stale check files, and the purge of client logs.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AgentTree.h"
#include "JobsLaborTestUtil.h"
#include "PyPeer.h"
#include "common/Poll.h"
#include "labors/jobs/CPLUFileTransferLabor.h"
#include "messaging/QapTypes.h"
#include "support/Processes.h"
#include "unit/UnitFlags.h"

namespace {

struct XferSet {
  unsigned int index = 7;
  int request = 1;
  int timeOut = 0;
  std::string server = "127.0.0.1";
  int port = 0;
  std::string name;
  unsigned int fileType = 1;
  unsigned int status = 1;
  unsigned long long offset = 0;
  unsigned long long total = 0;
  int leftOut = 0;        // an item not sent
  int wrongType = 0;      // an item sent as the OCTET STRING "xx"
  int controlLength = 4;
};

std::string Item(int k, unsigned int index) { return "4.61.1." + std::to_string(k) + "." + std::to_string(index); }

void Build(CQapData* msg, const XferSet& s, unsigned int reqId, char manager) {
  msg->setVersion(1);
  msg->setPduType(D_PDU_SET);
  msg->setRequestID(reqId);
  msg->setManagerID(manager);
  const char control[4] = {static_cast<char>(s.request), 0, static_cast<char>(s.timeOut >> 8), static_cast<char>(s.timeOut & 0xFF)};
  const std::vector<std::pair<char, std::string>> items = {
      {D_VB_UNSIGNED32, std::to_string(s.index)}, {D_VB_NPACKET, ""}, {D_VB_OCTETSTRING, s.server},
      {D_VB_UNSIGNED32, std::to_string(s.port)},  {D_VB_UNSIGNED32, "1000"}, {D_VB_UNSIGNED32, "0"},
      {D_VB_OCTETSTRING, s.name},                 {D_VB_OCTETSTRING, "root"}, {D_VB_OCTETSTRING, "root"},
      {D_VB_OCTETSTRING, "rw-r-----"},            {D_VB_UNSIGNED32, std::to_string(s.fileType)},
      {D_VB_UNSIGNED32, std::to_string(s.status)}, {D_VB_NLONG64, std::to_string(s.offset)},
      {D_VB_UNSIGNED32, "4096"},                  {D_VB_NLONG64, std::to_string(s.total)}, {D_VB_NULL, ""},
      {D_VB_UNSIGNED32, "0"}};
  for (int k = 1; k <= 17; ++k) {
    if (k == s.leftOut) continue;
    const std::string oid = Item(k, s.index);
    if (k == s.wrongType) {
      msg->set_vb(oid.c_str(), D_VB_OCTETSTRING, "xx");
    } else if (k == 2) {
      msg->set_vb_packet(oid.c_str(), control, s.controlLength);
    } else {
      msg->set_vb(oid.c_str(), items[static_cast<size_t>(k - 1)].first, items[static_cast<size_t>(k - 1)].second.c_str());
    }
  }
}

// The processes one of whose arguments holds text (a transfer's own file name).
int Holding(const std::string& text) {
  int n = 0;
  DIR* proc = ::opendir("/proc");
  while (const dirent* e = proc != nullptr ? ::readdir(proc) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string args = ReadFile(std::string("/proc/") + e->d_name + "/cmdline");
    for (char& ch : args) ch = ch == '\0' ? ' ' : ch;
    if (args.find(text) != std::string::npos && ProcessRunning(std::atoi(e->d_name))) ++n;
  }
  if (proc != nullptr) ::closedir(proc);
  return n;
}

std::string Col(const Sent& s, int k, unsigned int index) { return jobstest::ValueOf(s, Item(k, index)); }

class TransferLabor : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.managers = "MANAGER1_KEY=key-one\nMANAGER2_KEY=key-two\n";
    tree.tav += "SOCKET_IPV6_FLAG=0\n";
    tree.dir().write("TAVAgent/bin/file/.keep", "");
    bin = tree.dir().file("TAVAgent/bin/");
    ASSERT_EQ(::symlink(ORV_XFERSEND, (bin + "xfersend").c_str()), 0);
    ASSERT_EQ(::symlink(ORV_XFERRECV, (bin + "xferrecv").c_str()), 0);
    labor.fSetPropManager(tree.Registry());
    labor.fSetTCPManagerUnit(&tmu);
    g_nSETRespSkip = 0;
  }
  int Set(const XferSet& s, int* count = nullptr, CQapData* reply = nullptr, unsigned int reqId = 61, char manager = 2) {
    CQapData request;
    Build(&request, s, reqId, manager);
    return jobstest::SetThrough(&labor, &request, count, reply);
  }
  bool Answers(size_t n) { return jobstest::AwaitAnswers(&labor, tmu, n); }

  AgentTree tree;
  std::string bin;
  RecordingTmu tmu;
  CPLUFileTransferLabor labor;
};

TEST_F(TransferLabor, SentAndReceivedFilesAreAnsweredWhenTheClientEnds) {
  TempDir peerDir;
  PyPeer server(peerDir, "tests/support/xfer_server.py", {});
  std::string data;
  for (int i = 0; i < 200000; ++i) data += static_cast<char>('a' + i % 26);
  XferSet send;
  send.port = server.port;
  send.name = tree.dir().write("out/source.bin", data);
  ASSERT_EQ(Set(send), 1);
  EXPECT_EQ(g_nSETRespSkip, 1);
  EXPECT_TRUE(tmu.sent.empty());
  ASSERT_TRUE(Answers(1));
  const Sent& sent = tmu.sent[0];
  EXPECT_EQ(sent.requestID, 61u);
  EXPECT_EQ(sent.managerID, 2);
  EXPECT_EQ(Col(sent, 12, 7), "3");
  EXPECT_EQ(Col(sent, 2, 7), "\x01");  // error byte 0 ends the recorded text
  EXPECT_EQ(Col(sent, 16, 7), "");
  EXPECT_EQ(Col(sent, 6, 7), "0");
  EXPECT_FALSE(tree.Exists(bin + "SendChkFile7"));

  XferSet recv = send;
  recv.index = 8;
  recv.request = 2;
  recv.total = data.size();
  recv.name = tree.dir().file("in/deeper/copy.bin");
  g_nSETRespSkip = 0;
  ASSERT_EQ(Set(recv, nullptr, nullptr, 62, 1), 1);
  ASSERT_TRUE(Answers(2));
  EXPECT_EQ(tmu.sent[1].requestID, 62u);
  EXPECT_EQ(tmu.sent[1].managerID, 1);
  EXPECT_EQ(Col(tmu.sent[1], 12, 8), "3");
  EXPECT_EQ(ReadFile(recv.name), data);
  EXPECT_FALSE(tree.Exists(bin + "RecvChkFile8"));
}

TEST_F(TransferLabor, RefusedSetsAreAnsweredAtOnce) {
  struct Case {
    const char* name;
    XferSet set;
    int count;
    const char* text;
    const char* status;
  };
  const std::string abs = tree.dir().file("x.bin");
  XferSet base;
  base.port = 9;
  base.name = abs;
  XferSet missing = base;
  missing.leftOut = 17;
  XferSet fifth = base;
  fifth.wrongType = 5;
  XferSet shortControl = base;
  shortControl.controlLength = 3;
  XferSet relative = base;
  relative.name = "../conf/TAVAgent.conf";
  XferSet named = base;
  named.server = "files.example";
  XferSet longServer = base;
  longServer.server = std::string(64, '1');
  XferSet dirSend = base;
  dirSend.fileType = 0;
  dirSend.status = 9;
  XferSet dirOther = dirSend;
  dirOther.request = 5;
  const std::vector<Case> cases = {
      {"sixteen items", missing, 16, "oid count no match[16]", "4"},
      {"a wrongly typed fifth item", fifth, 4, "oid count no match[0]", "4"},
      {"a control block of 3 bytes", shortControl, 1, "oid count no match[0]", "4"},
      {"a relative full name", relative, 17, "file full name is not an absolute path", "4"},
      {"a server by name", named, 17, "server address is not a numeric address", "4"},
      {"a server longer than its field", longServer, 2, "oid count no match[0]", "4"},
      {"a directory to send", dirSend, 17, "Transfer Type is inconsistent", "9"},
      {"a directory with another request code", dirOther, 17, "Transfer Type is inconsistent", "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tmu.sent.clear();
    g_nSETRespSkip = 0;
    int count = -1;
    ASSERT_EQ(Set(c.set, &count), 1);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(g_nSETRespSkip, 0);
    ASSERT_EQ(tmu.sent.size(), 1u);
    EXPECT_EQ(tmu.sent[0].requestID, 61u);
    EXPECT_EQ(Col(tmu.sent[0], 16, 7), c.text);
    EXPECT_EQ(Col(tmu.sent[0], 12, 7), c.status);
  }
  EXPECT_FALSE(tree.Exists(abs));
}

TEST_F(TransferLabor, SameIndexAndOverflowAreRefusedWhileAJobRuns) {
  ASSERT_EQ(labor.fSetMaxTransferCount(1), 1);
  TempDir peerDir;
  PyPeer server(peerDir, "tests/support/xfer_server.py", {"--silent"});
  XferSet s;
  s.request = 2;
  s.port = server.port;
  s.total = 100;
  s.name = tree.dir().file("in/a.bin");
  ASSERT_EQ(Set(s), 1);
  XferSet other = s;
  other.index = 9;
  XferSet more = s;
  more.offset = 100;
  for (const auto& c : std::vector<std::pair<XferSet, const char*>>{{s, "same index"}, {other, "file transfer job overflow"},
                                                                   {more, "file transfer job overflow"}}) {
    tmu.sent.clear();
    ASSERT_EQ(Set(c.first), 1);
    ASSERT_EQ(tmu.sent.size(), 1u);
    EXPECT_EQ(Col(tmu.sent[0], 16, c.first.index), c.second);
  }
}

TEST_F(TransferLabor, DirectoryIsCreatedAndAnsweredInTheSetResponse) {
  XferSet s;
  s.request = 2;
  s.fileType = 0;
  s.name = tree.dir().file("made/one/two/");
  CQapData reply;
  int count = 0;
  ASSERT_EQ(Set(s, &count, &reply), 1);
  EXPECT_EQ(count, 17);
  EXPECT_TRUE(tmu.sent.empty());
  EXPECT_EQ(reply.getVBLength(), 17);
  for (const char* d : {"made", "made/one", "made/one/two"}) {
    struct stat st;
    ASSERT_EQ(::stat(tree.dir().file(d).c_str(), &st), 0) << d;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0770u) << d;
  }
}

TEST_F(TransferLabor, TimeOutOrKillEndsTheClientsWholeSession) {
  TempDir peerDir;
  PyPeer server(peerDir, "tests/support/xfer_server.py", {"--silent"});
  struct Case {
    const char* name;
    bool kill;
    bool staleCheck;
    const char* errByte;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"time-out", false, false, "\x02\x04", "File transfer time out"},
      {"time-out with a stale check file of the index", false, true, "\x02\x04", "File transfer time out"},
      {"kill request", true, false, "\x02\x03", "Fails to receive files"},
  };
  unsigned int index = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tmu.sent.clear();
    XferSet s;
    s.index = ++index;
    s.request = 2;
    s.timeOut = c.kill ? 0 : 1;
    s.port = server.port;
    s.total = 1000;
    s.name = tree.dir().file("in/" + std::to_string(index));
    if (c.staleCheck) tree.dir().write("TAVAgent/bin/RecvChkFile" + std::to_string(index), "");
    ASSERT_EQ(Set(s), 1);
    ASSERT_TRUE(WaitUntil([&] { return server.record().size() >= static_cast<size_t>(index - 20); }));
    if (c.kill) {
      XferSet kill = s;
      kill.request = 3;
      CQapData reply;
      int count = 0;
      ASSERT_EQ(Set(kill, &count, &reply), 1);
      EXPECT_EQ(count, 16);
      EXPECT_EQ(reply.getVBLength(), 2);
    }
    ASSERT_TRUE(Answers(1));
    EXPECT_EQ(Col(tmu.sent[0], 2, s.index), c.errByte);
    EXPECT_EQ(Col(tmu.sent[0], 16, s.index), c.text);
    EXPECT_EQ(Col(tmu.sent[0], 12, s.index), "4");
    EXPECT_FALSE(tree.Exists(s.name));
    EXPECT_TRUE(WaitUntil([&] { return Holding(s.name) == 0; }));
  }
}

TEST_F(TransferLabor, KillBeforeOrAfterTheClientStartsSparesTheAgent) {
  TempDir peerDir;
  PyPeer server(peerDir, "tests/support/xfer_server.py", {"--silent"});
  for (unsigned int index = 40; index < 45; ++index) {
    tmu.sent.clear();
    XferSet s;
    s.index = index;
    s.request = 2;
    s.port = server.port;
    s.total = 1000;
    s.name = tree.dir().file("in/k" + std::to_string(index));
    ASSERT_EQ(Set(s), 1);
    XferSet kill = s;
    kill.request = 3;
    ASSERT_EQ(Set(kill), 1);  // at once: the client may not have been started yet
    ASSERT_TRUE(Answers(1));
    EXPECT_EQ(Col(tmu.sent[0], 2, index), "\x02\x03");
    EXPECT_EQ(Col(tmu.sent[0], 12, index), "4");
    EXPECT_TRUE(WaitUntil([&] { return Holding(s.name) == 0; }));
  }
  // Still here: no signal reached the agent's own group.
  EXPECT_EQ(::kill(::getpid(), 0), 0);
}

TEST_F(TransferLabor, OldClientLogsArePurged) {
  const std::string old = tree.dir().write("TAVAgent/bin/file/xferrecv_3.log", "x");
  const std::string fresh = tree.dir().write("TAVAgent/bin/file/xfersend_4.log", "x");
  const std::string other = tree.dir().write("TAVAgent/bin/file/notes.log", "x");
  const std::string oldOther = tree.dir().write("TAVAgent/bin/file/keep_xfer.log", "x");
  struct timeval times[2] = {{::time(nullptr) - 86400 - 60, 0}, {::time(nullptr) - 86400 - 60, 0}};
  ASSERT_EQ(::utimes(old.c_str(), times), 0);
  ASSERT_EQ(::utimes(oldOther.c_str(), times), 0);
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_FALSE(tree.Exists(old));
  EXPECT_TRUE(tree.Exists(fresh));
  EXPECT_TRUE(tree.Exists(other));
  EXPECT_TRUE(tree.Exists(oldOther));
}

TEST_F(TransferLabor, ItemsAreKnownToGet) {
  for (const auto& c : std::vector<std::pair<const char*, int>>{
           {"4.61.1.1", 0}, {"4.61.1.17", 0}, {"4.61.1.18", -1}, {"4.61", -1}, {"4.61.1.5.3", -1}}) {
    std::string oid = c.first;
    ST_VB_LNKLST_* rec = nullptr;
    EXPECT_EQ(labor.fCheckOID(&oid[0], &rec), c.second) << c.first;
  }
}

}  // namespace
