// Socket-message files: the writer's threshold, names and fallback to the socket, the reader's
// order, ownership and link rules, deletion once read, overflow clean-up and stale-file removal.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SocketTestUtil.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

using namespace sockettest;

namespace {

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Sends the message to the echo peer and expects it back over the socket.
void ExpectEchoed(CNClientSocket& s, CQapData& m) {
  ASSERT_EQ(s.fSendData(&m), m.getTotalLength());
  CQapData* raw = nullptr;
  ASSERT_EQ(RcvWithin(s, &raw), m.getTotalLength());
  EXPECT_EQ(raw->getRequestID(), m.getRequestID());
  delete raw;
}

std::string Bytes(CQapData& m) { return std::string(m.makePacket(), static_cast<size_t>(m.getTotalLength())); }

class SocketMsgFile : public SocketSettingsTest {
 protected:
  void SetUp() override {
    SocketSettingsTest::SetUp();
    dir = tmp.file("socket");
    ASSERT_EQ(fgSocketMsgDirMake(dir.c_str()), 1);
    std::snprintf(g_pstrSocketMsgPath, sizeof(g_pstrSocketMsgPath), "%s", dir.c_str());
  }

  // A listening server, a writer client connected to it and the reader's accepted session.
  void OpenPair() {
    const int port = FreePort();
    ASSERT_EQ(server.fSetServerPort(port), 1);
    ASSERT_EQ(server.fBinding(), 1) << server.fGetErrorMsg();
    ASSERT_EQ(writer.fConnect(const_cast<char*>("127.0.0.1"), port), 1) << writer.fGetErrorMsg();
    int rc = 0;
    for (int i = 0; i < 100 && rc == 0; ++i) rc = server.fSelect(&reader);
    ASSERT_EQ(rc, 1);
  }

  // The name the writer gives its n-th waiting message.
  std::string WriterFile(int seq) {
    return dir + "/socket_data_" + std::to_string(writer.fGetLocalPort()) + "_" + std::to_string(getpid()) + "_" +
           std::to_string(writer.fGetSocketFd()) + "_" + std::to_string(seq);
  }

  // A file for the reader's session, as the writer would leave it.
  std::string ReaderFile(const std::string& suffix, const std::string& content) {
    const std::string path =
        dir + "/socket_data_" + std::to_string(reader.fGetClientPort()) + "_" + std::to_string(getpid()) + "_9_" + suffix;
    tmp.write("socket/" + path.substr(dir.size() + 1), content);
    return path;
  }

  TempDir tmp;
  std::string dir;
  CNServerSocket server;
  CNClientSocket writer;
  CNClientSocket reader;
};

}  // namespace

TEST_F(SocketMsgFile, DirectoryIsPrivate) {
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(fgSocketMsgDirMake(dir.c_str()), 1);  // an existing one is left alone
  EXPECT_EQ(fgSocketMsgDirMake(tmp.file("no/such/parent").c_str()), -1);
}

