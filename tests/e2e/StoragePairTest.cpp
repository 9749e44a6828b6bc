// The disk I/O and file-system labors end to end through the installed pair: WALKs of "4.5"
// and "4.7" against iostat and df, and a FUSE mount whose statfs blocks until the test lets go
// (in a mount namespace of the pair and its server only): a GET of the table is answered while
// it blocks, and the stop still ends the monitoring agent normally.
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "AgentPair.h"
#include "support/LoopDevice.h"

namespace {

using e2e::AgentPair;
using e2e::Unhex;

// A WALK answers the items one level below its identifier: the columns of the disk table.
const char kDiskColumns[] = "4.5.4.2 4.5.4.6 4.5.4.7 4.5.4.8 4.5.4.9 4.5.4.10 4.5.4.12";

// The bindings of an answer line: identifier -> value as the peer prints it (hex).
std::map<std::string, std::string> Bindings(const std::string& line) {
  std::map<std::string, std::string> out;
  for (size_t at = line.find(" oid="); at != std::string::npos; at = line.find(" oid=", at + 1)) {
    const size_t end = line.find(' ', at + 5);
    const std::string oid = line.substr(at + 5, end - at - 5);
    const size_t key = line.find(" key=", end);
    if (key == std::string::npos) break;
    const size_t kend = line.find(' ', key + 5);
    out[oid] = line.substr(key + 5, kend == std::string::npos ? std::string::npos : kend - key - 5);
  }
  return out;
}

double FloatOf(const std::string& hex) {
  if (hex.size() != 8) return NAN;
  const uint32_t bits = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}
double NumberOf(const std::string& hex) {
  return hex == "-" ? 0.0 : static_cast<double>(std::strtoull(hex.c_str(), nullptr, 16));
}

// The row index whose column item holds text, 0 when none.
int RowOf(const std::map<std::string, std::string>& b, const std::string& column, const std::string& text) {
  const std::string prefix = column + ".";
  for (const auto& kv : b) {
    if (kv.first.compare(0, prefix.size(), prefix) == 0 && Unhex(kv.second) == text) {
      return std::atoi(kv.first.c_str() + prefix.size());
    }
  }
  return 0;
}

void Near(const char* what, double ours, double theirs, double tol) {
  std::printf("%-28s agent %14.2f  tool %14.2f  (tolerance %.2f)\n", what, ours, theirs, tol);
  EXPECT_LE(std::fabs(ours - theirs), tol) << what;
}

// For a figure that moves while the agent reads it: the tool read it just before and just
// after, and the agent's figure lies within that band widened by the tolerance.
void Between(const char* what, double ours, double before, double after, double tol) {
  const double low = std::min(before, after);
  const double high = std::max(before, after);
  std::printf("%-28s agent %14.2f  tool %14.2f..%-14.2f  (tolerance %.2f)\n", what, ours, low, high, tol);
  EXPECT_GE(ours, low - tol) << what;
  EXPECT_LE(ours, high + tol) << what;
}

// df of every mount: mount point -> size, used, available, inodes total, used, free (KB and
// counts; -1 where df prints "-").
std::map<std::string, std::vector<double>> DfByMount() {
  std::istringstream in(e2e::Output("LC_ALL=C df -k --output=target,size,used,avail,itotal,iused,iavail"));
  std::map<std::string, std::vector<double>> df;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() == 7) {
      std::vector<double>& v = df[w[0]];
      v.clear();
      for (size_t k = 1; k < 7; ++k) v.push_back(w[k] == "-" ? -1 : std::atof(w[k].c_str()));
    }
  }
  return df;
}

class PairStorage : public AgentPair {
 protected:
  std::string Walk(PeerProcess& peer, const std::string& oid) {
    const int req = ++m_req;
    peer.Send("ask 4 5 " + std::to_string(req) + " 0 " + oid);
    for (std::string line = peer.WaitFor("PKT", 20); !line.empty(); line = peer.WaitFor("PKT", 20)) {
      if (Field(line, "req") == std::to_string(req)) return line;
    }
    return "";
  }
};

