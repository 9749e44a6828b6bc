// The update tools' shared exchange: readers against a server that sends canned replies in
// given pieces, the stored-reply checks, the settings reader, the install root, the progress
// line, the log file and the crash line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTest.h"
#include "common/Poll.h"
#include "support/TempDir.h"
#include "tools/renewer/CRenewer.h"
#include "tools/shared/UpdateExchange.h"
#include "tools/shared/UpdateSignals.h"

namespace {

// Accepts one connection on 127.0.0.1, keeps what it receives, sends the pieces one by one
// (each its own write, a pause between) and closes, or holds the connection open until it goes.
class CannedServer {
 public:
  CannedServer(std::vector<std::string> pieces, bool hold) : m_pieces(std::move(pieces)), m_hold(hold) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    socklen_t len = sizeof(sa);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    ::listen(m_listen, 4);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CannedServer() {
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    m_thread.join();
    ::close(m_listen);
  }
  int Port() const { return m_port; }
  std::string Received() const {
    std::lock_guard<std::mutex> hold(m_mu);
    return m_received;
  }

 private:
  void Serve() {
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    char buf[4096];
    // The request: the client writes it at once, so its first bytes are waited for (a safety
    // net, not a timing) and the rest is what has come with them. Waiting for a pause after
    // the request would eat into the client's own idle limit on a loaded machine.
    struct timeval tv = {10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    while (n > 0) {
      {
        std::lock_guard<std::mutex> hold(m_mu);
        m_received.append(buf, static_cast<size_t>(n));
      }
      n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    }
    for (const std::string& p : m_pieces) {
      ::send(fd, p.data(), p.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    while (m_hold && !m_stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(fd);
  }

  std::vector<std::string> m_pieces;
  bool m_hold;
  std::atomic<bool> m_stop{false};
  int m_listen = -1;
  int m_port = 0;
  mutable std::mutex m_mu;
  std::string m_received;
  std::thread m_thread;
};

// An exchange object logging into a temporary tool home.
class Exchange : public CUpdateExchange {
 public:
  Exchange(const TempDir& dir, int reader) : CUpdateExchange(256, "update.log", reader) {
    ::mkdir(dir.file("utils").c_str(), 0755);
    ::mkdir(dir.file("utils/RENEWER").c_str(), 0755);
    fSetToolHome((dir.path() + "/").c_str());
  }
};

constexpr const char* kAbsent = "<absent>";

struct ExchangeCase {
  std::string name;
  int reader;
  std::vector<std::string> pieces;
  bool hold;          // the server keeps the connection open without sending more
  int result;
  std::string stored;  // kAbsent: no file
  long bodyOffset;
  std::string logHas;
};

std::ostream& operator<<(std::ostream& out, const ExchangeCase& c) { return out << c.name; }

const std::string kTarHeader = "HTTP/1.1 200 OK\r\nServer: x\r\nContent-Type: application/x-tar\r\nContent-Length: 4\r\n"
                               "Last-Modified: y\r\n\r\n";

const ExchangeCase kExchangeCases[] = {
    {"LengthBodyIsStored", D_READ_CONTENT_LENGTH, {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, false, 1,
     "hello", 0, ""},
    {"LengthTextAcrossReads", D_READ_CONTENT_LENGTH,
     {"HTTP/1.0 200 OK\r\nConte", "nt-Len", "gth:  1", "2\r\nX: y\r\n\r\nhello", " world!"}, false, 1, "hello world!", 0,
     ""},
    {"NoLengthWritesNothing", D_READ_CONTENT_LENGTH, {"HTTP/1.0 200 OK\r\n\r\nbody"}, false, 1, kAbsent, 0,
     "received context size is zero."},
    {"LengthBeyondReplyLeavesEmptyFile", D_READ_CONTENT_LENGTH, {"HTTP/1.0 200 OK\r\nContent-Length: 999\r\n\r\nabc"},
     false, 1, "", 0, ""},
    {"LengthShorterThanBodyTakesItsTail", D_READ_CONTENT_LENGTH, {"HTTP/1.0 200\r\nContent-Length: 3\r\n\r\nabcdef"},
     false, 1, "def", 0, ""},
    {"LengthReachingIntoHeaderTakesItsTail", D_READ_CONTENT_LENGTH,
     {"HTTP/1.0 200\r\nContent-Length: 8\r\n\r\n", "abcdef"}, false, 1, "\r\nabcdef", 0, ""},
    {"WholeReplyKept", D_READ_WHOLE, {"abc\r\n\r\n", "def"}, false, 1, "abc\r\n\r\ndef", 0, ""},
    {"EmptyReplyEndsAtOnce", D_READ_WHOLE, {}, false, 1, "", 0, ""},
    {"TarBlockStartsAfterTheHeader", D_READ_TAR_BLOCK, {kTarHeader + "TARD"}, false, 1, "TARD", 0, ""},
    {"TarBlockTypedLast", D_READ_TAR_BLOCK,
     {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Type: application/x-tar\r\n\r\nTA", "RD"}, false, 1, "TARD", 0,
     ""},
    {"OtherTypeKeepsTheHeader", D_READ_TAR_BLOCK, {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nlist"}, false,
     1, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nlist", 45, ""},
    {"KeptHeaderEndingInTheNextBlock", D_READ_TAR_BLOCK, {"HTTP/1.1 200 OK\r\nX: y\r", "\n\r\nlist"}, false, 1,
     "HTTP/1.1 200 OK\r\nX: y\r\n\r\nlist", 25, ""},
    {"IdleReadFails", D_READ_CONTENT_LENGTH, {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhe"}, true, -1, kAbsent, 0,
     "during recv, it failed : Connection timed out"},
    {"IdleTarReadKeepsWhatCame", D_READ_TAR_BLOCK, {"abc"}, true, 1, "abc", 0, "during recv, it failed : "},
};

class ExchangeTable : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(ExchangeTable, Stores) {
  const ExchangeCase& c = GetParam();
  TempDir dir;
  Exchange ex(dir, c.reader);
  ex.m_nReadLimitMs = 300;
  const std::string target = dir.file("utils/RENEWER/stored.txt");
  int rc = 0;
  std::string received;
  const auto started = std::chrono::steady_clock::now();
  {
    CannedServer server(c.pieces, c.hold);
    rc = ex.fSendGetWrite("POST /renewer/stored.txt HTTP/1.0\r\nHOST:127.0.0.1\r\n\n", target.c_str(), "127.0.0.1",
                          server.Port());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_EQ(rc, c.result);
  if (c.stored == kAbsent) {
    EXPECT_NE(::access(target.c_str(), F_OK), 0);
  } else {
    EXPECT_EQ(ReadFile(target), c.stored);
  }
  EXPECT_EQ(ex.m_lBodyOffset, c.bodyOffset);
  const std::string log = ReadFile(ex.fLogPath());
  if (!c.logHas.empty()) {
    EXPECT_NE(log.find(c.logHas), std::string::npos) << log;
  }
  // No socket stays open and no temporary file behind.
  EXPECT_EQ(ex.m_nSockfd, 0);
  for (const std::string& name : tooltest::Names(dir.file("utils/RENEWER"))) {
    EXPECT_NE(name.rfind("stored.txt_", 0), 0u) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ExchangeTable, ::testing::ValuesIn(kExchangeCases),
                         [](const ::testing::TestParamInfo<ExchangeCase>& i) { return i.param.name; });

TEST(UpdateExchange, ConnectFailureIsLoggedNotSent) {
  TempDir dir;
  Exchange ex(dir, D_READ_CONTENT_LENGTH);
  const std::string target = dir.file("utils/RENEWER/x");
  // A port nothing listens on: one bound and closed.
  int port = 0;
  { CannedServer gone({}, false); port = gone.Port(); }
  EXPECT_EQ(ex.fSendGetWrite("GET /x\n", target.c_str(), "127.0.0.1", port), -1);
  EXPECT_EQ(ex.fSendGetWrite("GET /x\n", target.c_str(), "localhost", port), -1);
  EXPECT_EQ(ReadFile(ex.fLogPath()),
            "fGetMasPath-l_nConnectStatus(-1),connect failed\nfGetMasPath-l_nConnectStatus(-1),connect failed\n");
}

TEST(UpdateExchange, StoredFileReplacesALinkNotItsTarget) {
  TempDir dir;
  Exchange ex(dir, D_READ_WHOLE);
  const std::string outside = dir.write("outside.txt", "keep");
  const std::string target = dir.file("utils/RENEWER/list.txt");
  ASSERT_EQ(::symlink(outside.c_str(), target.c_str()), 0);
  CannedServer server({"new"}, false);
  EXPECT_EQ(ex.fSendGetWrite("GET /x\n", target.c_str(), "127.0.0.1", server.Port()), 1);
  EXPECT_EQ(ReadFile(outside), "keep");
  EXPECT_EQ(ReadFile(target), "new");
  struct stat st;
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(UpdateExchange, MissingFolderIsReported) {
  TempDir dir;
  Exchange ex(dir, D_READ_WHOLE);
  CannedServer server({"x"}, false);
  const std::string target = dir.file("none/list.txt");
  EXPECT_EQ(ex.fSendGetWrite("GET /x\n", target.c_str(), "127.0.0.1", server.Port()), -1);
  EXPECT_NE(ReadFile(ex.fLogPath()).find("fGetMasPath-fopen(" + target + ") failed"), std::string::npos);
}

TEST(UpdateExchange, ProgressLineCarriesNodeAndText) {
  TempDir dir;
  Exchange ex(dir, D_READ_WHOLE);
  std::string received;
  {
    CannedServer server({}, false);
    std::snprintf(ex.m_strSerIP, sizeof(ex.m_strSerIP), "127.0.0.1");
    ex.m_lPort = server.Port();
    std::snprintf(ex.m_strNodeName, sizeof(ex.m_strNodeName), "node7");
    ex.fReport("fMakeConf failed(%s)", "/R/");
    EXPECT_TRUE(WaitUntil([&] { return !server.Received().empty(); }, 5));
    received = server.Received();
  }
  EXPECT_EQ(received, "UP /node7,fMakeConf failed(/R/)\n");
  EXPECT_EQ(ReadFile(ex.fLogPath()), "fMakeConf failed(/R/)\n");
}

TEST(UpdateExchange, LogStartsEachRunAfreshAndNeverFollowsALink) {
  TempDir dir;
  dir.write("utils/RENEWER/update.log", "old run\n");
  {
    Exchange ex(dir, D_READ_WHOLE);
    ex.fLog("first");
    ex.fLog("second %d", 2);
    EXPECT_EQ(ReadFile(ex.fLogPath()), "first\nsecond 2\n");
  }
  TempDir other;
  const std::string outside = other.write("outside.log", "keep\n");
  Exchange ex(other, D_READ_WHOLE);
  ASSERT_EQ(::symlink(outside.c_str(), ex.fLogPath().c_str()), 0);
  EXPECT_EQ(ex.fWriteLogMsg("line"), -1);
  EXPECT_EQ(ReadFile(outside), "keep\n");
}

TEST(UpdateExchange, StoredReplyChecks) {
  TempDir dir;
  Exchange ex(dir, D_READ_WHOLE);
  struct {
    const char* content;  // null: no file
    int check;
    int forbidden;
  } rows[] = {
      {nullptr, -1, -1},
      {"", -1, -1},
      {"[LINUX_ALL]\nF|4|1.404|TAV|\n", -1, -1},
      {"no permission here\n", -1, -1},
      {"[LINUX_ALL]\nF|4|1.0|TAV|\n", 1, -1},
      {"<h1>403 Forbidden</h1>\n", 1, 1},
  };
  for (const auto& row : rows) {
    const std::string path = dir.file("reply");
    ::unlink(path.c_str());
    if (row.content != nullptr) dir.write("reply", row.content);
    EXPECT_EQ(ex.fCheckFileOK(path.c_str()), row.check) << (row.content ? row.content : "(none)");
    EXPECT_EQ(ex.fCheckSecondWay(path.c_str()), row.forbidden) << (row.content ? row.content : "(none)");
  }
  // Over 1000 bytes the content is not looked at.
  dir.write("reply", std::string(998, 'x') + "404");
  EXPECT_EQ(ex.fCheckFileOK(dir.file("reply").c_str()), 1);
  dir.write("reply", std::string(997, 'x') + "404");
  EXPECT_EQ(ex.fCheckFileOK(dir.file("reply").c_str()), -1);
  EXPECT_NE(ReadFile(ex.fLogPath()).find("fCheckSecondWayopen fail[" + dir.file("reply") + "]"), std::string::npos);
}

TEST(UpdateSettings, ReadsTheServerSettings) {
  struct {
    const char* text;
    const char* ip;
    long port;
    const char* root;
    const char* key;
    const char* verify;
  } rows[] = {
      {"AUTO_UPGRADE_IP=10.1.2.3\nAUTO_UPGRADE_PORT=8080\nMASTER_AGENT_HOME_PATH=/R/Orvane/\nMASTER_AGENT_KEY=k1\n",
       "10.1.2.3", 8080, "/R/", "k1", ""},
      // Windows line ends; a last line without one keeps every character.
      {"AUTO_UPGRADE_PORT=81\r\nMASTER_AGENT_KEY=k2\r\nAUTO_UPGRADE_IP=127.0.0.1", "127.0.0.1", 81, "", "k2", ""},
      // No "/" at the end of the home: the root is still its parent; "==" counts as one.
      {"MASTER_AGENT_HOME_PATH==/opt/x/Orvane\nAUTO_UPGRADE_IP=1.1.1.1\nAUTO_UPGRADE_IP=2.2.2.2\n", "2.2.2.2", 0,
       "/opt/x/", "", ""},
      // A blank before a key hides it.
      {" AUTO_UPGRADE_IP=9.9.9.9\nAUTO_UPGRADE_VERIFY_KEY=/etc/keys/update.pub\n", "", 0, "", "", "/etc/keys/update.pub"},
  };
  for (const auto& row : rows) {
    TempDir dir;
    Exchange ex(dir, D_READ_WHOLE);
    const std::string conf = dir.write("MasterAgent.conf", row.text);
    ASSERT_EQ(ex.fGetServerInfo(conf.c_str()), 1);
    EXPECT_STREQ(ex.m_strSerIP, row.ip) << row.text;
    EXPECT_EQ(ex.m_lPort, row.port) << row.text;
    EXPECT_STREQ(ex.m_strMasterHome, row.root) << row.text;
    EXPECT_STREQ(ex.m_strKey, row.key) << row.text;
    EXPECT_EQ(ex.m_strVerifyKey, row.verify) << row.text;
    EXPECT_STREQ(ex.m_strVAgentType, "1");
  }
  TempDir dir;
  Exchange ex(dir, D_READ_WHOLE);
  EXPECT_EQ(ex.fGetServerInfo(dir.file("none.conf").c_str()), -1);
  EXPECT_EQ(ReadFile(ex.fLogPath()), "fopoen failed(No such file or directory)\n");
}

TEST(UpdateSettings, InstallRootAndModuleParent) {
  struct {
    const char* path;
    int rc;
    const char* root;
  } roots[] = {
      {"/R/Orvane/conf/MasterAgent.conf", 1, "/R/"}, {"../conf/MasterAgent.conf", 1, "."},
      {"/Orvane/conf/MasterAgent.conf", 1, "/"},     {"/conf/MasterAgent.conf", -1, ""},
      {"MasterAgent.conf", -1, ""},                  {"", -1, ""},
  };
  for (const auto& row : roots) {
    char root[128] = "junk";
    EXPECT_EQ(CUpdateExchange::fGetMasPath(row.path, root, sizeof(root)), row.rc) << row.path;
    EXPECT_STREQ(root, row.root) << row.path;
  }
  struct {
    const char* home;
    int rc;
    const char* parent;
  } parents[] = {{"/R/TAVAgent/", 1, "/R/"}, {"/R/TAVAgent", -1, ""}, {"TAVAgent", -1, ""}, {"R/T/", 1, "R/"}};
  for (const auto& row : parents) {
    std::string parent = "junk";
    EXPECT_EQ(CRenewer::fMakePath(row.home, &parent), row.rc) << row.home;
    EXPECT_EQ(parent, row.parent) << row.home;
  }
}

TEST(UpdateSignals, CrashEndsNonZeroAfterItsLogLine) {
  TempDir dir;
  const std::string log = dir.file("update.log");
  const pid_t pid = ::fork();
  if (pid == 0) {
    fgUpdateToolSignals();
    fgSetCrashLogPath(log.c_str());
    ::raise(SIGHUP);  // only interrupts
    ::raise(SIGSEGV);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);
  EXPECT_EQ(ReadFile(log), "signal 11 received: the program ends\n");
}

TEST(AProcCheckList, KeepsEachNameOnceInOrder) {
  CAProcCheckList list;
  EXPECT_EQ(list.fAddLinkedList("TAVAGENT"), 1);
  EXPECT_EQ(list.fAddLinkedList("ORVANE"), 1);
  EXPECT_EQ(list.fAddLinkedList("TAVAGENT"), 0);
  EXPECT_EQ(list.fAddLinkedList(std::string(40, 'N').c_str()), 1);
  EXPECT_EQ(list.fGetLinkedListCnt(), 3);
  EXPECT_STREQ(list.fGetHeadNode()->m_pstNext->m_strAgentName, "ORVANE");
  EXPECT_STREQ(list.fGetEndNode()->m_strAgentName, std::string(31, 'N').c_str());
  list.fMoveFirst();
  EXPECT_EQ(list.fDelLinkedList("TAVAGENT"), 1);
  EXPECT_STREQ(list.fGetNode()->m_strAgentName, "ORVANE");
  EXPECT_EQ(list.fDelLinkedList("TAVAGENT"), 0);
  EXPECT_EQ(list.fClearLinkedList(), 2);
  EXPECT_EQ(list.fGetHeadNode(), nullptr);
}

}  // namespace