// 10239 bytes go over the socket; 10240 bytes become a file holding exactly the message.
TEST_F(SocketMsgFile, WriterThresholdAgainstThePythonPeer) {
  g_chSocketMode = 'w';
  PyPeer peer("listen echo");
  ASSERT_EQ(writer.fConnect(const_cast<char*>("127.0.0.1"), peer.port()), 1) << writer.fGetErrorMsg();

  std::unique_ptr<CQapData> below(MessageOfSize(10239, 1));
  ASSERT_NO_FATAL_FAILURE(ExpectEchoed(writer, *below));
  EXPECT_TRUE(Entries(dir).empty());

  std::unique_ptr<CQapData> at(MessageOfSize(10240, 2));
  ASSERT_EQ(writer.fSendData(at.get()), 10240);
  ASSERT_EQ(Entries(dir).size(), 1u);
  EXPECT_EQ(ReadFile(WriterFile(0)), Bytes(*at));
  struct stat st;
  ASSERT_EQ(stat(WriterFile(0).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing of it went over the socket: the next thing the peer echoes is the next message.
  std::unique_ptr<CQapData> next(GetMessage());
  ASSERT_NO_FATAL_FAILURE(ExpectEchoed(writer, *next));
  // A second large message takes the next sequence number.
  std::unique_ptr<CQapData> again(MessageOfSize(20000, 3));
  ASSERT_EQ(writer.fSendData(again.get()), 20000);
  EXPECT_EQ(ReadFile(WriterFile(1)), Bytes(*again));
  writer.fCloseSocketFd();  // lets the peer finish
}

// With the directory full (18 files, 20 entries), nothing is deleted and the message goes over
// the socket.
TEST_F(SocketMsgFile, FullDirectoryFallsBackToTheSocket) {
  g_chSocketMode = 'w';
  for (int i = 0; i < 18; ++i) tmp.write("socket/socket_data_1_1_1_" + std::to_string(i), "waiting");
  PyPeer peer("listen echo");
  ASSERT_EQ(writer.fConnect(const_cast<char*>("127.0.0.1"), peer.port()), 1) << writer.fGetErrorMsg();
  std::unique_ptr<CQapData> big(MessageOfSize(10240, 5));
  ASSERT_NO_FATAL_FAILURE(ExpectEchoed(writer, *big));
  EXPECT_EQ(Entries(dir).size(), 18u);
  writer.fCloseSocketFd();
}

TEST_F(SocketMsgFile, WriterRolesAndLimits) {
  char byte = 0;
  int flag = 0;
  g_chSocketMode = 'r';  // the master agent never writes files
  EXPECT_EQ(writer.fFileSendBytes(&byte, 20000, &flag), 0);
  EXPECT_EQ(flag, 0);
  g_chSocketMode = 'w';
  EXPECT_EQ(writer.fFileSendBytes(&byte, D_QAP_MAX_MESSAGE + 1, &flag), 1);  // dropped
  EXPECT_EQ(flag, 1);
  flag = 0;
  std::snprintf(g_pstrSocketMsgPath, sizeof(g_pstrSocketMsgPath), "%s", tmp.file("missing").c_str());
  EXPECT_EQ(writer.fFileSendBytes(&byte, 20000, &flag), 0);  // cannot create: over the socket
  EXPECT_EQ(flag, 0);
}

// Files of the writer's own process round-trip to the reader, each deleted once read.
TEST_F(SocketMsgFile, ReaderTakesEachFileOnceAndDeletesIt) {
  ASSERT_NO_FATAL_FAILURE(OpenPair());
  g_chSocketMode = 'w';
  std::set<unsigned int> sent;
  for (unsigned int id = 10; id < 13; ++id) {
    std::unique_ptr<CQapData> m(MessageOfSize(12000, id));
    ASSERT_EQ(writer.fSendData(m.get()), 12000);
    sent.insert(id);
  }
  ASSERT_EQ(Entries(dir).size(), 3u);
  g_chSocketMode = 'r';
  std::set<unsigned int> got;
  for (int i = 0; i < 3; ++i) {
    CQapData* raw = nullptr;
    ASSERT_EQ(reader.fRcvData(&raw), 12000) << reader.fGetErrorMsg();
    got.insert(raw->getRequestID());
    delete raw;
    EXPECT_EQ(Entries(dir).size(), static_cast<size_t>(2 - i));
  }
  EXPECT_EQ(got, sent);
  CQapData* raw = nullptr;
  EXPECT_EQ(reader.fRcvData(&raw), 0);
}

struct FileCase {
  const char* name;
  int result;       // fRcvData's return
  bool remains;     // the file is still there afterwards
};

class SocketMsgFileCases : public SocketMsgFile, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SocketMsgFileCases, ReaderHandlesTheFile) {
  const FileCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenPair());
  g_chSocketMode = 'r';
  std::unique_ptr<CQapData> get(GetMessage());
  const std::string whole = Bytes(*get);
  const std::string name = c.name;
  std::string path;
  if (name == "shorter_than_header") path = ReaderFile("0", whole.substr(0, 10));
  if (name == "shorter_than_its_length") path = ReaderFile("0", whole.substr(0, whole.size() - 1));
  if (name == "bare_header") {
    std::unique_ptr<CQapData> alive(new CQapData());
    alive->setVersion(1);
    alive->setPduType(D_PDU_ALIVE);
    path = ReaderFile("0", Bytes(*alive));
  }
  if (name == "refused_header") {
    get->setVersion(0);
    path = ReaderFile("0", Bytes(*get));
  }
  if (name == "being_written") path = ReaderFile("0_t", whole);
  if (name == "empty") path = ReaderFile("0", "");
  if (name == "symlink") {
    const std::string target = tmp.write("elsewhere", whole);
    path = dir + "/socket_data_" + std::to_string(reader.fGetClientPort()) + "_1_1_0";
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  }
  if (name == "other_session") path = tmp.write("socket/socket_data_1_1_1_0", whole);
  CQapData* raw = nullptr;
  EXPECT_EQ(reader.fRcvData(&raw), c.result) << reader.fGetErrorMsg();
  delete raw;
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st) == 0, c.remains);
  raw = nullptr;
  EXPECT_EQ(reader.fRcvData(&raw), 0);  // nothing is delivered twice
  delete raw;
  // A bad file costs its own message only: the session's stream goes on.
  std::unique_ptr<CQapData> next(GetMessage());
  ASSERT_EQ(writer.fSendData(next.get()), next->getTotalLength());
  raw = nullptr;
  EXPECT_EQ(RcvWithin(reader, &raw), next->getTotalLength()) << reader.fGetErrorMsg();
  delete raw;
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketMsgFileCases,
                         ::testing::Values(FileCase{"shorter_than_header", 0, false},
                                           FileCase{"shorter_than_its_length", 0, false},
                                           FileCase{"bare_header", 22, false},
                                           FileCase{"refused_header", 0, false},
                                           FileCase{"being_written", 0, true},
                                           FileCase{"empty", 0, false},
                                           FileCase{"symlink", 0, true},
                                           FileCase{"other_session", 0, true}),
                         [](const ::testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

// The Python peer leaves three files for its session: one of ours, one owned by another user
// and one still being written. Only the first is read (and deleted).
TEST_F(SocketMsgFile, ReaderIgnoresFilesOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  g_chSocketMode = 'r';
  const int port = FreePort();
  ASSERT_EQ(server.fSetServerPort(port), 1);
  ASSERT_EQ(server.fBinding(), 1) << server.fGetErrorMsg();
  PyPeer peer("connect " + std::to_string(port) + " files " + dir);
  ASSERT_EQ(peer.line(), "ready\n");
  int rc = 0;
  for (int i = 0; i < 100 && rc == 0; ++i) rc = server.fSelect(&reader);
  ASSERT_EQ(rc, 1);
  ASSERT_EQ(Entries(dir).size(), 3u);
  CQapData* raw = nullptr;
  ASSERT_EQ(reader.fRcvData(&raw), 33) << reader.fGetErrorMsg();
  EXPECT_EQ(raw->getPduType(), D_PDU_GET);
  delete raw;
  raw = nullptr;
  EXPECT_EQ(reader.fRcvData(&raw), 0);
  const std::vector<std::string> left = Entries(dir);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].substr(left[0].size() - 2), "_1");
  EXPECT_EQ(left[1].substr(left[1].size() - 4), "_2_t");
  reader.fCloseSocketFd();
}