TEST_F(PairStorage, WalksAgreeWithIostatAndDf) {
  if (e2e::Output("command -v iostat 2>/dev/null").empty()) {
    GTEST_SKIP() << "iostat is not installed (Debian package sysstat)";
  }
  livedisk::Loop16 loop(m_dir.file("loop16.img"), 2LL << 30);
  WriteConfs("CHECK_INTERVAL=-1\n", "MIN_TAV_INTERVAL=5\nGTR_DISK_MAX_FLAG=0\n");
  // df before any count of the agent: the file-system rows a WALK answers come from its
  // counting thread, which may have counted well before the WALK was sent.
  const std::map<std::string, std::vector<double>> dfBefore = DfByMount();
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();

  if (loop.ready()) {
    // The inventory thread's first pass gives loop16 its row.
    std::map<std::string, std::string> disks;
    int n = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
          disks = Bindings(Walk(*manager, kDiskColumns));
          n = RowOf(disks, "4.5.4.2", "/dev/loop16");
          return n > 0;
        },
        30))
        << AgentLog();
    EXPECT_EQ(NumberOf(disks["4.5.4.6." + std::to_string(n)]), 2097);
    // Steady direct I/O: the agent's rates over its own gather window and iostat's over five
    // seconds of the same load agree.
    livedisk::PacedIo load(300, 400);
    std::this_thread::sleep_for(std::chrono::seconds(6));
    FILE* p = popen("LC_ALL=C exec iostat -dxk loop16 5 2", "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> header;
    std::vector<double> row;
    ASSERT_TRUE(livedisk::NextDeviceRow(p, &header, &row));  // since boot
    ASSERT_TRUE(livedisk::NextDeviceRow(p, &header, &row));
    pclose(p);
    disks = Bindings(Walk(*manager, kDiskColumns));
    load.Stop();
    ASSERT_EQ(load.failures(), 0);
    const std::string i = "." + std::to_string(n);
    const char* const columns[5][2] = {{"r/s", "4.5.4.7"}, {"w/s", "4.5.4.8"}, {"rkB/s", "4.5.4.9"},
                                       {"wkB/s", "4.5.4.10"}, {"%util", "4.5.4.12"}};
    for (const auto& c : columns) {
      // The busy share is capped at 100% on our side; iostat's is not (a loop device's busy
      // time can jump past the interval on a loaded machine).
      double theirs = livedisk::Column(header, row, c[0]);
      if (std::strcmp(c[0], "%util") == 0) theirs = std::min(theirs, 100.0);
      Near(c[1], FloatOf(disks[c[1] + i]), theirs, std::max(0.1 * theirs, 5.0));
    }
  } else {
    std::printf("the disk rates are not compared: %s\n", loop.why().c_str());
  }

  // Every file-system row against df of its mount point, read before the agent started and
  // just after the WALK: other writers on the machine move used and available space in
  // between, so the agent's figures are checked against the band of the two readings.
  const std::map<std::string, std::string> fs =
      Bindings(Walk(*manager, "4.7.1.2 4.7.1.4 4.7.1.5 4.7.1.7 4.7.1.8 4.7.1.9"));
  const std::map<std::string, std::vector<double>> dfAfter = DfByMount();
  int compared = 0;
  for (int n = 1; fs.count("4.7.1.2." + std::to_string(n)) != 0; ++n) {
    const std::string i = "." + std::to_string(n);
    const std::string mount = Unhex(fs.at("4.7.1.2" + i));
    auto before = dfBefore.find(mount);
    auto after = dfAfter.find(mount);
    if (before == dfBefore.end() || after == dfAfter.end()) continue;
    const std::vector<double>& b = before->second;
    const std::vector<double>& d = after->second;
    const double size = NumberOf(fs.at("4.7.1.4" + i));
    std::printf("%s\n", mount.c_str());
    Near("  size", size, d[0], 0);
    Between("  used", NumberOf(fs.at("4.7.1.5" + i)), b[1], d[1], size * 0.001);
    Between("  available", NumberOf(fs.at("4.7.1.8" + i)), b[2], d[2], size * 0.001);
    Near("  inodes", NumberOf(fs.at("4.7.1.9" + i)), d[3], 0);
    if (b[1] + b[2] > 0 && d[1] + d[2] > 0) {
      Between("  usage", FloatOf(fs.at("4.7.1.7" + i)), 100.0 * b[1] / (b[1] + b[2]),
              100.0 * d[1] / (d[1] + d[2]), 1.0);
    }
    ++compared;
  }
  EXPECT_GT(compared, 0) << "no file-system row matched a mount of df";
  EXPECT_GE(NumberOf(Field(Get(*manager, 4, "4.7.3.9.0"), "key")), compared);
  manager->Finish();
  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
}

