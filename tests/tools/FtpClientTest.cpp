// The FTP client against pyftpdlib on 127.0.0.1: host texts and ports, greetings and logins,
// the PASV reply, storing and retrieving in image and ASCII type, a refused STOR, folder
// commands and listings, whole trees up and down, and arguments that would smuggle a command.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FtpTest.h"
#include "ToolTest.h"
#include "tools/shared/FtpClient.h"

namespace {

using ftptest::Bytes;
using ftptest::CaptureStderr;
using ftptest::FtpPeer;
using ftptest::kPassword;
using ftptest::kUser;

long long Deadline(int seconds) { return fgClockMonoUs() + seconds * 1000000LL; }

// A logged-in control connection to the peer (null when that failed, with a test failure).
NetBuf* LoggedIn(const FtpPeer& peer) {
  NetBuf* c = FtpConnect(peer.HostPort().c_str(), Deadline(30));
  EXPECT_NE(c, nullptr);
  if (c == nullptr) return nullptr;
  EXPECT_EQ(FtpLogin(kUser, kPassword, c), 1) << c->response;
  return c;
}

struct HostCase {
  const char* host;
  int ok;
  int port;  // when ok
};

TEST(FtpClient, HostTextsGiveTheseServers) {
  const HostCase cases[] = {
      {"127.0.0.1:2121", 1, 2121}, {"127.0.0.1", 1, 21},          {"127.0.0.1:ftp", 1, 21},
      {"localhost:2121", 1, 2121}, {"127.0.0.1:65535", 1, 65535}, {"127.0.0.1:0", 0, 0},
      {"127.0.0.1:65536", 0, 0},   {"127.0.0.1:21x", 0, 0},       {"127.0.0.1:no-such-service", 0, 0},
      {":21", 0, 0},               {"", 0, 0},                    {"no-such-host.invalid:21", 0, 0},
  };
  for (const HostCase& c : cases) {
    struct sockaddr_in sa;
    std::string error;
    EXPECT_EQ(FtpResolve(c.host, Deadline(10), &sa, &error), c.ok) << c.host << ": " << error;
    if (c.ok != 1) {
      EXPECT_FALSE(error.empty()) << c.host;
      continue;
    }
    EXPECT_EQ(ntohs(sa.sin_port), c.port) << c.host;
    EXPECT_EQ(ntohl(sa.sin_addr.s_addr), INADDR_LOOPBACK) << c.host;
  }
}

TEST(FtpClient, PasvRepliesParseOrFail) {
  struct Row {
    const char* reply;
    int ok;
    const char* address;
    int port;
  };
  const Row rows[] = {
      {"227 Entering Passive Mode (192,168,1,5,4,1)\n", 1, "192.168.1.5", 1025},
      {"227 Entering Passive Mode (127,0,0,1,255,255).\n", 1, "127.0.0.1", 65535},
      {"227 =(10,0,0,1,0,1)\n", 1, "10.0.0.1", 1},
      {"227 Entering Passive Mode (127,0,0,1,0,0)\n", 0, "", 0},      // port 0
      {"227 Entering Passive Mode (256,0,0,1,4,1)\n", 0, "", 0},      // a byte over 255
      {"227 Entering Passive Mode (127,0,0,1,4,1000)\n", 0, "", 0},   // a byte over 255
      {"227 Entering Passive Mode (127,0,0,1,4)\n", 0, "", 0},        // five numbers
      {"227 Entering Passive Mode (127,0,0,-1,4,1)\n", 0, "", 0},     // a sign
      {"227 Entering Passive Mode 127,0,0,1,4,1\n", 0, "", 0},        // no "("
      {"227 Entering Passive Mode (99999999999,0,0,1,4,1)\n", 0, "", 0},
  };
  for (const Row& r : rows) {
    unsigned char addr[4] = {};
    int port = -1;
    EXPECT_EQ(FtpParsePasv(r.reply, addr, &port), r.ok) << r.reply;
    if (r.ok != 1) continue;
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, addr, text, sizeof(text));
    EXPECT_STREQ(text, r.address);
    EXPECT_EQ(port, r.port);
  }
}