// The overflow marker makes the reader empty the directory (with unlink, no shell).
TEST_F(SocketMsgFile, OverflowMarkerEmptiesTheDirectory) {
  ASSERT_NO_FATAL_FAILURE(OpenPair());
  g_chSocketMode = 'r';
  tmp.write("socket/socket_data_1_1_1_0", "x");
  tmp.write("socket/socket_data_overflow", "");
  tmp.write("socket/sub/keep", "subdirectories are not removed");
  CQapData* raw = nullptr;
  EXPECT_EQ(reader.fRcvData(&raw), 0);
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"sub"}));
}

TEST_F(SocketMsgFile, StaleFilesOfAPeerPortAreCleared) {
  ASSERT_NO_FATAL_FAILURE(OpenPair());
  g_chSocketMode = 'r';
  const std::string mine = std::to_string(reader.fGetClientPort());
  tmp.write("socket/socket_data_" + mine + "_1_1_0", "old");
  tmp.write("socket/socket_data_" + mine + "_1_1_1_t", "old");
  tmp.write("socket/socket_data_" + mine + "0_1_1_0", "another port");
  tmp.write("socket/socket_data_9_1_1_0", "another port");
  EXPECT_EQ(reader.fFileRcvClear(), 2);
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"socket_data_" + mine + "0_1_1_0", "socket_data_9_1_1_0"}));
}