// The FUSE file system of the test: statfs marks that it was asked and then waits until the
// release file exists.
const char kHangFs[] = R"(import errno, os, stat, sys, time
import fusepy
mnt, box = sys.argv[1], sys.argv[2]
class Hang(fusepy.Operations):
    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        raise fusepy.FuseOSError(errno.ENOENT)
    def readdir(self, path, fh):
        return [".", ".."]
    def statfs(self, path):
        open(os.path.join(box, "statfs-called"), "w").close()
        while not os.path.exists(os.path.join(box, "release")):
            time.sleep(0.05)
        return dict(f_bsize=4096, f_frsize=4096, f_blocks=1000000, f_bfree=500000, f_bavail=500000,
                    f_files=1000, f_ffree=500, f_namemax=255)
fusepy.FUSE(Hang(), mnt, foreground=True, nothreads=False, fsname="hangfs")
)";

TEST_F(PairStorage, HungFuseMountLeavesRequestsAndTheStopAnswered) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
  if (std::system("/usr/bin/python3 -c 'import fusepy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-fusepy is not installed (module fusepy of /usr/bin/python3)";
  }
  const std::string box = m_dir.file("box");
  const std::string mnt = m_dir.file("hang");
  m_dir.write("box/.keep", "");
  ASSERT_EQ(::mkdir(mnt.c_str(), 0700), 0);
  const std::string script = m_dir.write("hangfs.py", kHangFs);
  WriteConfs("CHECK_INTERVAL=-1\n", "MIN_TAV_INTERVAL=5\n");
  // The master, in a mount namespace of its own with the FUSE server, starts the monitoring
  // agent there too.
  m_master = ::fork();
  ASSERT_GE(m_master, 0);
  if (m_master == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(125);
    const pid_t server = ::fork();
    if (server == 0) {
      ::execl("/usr/bin/python3", "python3", script.c_str(), mnt.c_str(), box.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::ofstream(box + "/server.pid") << server;
    for (int i = 0; i < 200; ++i) {
      if (ReadFile("/proc/self/mountinfo").find(" " + mnt + " ") != std::string::npos) break;
      ::usleep(50000);
    }
    if (::chdir((Home("Orvane") + "bin").c_str()) != 0) ::_exit(126);
    ::execl("./ORVANE", "ORVANE", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  struct ServerReaper {
    std::string pidFile;
    std::string release;
    ~ServerReaper() {
      std::ofstream(release) << "";
      const int pid = std::atoi(ReadFile(pidFile).c_str());
      if (pid > 0) ::kill(pid, SIGKILL);
    }
  } reaper{box + "/server.pid", box + "/release"};
  ASSERT_TRUE(WaitUntil([&] { return MasterLog().find("Listen success") != std::string::npos; }, 30)) << MasterLog();
  const std::string mountinfo = ReadFile("/proc/" + std::to_string(m_master) + "/mountinfo");
  ASSERT_NE(mountinfo.find(" " + mnt + " "), std::string::npos) << "the FUSE server did not mount";
  ASSERT_EQ(ReadFile("/proc/self/mountinfo").find(" " + mnt + " "), std::string::npos) << "the mount leaked out";
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();
  ASSERT_TRUE(WaitUntil([&] { return ::access((box + "/statfs-called").c_str(), F_OK) == 0; }, 30))
      << "the agent's count never reached the FUSE mount\n"
      << AgentLog();

  // Answered while the count blocks: the gather waits for it one second at most.
  const auto asked = std::chrono::steady_clock::now();
  const std::string got = Get(*manager, 4, "4.7.2.0", 15);
  EXPECT_EQ(Field(got, "err"), "0") << got << AgentLog();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
  EXPECT_NE(::access((box + "/statfs-called").c_str(), F_OK), -1);
  EXPECT_NE(::access((box + "/release").c_str(), F_OK), 0) << "released too early";

  // The stop ends the monitoring agent normally while statfs still blocks.
  const int agent = AgentPid();
  ASSERT_GT(agent, 0);
  manager->Finish();
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_EQ(BFileWrite(MasterStatus().c_str(), 0, 0, ""), 1);
  EXPECT_TRUE(WaitUntil(
      [&] { return AgentLog().find("TAVAGENT NORMAL STOP(" + std::to_string(agent) + ")") != std::string::npos; }, 10))
      << AgentLog();
  std::printf("stop record to the agent's last line: %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count());
  EXPECT_TRUE(WaitUntil([&] { return !e2e::Running(agent); }, 20));
  int status = -1;
  EXPECT_TRUE(WaitUntil([&] { return ::waitpid(m_master, &status, WNOHANG) == m_master; }, 60)) << MasterLog();
  m_master = -1;
  EXPECT_NE(::access((box + "/release").c_str(), F_OK), 0) << "released before the stop ended";
  // The test lets go of the mount, then the pair is reaped (TearDown).
}

}  // namespace