struct LoginCase {
  const char* name;
  std::vector<std::string> options;
  const char* user;
  const char* password;
  int ok;
  const char* response;   // the reply kept afterwards
  bool passSent;          // a PASS command went out (echoed as "PASS ****")
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class FtpLogins : public ::testing::TestWithParam<LoginCase> {};

TEST_P(FtpLogins, EndWithThisReply) {
  FTP_PEER_OR_SKIP();
  const LoginCase& c = GetParam();
  TempDir tmp;
  FtpPeer peer(tmp, c.options);
  ASSERT_TRUE(peer.Ready());
  ftplib_debug = 3;
  CaptureStderr err(tmp.file("stderr"));
  NetBuf* control = FtpConnect(peer.HostPort().c_str(), Deadline(30));
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(FtpLogin(c.user, c.password, control), c.ok);
  EXPECT_STREQ(control->response, c.response);
  // The connection stays in step: the next command gets its own reply.
  EXPECT_EQ(FtpSendCmd("NOOP", '2', control), 1);
  EXPECT_EQ(FtpQuit(control), 1);
  const std::string echoed = err.Stop();
  ftplib_debug = 0;
  EXPECT_NE(echoed.find(std::string("USER ") + c.user + "\n"), std::string::npos) << echoed;
  EXPECT_EQ(echoed.find("PASS ****\n") != std::string::npos, c.passSent) << echoed;
  EXPECT_EQ(echoed.find(kPassword), std::string::npos) << echoed;
}

const LoginCase kLogins[] = {
    {"UserAndPassword", {}, kUser, kPassword, 1, "230 Login successful.\n", true},
    {"MultiLineLoginReply", {"--long-login"}, kUser, kPassword, 1, "230 \n", true},
    {"LongGreetingLineIsReadToItsEnd", {"--long-banner"}, kUser, kPassword, 1, "230 Login successful.\n", true},
    {"UserAnswered230NeedsNoPassword", {"--nopass-user", "open"}, "open", "unused", 1, "230 Login successful.\n",
     false},
    {"WrongPasswordIsRefused", {}, kUser, "wrong", 0, "530 Authentication failed.\n", true},
};
INSTANTIATE_TEST_SUITE_P(Table, FtpLogins, ::testing::ValuesIn(kLogins),
                         [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST(FtpClient, StoresAndRetrievesInImageAndAsciiType) {
  FTP_PEER_OR_SKIP();
  TempDir tmp;
  FtpPeer peer(tmp, {"--ascii-raw"});
  ASSERT_TRUE(peer.Ready());
  NetBuf* c = LoggedIn(peer);
  ASSERT_NE(c, nullptr);

  // Image: 20,000 bytes go whole, counted.
  const std::string image = Bytes(20000, 7);
  const std::string local = tmp.write("image.bin", image);
  unsigned long long bytes = 0;
  int flag = 0;
  EXPECT_EQ(FtpPut(local.c_str(), "image.bin", FTPLIB_IMAGE, c, &bytes, &flag), 1) << c->response;
  EXPECT_EQ(bytes, 20000u);
  EXPECT_EQ(ReadFile(peer.Home() + "/image.bin"), image);
  EXPECT_EQ(FtpGet(tmp.file("back.bin").c_str(), "image.bin", FTPLIB_IMAGE, c, &bytes, &flag), 1);
  EXPECT_EQ(bytes, 20000u);
  EXPECT_EQ(ReadFile(tmp.file("back.bin")), image);

  // ASCII: a bare LF goes out as CR LF, a CR LF stays one, also across the 8192-byte buffer.
  // The CR of the CR LF is the last byte of the first block, its LF the first of the next.
  const std::string head = "a\nb\r\nc\n\n";
  const std::string xs(8192 - head.size() - 1, 'x');
  const std::string text = head + xs + "\r\nlast\n";
  const std::string wire = "a\r\nb\r\nc\r\n\r\n" + xs + "\r\nlast\r\n";
  const std::string asciiFile = tmp.write("text.txt", text);
  EXPECT_EQ(FtpPut(asciiFile.c_str(), "text.txt", FTPLIB_ASCII, c, &bytes, &flag), 1) << c->response;
  EXPECT_EQ(ReadFile(peer.Home() + "/text.txt"), wire);
  // ... and comes back with LF line ends.
  EXPECT_EQ(FtpGet(tmp.file("text.back").c_str(), "text.txt", FTPLIB_ASCII, c, &bytes, &flag), 1);
  EXPECT_EQ(ReadFile(tmp.file("text.back")), "a\nb\nc\n\n" + xs + "\nlast\n");
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(FtpQuit(c), 1);
}

TEST(FtpClient, StorRefusedWith550SendsNoData) {
  FTP_PEER_OR_SKIP();
  TempDir tmp;
  FtpPeer peer(tmp);
  ASSERT_TRUE(peer.Ready());
  NetBuf* c = LoggedIn(peer);
  ASSERT_NE(c, nullptr);
  const std::string local = tmp.write("f.bin", Bytes(30000, 3));
  unsigned long long bytes = 99;
  int flag = 0;
  EXPECT_EQ(FtpPut(local.c_str(), "no-such-folder/f.bin", FTPLIB_IMAGE, c, &bytes, &flag), 0);
  EXPECT_EQ(std::string(c->response).substr(0, 4), "550 ");
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(tooltest::Names(peer.Home()), std::vector<std::string>{});
  EXPECT_EQ(FtpSendCmd("NOOP", '2', c), 1);
  FtpRelease(c);
}

TEST(FtpClient, FolderCommandsAndListings) {
  FTP_PEER_OR_SKIP();
  TempDir tmp;
  FtpPeer peer(tmp);
  ASSERT_TRUE(peer.Ready());
  NetBuf* c = LoggedIn(peer);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(FtpMkdir("d", c), 1);
  EXPECT_EQ(FtpMkdir("d", c), 0);  // exists
  EXPECT_EQ(FtpChdir("d", c), 1);
  EXPECT_EQ(FtpChdir("missing", c), 0);
  EXPECT_EQ(std::string(c->response).substr(0, 4), "550 ");
  const std::string local = tmp.write("one.txt", "one\n");
  unsigned long long bytes = 0;
  int flag = 0;
  ASSERT_EQ(FtpPut(local.c_str(), "one.txt", FTPLIB_IMAGE, c, &bytes, &flag), 1);
  ASSERT_EQ(FtpPut(local.c_str(), "two.txt", FTPLIB_IMAGE, c, &bytes, &flag), 1);
  EXPECT_EQ(FtpRename("one.txt", "uno.txt", c), 1);
  EXPECT_EQ(FtpRename("gone.txt", "x.txt", c), 0);
  EXPECT_TRUE(tooltest::Exists(peer.Home() + "/d/uno.txt"));

  g_ulTransSize = 0;
  EXPECT_EQ(FtpNlst(tmp.file("names").c_str(), ".", c), 1);
  EXPECT_EQ(ReadFile(tmp.file("names")), "two.txt\nuno.txt\n");
  EXPECT_EQ(g_ulTransSize, 16u);
  EXPECT_EQ(FtpDir(tmp.file("lines").c_str(), ".", c), 1);
  const std::vector<std::string> lines = tooltest::Lines(ReadFile(tmp.file("lines")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 1), "-");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 8), " uno.txt");
  int count = 0;
  EXPECT_EQ(FtpNlst2(nullptr, &count, tmp.file("names2").c_str(), ".", c), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(FtpDir2(nullptr, &count, tmp.file("lines2").c_str(), ".", c), 1);
  EXPECT_EQ(count, 2);

  EXPECT_EQ(FtpDelete("two.txt", c), 1);
  EXPECT_EQ(FtpDelete("two.txt", c), 0);
  EXPECT_EQ(FtpDelete("uno.txt", c), 1);
  EXPECT_EQ(FtpChdir("..", c), 1);
  EXPECT_EQ(FtpRmdir("d", c), 1);
  EXPECT_EQ(FtpSite("HELP", c), 1);
  EXPECT_EQ(FtpPassive(c), 0);  // not a command the server knows
  EXPECT_EQ(tooltest::Names(peer.Home()), std::vector<std::string>{});
  EXPECT_STREQ(FtpLastResponse(c), c->response);
  EXPECT_EQ(FtpQuit(c), 1);
}

TEST(FtpClient, PutDirAndGetDirCopyATree) {
  FTP_PEER_OR_SKIP();
  TempDir tmp;
  FtpPeer peer(tmp);
  ASSERT_TRUE(peer.Ready());
  tmp.write("src/top.bin", Bytes(9000, 1));
  tmp.write("src/empty.txt", "");
  tmp.write("src/a/mid.txt", "middle\n");
  tmp.write("src/a/b/deep.bin", Bytes(70000, 2));
  ::mkdir(tmp.file("src/a/emptydir").c_str(), 0755);
  ::mkdir(tmp.file("dst").c_str(), 0755);
  NetBuf* c = LoggedIn(peer);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(FtpMkdir("tree", c), 1);
  unsigned long long total = 0;
  int flag = 0;
  EXPECT_EQ(FtpPutDir(tmp.file("src").c_str(), "tree", c, &total, &flag), 1) << c->response;
  EXPECT_EQ(total, 9000u + 7u + 70000u);
  EXPECT_EQ(ftptest::Sh("diff -r " + ftptest::Q(tmp.file("src")) + " " + ftptest::Q(peer.Home() + "/tree")), 0);
  total = 0;
  EXPECT_EQ(FtpGetDir("tree", tmp.file("dst").c_str(), c, &total, &flag), 1) << c->response;
  EXPECT_EQ(total, 9000u + 7u + 70000u);
  EXPECT_EQ(ftptest::Sh("diff -r " + ftptest::Q(tmp.file("src")) + " " + ftptest::Q(tmp.file("dst"))), 0);
  EXPECT_FALSE(tooltest::Exists(tmp.file("dst/.dir_list")));
  // A sub-folder that exists remotely already ends an upload.
  EXPECT_EQ(FtpPutDir(tmp.file("src").c_str(), "tree", c, &total, &flag), 0);
  FtpRelease(c);
}

TEST(FtpClient, GetDirStaysInsideTheLocalFolder) {
  FTP_PEER_OR_SKIP();
  TempDir tmp;
  // The listing also names "..", "." and "../escape"; a remote link lists as "link -> /etc/hostname".
  FtpPeer peer(tmp, {"--evil-list"});
  ASSERT_TRUE(peer.Ready());
  ftptest::Sh("mkdir -p " + ftptest::Q(peer.Home() + "/tree/sub"));
  tmp.write("peer/home/tree/sub/in.txt", "inside\n");
  tmp.write("peer/home/tree/f.txt", "file\n");
  ASSERT_EQ(::symlink("/etc/hostname", (peer.Home() + "/tree/link").c_str()), 0);
  const std::string outside = tmp.write("outside/keep.txt", "outside\n");
  ::mkdir(tmp.file("dst").c_str(), 0755);
  NetBuf* c = LoggedIn(peer);
  ASSERT_NE(c, nullptr);
  unsigned long long total = 0;
  int flag = 0;
  EXPECT_EQ(FtpGetDir("tree", tmp.file("dst").c_str(), c, &total, &flag), 1) << c->response;
  EXPECT_EQ(tooltest::Names(tmp.file("dst")), (std::vector<std::string>{"f.txt", "sub"}));
  EXPECT_EQ(ReadFile(tmp.file("dst/sub/in.txt")), "inside\n");
  EXPECT_FALSE(tooltest::Exists(tmp.file("escape")));
  EXPECT_EQ(tooltest::Names(tmp.path()), (std::vector<std::string>{"dst", "outside", "peer"}));

  // A local file or folder that is a link is never written through.
  ftptest::Sh("rm -rf " + ftptest::Q(tmp.file("dst2")) + "; mkdir " + ftptest::Q(tmp.file("dst2")));
  ASSERT_EQ(::symlink(tmp.file("outside").c_str(), tmp.file("dst2/sub").c_str()), 0);
  EXPECT_EQ(FtpGetDir("tree", tmp.file("dst2").c_str(), c, &total, &flag), 1);
  EXPECT_EQ(tooltest::Names(tmp.file("outside")), std::vector<std::string>{"keep.txt"});
  ftptest::Sh("rm -rf " + ftptest::Q(tmp.file("dst2")) + "; mkdir " + ftptest::Q(tmp.file("dst2")));
  ASSERT_EQ(::symlink(outside.c_str(), tmp.file("dst2/f.txt").c_str()), 0);
  EXPECT_EQ(FtpGetDir("tree", tmp.file("dst2").c_str(), c, &total, &flag), 0);
  EXPECT_EQ(ReadFile(outside), "outside\n");
  FtpRelease(c);
}

TEST(FtpClient, LineBreaksInArgumentsSendNothing) {
  FTP_PEER_OR_SKIP();
  TempDir tmp;
  FtpPeer peer(tmp);
  ASSERT_TRUE(peer.Ready());
  NetBuf* c = LoggedIn(peer);
  ASSERT_NE(c, nullptr);
  const std::string local = tmp.write("f.txt", "f\n");
  unsigned long long bytes = 0;
  int flag = 0;
  struct Row {
    const char* name;
    std::function<int()> call;
  };
  const Row rows[] = {
      {"MKD with CR LF", [&] { return FtpMkdir("a\r\nMKD b", c); }},
      {"CWD with LF", [&] { return FtpChdir("a\nb", c); }},
      {"command with NUL", [&] { return FtpSendCmd(std::string("MKD a\0b", 7), '2', c); }},
      {"user with CR", [&] { return FtpLogin("orvtest\rMKD a", kPassword, c); }},
      {"password with LF", [&] { return FtpLogin(kUser, "x\nMKD a", c); }},
      {"rename target with LF", [&] { return FtpRename("f.txt", "b\nMKD a", c); }},
      {"store path with LF", [&] { return FtpPut(local.c_str(), "a\nMKD b", FTPLIB_IMAGE, c, &bytes, &flag); }},
      {"listing path with CR", [&] { return FtpNlst(tmp.file("l").c_str(), "a\rMKD b", c); }},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.call(), 0) << r.name;
    EXPECT_NE(std::string(c->response).find("refused"), std::string::npos) << r.name << ": " << c->response;
    // Nothing went out: the next command's reply is its own.
    EXPECT_EQ(FtpSendCmd("NOOP", '2', c), 1) << r.name;
    EXPECT_EQ(std::string(c->response).substr(0, 4), "200 ") << r.name;
  }
  EXPECT_EQ(tooltest::Names(peer.Home()), std::vector<std::string>{});
  FtpRelease(c);
}

TEST(FtpClient, ForeignPasvAddressIsReportedNotFollowed) {
  FTP_PEER_OR_SKIP();
  TempDir tmp;
  FtpPeer peer(tmp, {"--masquerade", "127.0.0.2"});
  ASSERT_TRUE(peer.Ready());
  NetBuf* c = LoggedIn(peer);
  ASSERT_NE(c, nullptr);
  const std::string local = tmp.write("f.bin", Bytes(5000, 9));
  unsigned long long bytes = 0;
  int flag = 0;
  CaptureStderr err(tmp.file("stderr"));
  EXPECT_EQ(FtpPut(local.c_str(), "f.bin", FTPLIB_IMAGE, c, &bytes, &flag), 1) << c->response;
  EXPECT_NE(err.Stop().find("PASV address 127.0.0.2 is not the server's 127.0.0.1: connecting to 127.0.0.1"),
            std::string::npos);
  EXPECT_EQ(ReadFile(peer.Home() + "/f.bin"), ReadFile(local));
  FtpRelease(c);
}

TEST(FtpClient, SilentServerTimesOutAtTheDeadline) {
  TempDir tmp;
  ftptest::SilentListener silent;
  CaptureStderr err(tmp.file("stderr"));
  const auto start = std::chrono::steady_clock::now();
  errno = 0;
  EXPECT_EQ(FtpConnect(silent.HostPort().c_str(), Deadline(0) + 300000), nullptr);
  EXPECT_EQ(errno, ETIMEDOUT);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_NE(err.Stop().find("timed out"), std::string::npos);
}

}  // namespace