// With the loop's watch on the directory, a look that found nothing holds for as long as the
// watch, polled since, reported no change, however long the loop waited: an idle directory is
// not listed again. A file the watch reports is read at the next read.
TEST_F(SocketMsgFile, WatchedDirectoryIsListedAgainOnlyWhenTheWatchSaysItChanged) {
  ScopedManualClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenPair());
  g_chSocketMode = 'r';
  const int watch = fgSocketMsgWatchFd();
  ASSERT_GE(watch, 0);
  auto loopWait = [watch](bool reported) {
    struct pollfd p {watch, POLLIN, 0};
    ASSERT_GE(::poll(&p, 1, 0), 0);
    if (!reported) {
      // What the watch holds is read away unseen: the reader is told of no change.
      char events[4096];
      while (::read(watch, events, sizeof(events)) > 0) {
      }
      p.revents = 0;
    }
    fgSocketMsgWatchPolled(p.revents);
  };
  loopWait(true);
  CQapData* raw = nullptr;
  ASSERT_EQ(reader.fRcvData(&raw), 0);
  loopWait(true);

  // A file the reader is not told of stays unread, a minute on: the directory is not listed.
  std::unique_ptr<CQapData> unseen(MessageOfSize(12000, 31));
  ReaderFile("0", Bytes(*unseen));
  loopWait(false);
  clock.clock.advance(60.0);
  EXPECT_EQ(reader.fRcvData(&raw), 0);

  std::unique_ptr<CQapData> told(MessageOfSize(12000, 32));
  ReaderFile("1", Bytes(*told));
  loopWait(true);
  ASSERT_EQ(reader.fRcvData(&raw), 12000) << reader.fGetErrorMsg();
  delete raw;
  g_chSocketMode = 0;
  EXPECT_EQ(fgSocketMsgWatchFd(), -1);
}

// A look that found nothing is not repeated while the directory's identity and modification
// time stay as they were, for at most a second; any change is seen at once.
TEST_F(SocketMsgFile, UnchangedDirectoryIsReadAgainWithinASecond) {
  ScopedManualClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenPair());
  g_chSocketMode = 'r';
  const struct timespec past[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), past, 0), 0);
  CQapData* raw = nullptr;
  ASSERT_EQ(reader.fRcvData(&raw), 0);

  // A file that leaves the directory's time as it was (two changes within one tick of the
  // file system's clock) waits for the next full read, a second later at most.
  std::unique_ptr<CQapData> first(MessageOfSize(12000, 21));
  ReaderFile("0", Bytes(*first));
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), past, 0), 0);
  EXPECT_EQ(reader.fRcvData(&raw), 0);
  clock.clock.advance(1.0);
  ASSERT_EQ(reader.fRcvData(&raw), 12000) << reader.fGetErrorMsg();
  EXPECT_EQ(raw->getRequestID(), 21u);
  delete raw;
  raw = nullptr;

  // Nothing left: the next look finds nothing; a file that changes the time is read at once.
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), past, 0), 0);
  EXPECT_EQ(reader.fRcvData(&raw), 0);
  std::unique_ptr<CQapData> second(MessageOfSize(12000, 22));
  ReaderFile("1", Bytes(*second));
  ASSERT_EQ(reader.fRcvData(&raw), 12000) << reader.fGetErrorMsg();
  EXPECT_EQ(raw->getRequestID(), 22u);
  delete raw;
  EXPECT_TRUE(Entries(dir).empty());
}
