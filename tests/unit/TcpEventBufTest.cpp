// The event buffer: packets for a manager that has no session go to hourly files, and the
// resend hands them to the first manager session, oldest file first.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <set>

#include "SocketRoom.h"
#include "support/ManualClock.h"
#include "TcpRelayFixture.h"

namespace {

std::string Bytes(CQapData& p) {
  const char* data = p.makePacket();
  return std::string(data, static_cast<size_t>(p.getTotalLength()));
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void SetMtime(const std::string& path, time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

int Count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Events with request ids first.. for manager 3, as a buffer file keeps them; size pads the
// value.
std::string Packets(unsigned int first, int count, size_t size = 5) {
  std::string out;
  for (int n = 0; n < count; ++n) {
    CQapData p;
    p.setVersion(1);
    p.setProcessID(1);
    p.setPduType(9);
    p.setRequestID(first + static_cast<unsigned int>(n));
    p.setManagerID(3);
    p.set_vb("4.1.1.0", D_VB_OCTETSTRING, std::string(size, 'x').c_str());
    out += Bytes(p);
  }
  return out;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Marks a folder immutable while it lives: its entries can be neither removed nor replaced,
// as on a read-only mount, while the files in it stay writable. ok is false where the file
// system or the process's rights do not allow the mark.
class ImmutableDir {
 public:
  explicit ImmutableDir(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    ok = m_fd >= 0 && Flags(true);
  }
  ~ImmutableDir() {
    if (ok) Flags(false);
    if (m_fd >= 0) ::close(m_fd);
  }
  ImmutableDir(const ImmutableDir&) = delete;
  ImmutableDir& operator=(const ImmutableDir&) = delete;
  bool ok = false;

 private:
  bool Flags(bool on) {
    int flags = 0;
    if (::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    return ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  int m_fd;
};

}  // namespace

class TcpEventBuf : public TcpRelayTest {
 protected:
  void SetUp() override {
    // The run-time tree: bin is the working directory, aproc beside it (buf comes on demand).
    ASSERT_EQ(::mkdir(tmp.file("bin").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(tmp.file("aproc").c_str(), 0700), 0);
    char here[PATH_MAX];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    cwd = here;
    ASSERT_EQ(::chdir(tmp.file("bin").c_str()), 0);
    master.fSetEventBuf(1, 10485760);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    TcpRelayTest::TearDown();
  }
  std::string Buf(const std::string& name) const { return tmp.file("aproc/buf/" + name); }
  void WriteBuf(const std::string& name, const std::string& content, time_t mtime) {
    ::mkdir(tmp.file("aproc/buf").c_str(), 0700);
    tmp.write("aproc/buf/" + name, content);
    SetMtime(Buf(name), mtime);
  }
  // Request ids of the next count packets the peer prints.
  static std::vector<std::string> Received(PeerProcess& peer, int count) {
    std::vector<std::string> ids;
    for (int n = 0; n < count; ++n) {
      const std::string line = peer.WaitFor("PKT");
      if (line.empty()) break;
      EXPECT_EQ(Field(line, "mgr"), "0");
      ids.push_back(Field(line, "req"));
    }
    return ids;
  }

  std::string cwd;
};

TEST_F(TcpEventBuf, EventsWithoutManagerLandBackToBackInTheHourFile) {
  ScopedManualClock clock(1700000000);  // 2023-11-14 22:13:20 UTC
  StartRelayMaster("");
  auto four = Join(kMasterKey, 4);
  four->Send("send 1 9 10 1 2");
  four->WaitFor("SENT");
  int read = 0;
  ASSERT_TRUE(WaitUntil([&] { return (read += std::max(0, Command(master, "RCV|ALL"))) >= 2; }));
  const std::string kept = Slurp(Buf("event_2023111422"));
  // The packets as they arrived: header (manager id 1 kept) and binding.
  ASSERT_EQ(kept.size(), 70u);
  CQapData first(kept.data(), static_cast<int>(kept.size() / 2));
  CQapData second(kept.data() + kept.size() / 2, static_cast<int>(kept.size() / 2));
  EXPECT_EQ(first.getRequestID(), 10u);
  EXPECT_EQ(second.getRequestID(), 11u);
  EXPECT_EQ(first.getManagerID(), 1);
  EXPECT_EQ(first.getPduType(), 9);
  struct stat st {};
  ASSERT_EQ(::stat(tmp.file("aproc/buf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TcpEventBuf, EventForAManagerThatIsDownIsKept) {
  ScopedManualClock clock(1700000000);
  // Manager 1 has its record (its slot in the settings) but no session.
  StartRelayMaster(ConnectInManager(kManagerKey1, 1));
  auto four = Join(kMasterKey, 4);
  four->Send("send 1 9 30 1 1");
  four->WaitFor("SENT");
  ASSERT_TRUE(WaitUntil([&] { return Command(master, "RCV|ALL") > 0; }));
  const std::string kept = Slurp(Buf("event_2023111422"));
  ASSERT_EQ(kept.size(), 35u);
  EXPECT_EQ(CQapData(kept.data(), 35).getRequestID(), 30u);
}

TEST_F(TcpEventBuf, FullBufferKeepsNothingAndSaysSoOncePerHour) {
  ScopedManualClock clock(1700000000);
  WriteBuf("event_2023010100", "", 1600000000);
  ASSERT_EQ(::truncate(Buf("event_2023010100").c_str(), 10485760), 0);
  StartRelayMaster("");
  auto four = Join(kMasterKey, 4);
  four->Send("send 1 9 10 1 3");
  four->WaitFor("SENT");
  int read = 0;
  ASSERT_TRUE(WaitUntil([&] { return (read += std::max(0, Command(master, "RCV|ALL"))) >= 3; }));
  EXPECT_FALSE(Exists(Buf("event_2023111422")));
  EXPECT_EQ(Count(log.Text(), "events are dropped"), 1);
  clock.clock.advance(3600);
  four->Send("send 1 9 20 1 1");
  ASSERT_TRUE(WaitUntil([&] { return Command(master, "RCV|ALL") > 0; }));
  EXPECT_EQ(Count(log.Text(), "events are dropped"), 2);
}

TEST_F(TcpEventBuf, ResendGoesOldestFileFirstToTheHeadWithManagerIdZero) {
  StartRelayMaster(ConnectInManager(kManagerKey1, 3));
  // The later name is the older file.
  WriteBuf("event_2023111422", Packets(1, 2), 1600000000);
  WriteBuf("event_2023111423", Packets(3, 1), 1500000000);
  auto manager = Join(kManagerKey1, 1);
  EXPECT_EQ(master.fSendEventMsg(), 3);
  EXPECT_EQ(Received(*manager, 3), (std::vector<std::string>{"3", "1", "2"}));
  EXPECT_FALSE(Exists(Buf("event_2023111422")));
  EXPECT_FALSE(Exists(Buf("event_2023111423")));
  EXPECT_EQ(master.fSendEventMsg(), 0);
}

// An entry the resend can neither read nor remove (a directory or a link of a buffer name)
// is passed over once per pass: the files beside it go out, and the pass ends.
TEST_F(TcpEventBuf, ResendPassesOverEntriesThatAreNoRegularFile) {
  StartRelayMaster(ConnectInManager(kManagerKey1, 3));
  WriteBuf("event_2023111423", Packets(1, 1), 1600000000);
  ASSERT_EQ(::mkdir(Buf("event_2023111421").c_str(), 0700), 0);
  SetMtime(Buf("event_2023111421"), 1500000000);
  const std::string linked = Packets(7, 1);
  tmp.write("target", linked);
  ASSERT_EQ(::symlink(tmp.file("target").c_str(), Buf("event_2023111422").c_str()), 0);
  auto manager = Join(kManagerKey1, 1);
  EXPECT_EQ(master.fSendEventMsg(), 1);
  EXPECT_EQ(Received(*manager, 1), (std::vector<std::string>{"1"}));
  EXPECT_FALSE(Exists(Buf("event_2023111423")));
  EXPECT_EQ(master.fSendEventMsg(), 0);
  EXPECT_TRUE(Exists(Buf("event_2023111421")));
  EXPECT_EQ(Slurp(tmp.file("target")), linked);
  EXPECT_EQ(Count(log.Text(), "not a regular file"), 4);  // two entries, two passes
}

// A file the resend sent but could not remove goes out once: later passes pass it by, and
// only what is appended to it afterwards goes out.
TEST_F(TcpEventBuf, FileThatCannotBeRemovedGoesOutOnce) {
  StartRelayMaster(ConnectInManager(kManagerKey1, 3));
  WriteBuf("event_2023111422", Packets(1, 2), 1600000000);
  ImmutableDir frozen(tmp.file("aproc/buf"));
  if (!frozen.ok) GTEST_SKIP() << "the immutable mark is not available here";
  auto manager = Join(kManagerKey1, 1);
  EXPECT_EQ(master.fSendEventMsg(), 2);
  EXPECT_EQ(Received(*manager, 2), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(Exists(Buf("event_2023111422")));
  EXPECT_EQ(master.fSendEventMsg(), 0);
  {
    std::ofstream out(Buf("event_2023111422"), std::ios::binary | std::ios::app);
    out << Packets(3, 1);
  }
  EXPECT_EQ(master.fSendEventMsg(), 1);
  EXPECT_EQ(Received(*manager, 1), (std::vector<std::string>{"3"}));
  EXPECT_EQ(master.fSendEventMsg(), 0);
  EXPECT_EQ(Count(log.Text(), "event buf file remove fail"), 2);  // once each time it was done with
}

struct CutCase {
  const char* name;
  std::string tail;  // what follows one whole packet in the file
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class BrokenFile : public TcpEventBuf, public ::testing::WithParamInterface<CutCase> {};

TEST_P(BrokenFile, WholePacketsAreSentThenTheFileIsRemoved) {
  StartRelayMaster(ConnectInManager(kManagerKey1));
  WriteBuf("event_2023111422", Packets(1, 1) + GetParam().tail, 1600000000);
  auto manager = Join(kManagerKey1, 1);
  EXPECT_EQ(master.fSendEventMsg(), 1);
  EXPECT_EQ(Received(*manager, 1), (std::vector<std::string>{"1"}));
  EXPECT_FALSE(Exists(Buf("event_2023111422")));
}

namespace {
std::string HeaderClaiming(unsigned long total) {
  std::string h = Packets(9, 1).substr(0, 22);
  h[1] = static_cast<char>(total >> 24);
  h[2] = static_cast<char>(total >> 16);
  h[3] = static_cast<char>(total >> 8);
  h[4] = static_cast<char>(total);
  return h + std::string(40, 'z');
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenFile,
    ::testing::Values(CutCase{"HalfAPacket", Packets(2, 1).substr(0, 30)},
                      CutCase{"LengthBelowHeader", HeaderClaiming(21)},
                      CutCase{"LengthAboveLimit", HeaderClaiming(20UL * 1024 * 1024 + 1)}),
    [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.name); });

TEST_F(TcpEventBuf, NoHeadSessionUpKeepsTheFileWhole) {
  StartRelayMaster(ConnectInManager(kManagerKey1));
  WriteBuf("event_2023111422", Packets(1, 2), 1600000000);
  EXPECT_EQ(master.fSendEventMsg(), 0);
  EXPECT_EQ(Slurp(Buf("event_2023111422")), Packets(1, 2));
  ::unlink(Buf("event_2023111422").c_str());
  ::rmdir(tmp.file("aproc/buf").c_str());
  EXPECT_EQ(master.fSendEventMsg(), -1);
  EXPECT_NE(std::string(master.fGetErrorMsg()).find("../aproc/buf directory open fail"), std::string::npos);
}

TEST_F(TcpEventBuf, ResendStartsOnlyAfterTheWaitSinceTheFirstManagerConnected) {
  ScopedManualClock clock(1700000000);
  PeerProcess listener({"listen", kManagerKey1, "1"});
  const std::string portLine = listener.WaitFor("PORT");
  ASSERT_FALSE(portLine.empty());
  const std::string info = "MANAGER1_KEY=" + std::string(kManagerKey1) +
                           "\nMANAGER1_IP=127.0.0.1\nMANAGER1_PORT=" + portLine.substr(5) +
                           "\nMANAGER1_CONNECT_TYPE=1\nMANAGER1_ID=1\n";
  StartRelayMaster(info);
  WriteBuf("event_2023111422", Packets(1, 2), 1600000000);
  const int stime = 600;
  // What the master's main loop does after each connect pass.
  auto connectPass = [&] {
    Command(master, "CONNECT|MANAGER");
    const int since = master.fGetEventConnectTime();
    if (since != -1 && fgClockNow() - since > stime) return master.fSendEventMsg();
    return 0;
  };
  EXPECT_EQ(connectPass(), 0);
  const long long connected = master.fGetEventConnectTime();
  ASSERT_NE(connected, -1);
  clock.clock.set(connected + 599);
  EXPECT_EQ(connectPass(), 0);
  clock.clock.set(connected + 600);
  EXPECT_EQ(connectPass(), 0);
  EXPECT_TRUE(Exists(Buf("event_2023111422")));
  clock.clock.set(connected + 601);
  EXPECT_EQ(connectPass(), 2);
  EXPECT_EQ(Received(listener, 2), (std::vector<std::string>{"1", "2"}));
}

TEST_F(TcpEventBuf, CutResendLosesNothingAndRepeatsNothing) {
  constexpr int kTotal = 200;
  StartRelayMaster(ConnectInManager(kManagerKey1));
  // More than the sockets hold, so the resend is still going when the manager cuts.
  WriteBuf("event_2023111422", Packets(1, kTotal, MoreThanASocketHolds() / kTotal + 1), 1600000000);
  const std::string before = Buf("event_2023111422");
  std::set<std::string> first;
  int sent = 0;
  {
    auto manager = Join(kManagerKey1, 1, {"--cut-after", "3"});
    sent = master.fSendEventMsg();
    ASSERT_GT(sent, 2);
    ASSERT_LT(sent, kTotal);  // the cut stopped the resend
    for (std::string line = manager->Line(); !line.empty() && line != "CLOSED"; line = manager->Line()) {
      if (line.compare(0, 3, "PKT") == 0) {
        EXPECT_TRUE(first.insert(Field(line, "req")).second);
      }
    }
  }
  for (const std::string& id : first) EXPECT_LE(std::stoi(id), sent);
  // The file kept its place in the order and holds only what was not sent.
  struct stat st {};
  ASSERT_EQ(::stat(before.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);

  // The resend gives the session what its socket takes and the read passes go on with it
  // as the manager reads.
  auto again = Join(kManagerKey1, 1);
  EXPECT_GT(master.fSendEventMsg(), 0);
  std::vector<std::string> got;
  EXPECT_TRUE(WaitUntil([&] {
    Command(master, "RCV|ALL");
    for (std::string line = again->Line(0); !line.empty(); line = again->Line(0)) {
      if (line.compare(0, 3, "PKT") == 0) got.push_back(Field(line, "req"));
    }
    return got.size() >= static_cast<size_t>(kTotal - sent);
  }, 20));
  std::vector<std::string> expected;
  for (int n = sent + 1; n <= kTotal; ++n) expected.push_back(std::to_string(n));
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(Exists(before));
}
