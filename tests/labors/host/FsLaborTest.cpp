// The file-system labor through the labor contract: the inventory rows and the performance
// table text with its sums, counted through the monitoring thread or in the main thread, over
// the reader's statfs seam and over real directories; a count that hangs (the seam held until
// the test lets go) driven through the block time-out on the clock the test sets; the stop that
// leaves such a thread; and the string setting.
#include <gtest/gtest.h>
#include <sys/statfs.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HostLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "labors/host/CFileSystemLabor.h"
#include "labors/host/HostLaborSettings.h"
#include "messaging/CQapData.h"
#include "metrics/FsTestUtil.h"
#include "metrics/MetricTestUtil.h"
#include "support/ManualClock.h"

namespace {

const std::string F = "\x03\x1f~";
const std::string R = "\x03\x1f|";
const std::string kHeader = "INDEX" + F + "FSNAME" + F + "DISKNAME" + F + "TOTSIZE" + F + "USEDSIZE" + F +
                            "FREESIZE" + F + "USAGE" + F + "AVAILSIZE" + F + "ITOTSIZE" + F + "IUSEDSIZE" + F + "IFREESIZE" + F +
                            "IUSAGE" + F + "IAVAILSIZE" + F + "FSTYPE" + F;

// A device name longer than the labor keeps (128 characters), as sshfs mounts show them.
const std::string kLongDevice = "user@backup-host.example.com:/srv/backups/" + std::string(170, 'x');

// Mounts of the seam case, in mount-table order, with their statfs figures.
std::string Mtab() {
  return "/dev/sda1 / ext4 rw 0 0\n"
         "/dev/sdb1 /home xfs rw 0 0\n"
         "tmpfs /run tmpfs rw 0 0\n"
         "none /mnt/none ext4 rw 0 0\n"
         "server:/export /mnt/nfs nfs4 rw 0 0\n"
         "/dev/sdc1 /data xfs rw 0 0\n"
         "/dev/sdd1 /data xfs rw 0 0\n" +
         kLongDevice + " /mnt/sshfs fuse.sshfs rw 0 0\n";
}
const char kStatfs[] =
    "/ 4096 1000000 250000 200000 262144 200000\n"
    "/home 4096 2621440 2621440 2621440 655360 655360\n"
    "/run 4096 1000 1000 1000 100 100\n"
    "/mnt/none 4096 500000 0 0 0 0\n"
    "/mnt/nfs 4096 500000 0 0 0 0\n"
    "/data 4096 300000 100000 100000 1000 10\n"
    "/mnt/sshfs 4096 262144 0 0 0 0\n";

std::string Row(int line, const std::string& mount, const std::string& dev, const char* figures, const char* type) {
  std::string figs;
  for (const char* p = figures; *p != '\0'; ++p) figs += *p == ' ' ? F : std::string(1, *p);
  return R + std::to_string(line) + F + mount + F + dev + F + figs + F + type + F;
}

// The expected table: "/" and "/home", the two "/data" lines on the first one's row, the sshfs
// mount with its device cut to 128 characters; none, tmpfs and NFS mounts have no line.
std::string ExpectedTable() {
  return kHeader +
         Row(1, "/", "/dev/sda1", "4000000 3000000 1000000 78.95 800000 262144 62144 200000 23.71 200000", "ext4") +
         Row(2, "/home", "/dev/sdb1", "10485760 0 10485760 0.00 10485760 655360 0 655360 0.00 655360", "xfs") +
         Row(3, "/data", "/dev/sdc1", "1200000 800000 400000 66.67 400000 1000 990 10 99.00 10", "xfs") +
         Row(4, "/data", "/dev/sdd1", "1200000 800000 400000 66.67 400000 1000 990 10 99.00 10", "xfs") +
         Row(5, "/mnt/sshfs", kLongDevice.substr(0, 128), "1048576 1048576 0 100.00 0 0 0 0 0.00 0", "fuse.sshfs");
}

// A statfs seam that, while held, keeps every call on one path waiting.
class HeldStatfs {
 public:
  HeldStatfs(const StatfsTable& table, std::string path) : m_seam(table.Seam()), m_path(std::move(path)) {}
  CMM_FS_Info::FSTATFS Seam() {
    return [this](const char* path, struct statfs64* out) {
      if (m_path == path) {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_waiting;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return !m_hold; });
        --m_waiting;
      }
      return m_seam(path, out);
    };
  }
  void Hold() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hold = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hold = false;
    m_cv.notify_all();
  }
  bool Waiting() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waiting > 0;
  }

 private:
  CMM_FS_Info::FSTATFS m_seam;
  std::string m_path;
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_hold = false;
  int m_waiting = 0;
};

// A labor on a host root whose /etc/mtab the test writes, in a run-time tree, on a clock the
// test drives. Settings apply before the labor is made.
struct FsLabor {
  SettingsReset settings;
  ScopedFsReset fsReset;
  ScopedManualClock clock{1700000000};
  RunTree tree;
  ScopedChdir cwd{tree.bin()};
  TempDir root;
  StatfsTable table{root.write("statfs.txt", kStatfs)};
  std::unique_ptr<CFileSystemLabor> labor;

  explicit FsLabor(const std::string& mtab, int threadMode = 1, int strType = 0) {
    g_nFileSystemThRunMode = threadMode;
    g_nFilesystemStrType = strType;
    g_nNFS_GatherFlag = 0;
    g_nFileSystemBlockEventSendTime = 600;
    std::snprintf(g_strTAVGatherDir, sizeof(g_strTAVGatherDir), "%s/", root.path().c_str());
    root.write("etc/mtab", mtab);
    labor = std::make_unique<CFileSystemLabor>();
    labor->fSetRoot(root.path().c_str());
    labor->fSetStatfs(table.Seam());
  }
  ~FsLabor() {
    labor.reset();
    g_nFileSystemThRunMode = 1;
    g_nFilesystemStrType = 0;
    g_nNFS_GatherFlag = 0;
  }
};

std::string TableText(CFileSystemLabor& labor) {
  CVBList::Guard hold(*labor.fGetVBList());
  const ST_VB_LNKLST_* rec = labor.fGetVBList()->fGetNode("4.7.2.0");
  if (rec == nullptr || rec->m_nLength == 0) return "";
  const char* v = rec->m_nLength >= 128 ? static_cast<const char*>(rec->m_pvdValue) : rec->m_strValue;
  return std::string(v, static_cast<size_t>(rec->m_nLength));
}

unsigned long long U64(CFileSystemLabor& labor, const char* oid) {
  CVBList::Guard hold(*labor.fGetVBList());
  const ST_VB_LNKLST_* rec = labor.fGetVBList()->fGetNode(oid);
  unsigned long long v = 0;
  if (rec != nullptr && rec->m_chValueType == D_VB_NLONG64 && rec->m_nLength == 8) std::memcpy(&v, rec->m_strValue, 8);
  return v;
}

// The same rows, text and sums whether the monitoring thread counts or the main thread does.
TEST(FsLabor, RowsTableTextAndSumsInBothCountModes) {
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    FsLabor t(Mtab(), mode);
    CFileSystemLabor& labor = *t.labor;
    EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);  // no table before the inventory
    ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
    ExpectLines(labor, "4.7.1.1.1 u32 1\n"
                       "4.7.1.2.1 str \"/\"\n"
                       "4.7.1.3.1 str \"/dev/sda1\"\n"
                       "4.7.1.14.1 str \"ext4\"\n"
                       "4.7.1.5.1 str \"\"\n"
                       "4.7.1.2.2 str \"/home\"\n"
                       "4.7.1.2.3 str \"/data\"\n"
                       "4.7.1.3.3 str \"/dev/sdc1\"\n"
                       "4.7.1.2.4 str \"/mnt/sshfs\"\n"
                       "4.7.1.1.5 null\n"
                       "4.7.2.0 str \"\"\n");
    EXPECT_EQ(U64(labor, "4.7.1.4.1"), 4000000u);
    EXPECT_EQ(U64(labor, "4.7.1.9.2"), 655360u);
    EXPECT_EQ(labor.m_lRctGtrTimeTav, 0);
    ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
    EXPECT_EQ(Visible(TableText(labor).c_str(), static_cast<int>(TableText(labor).size())),
              Visible(ExpectedTable().c_str(), static_cast<int>(ExpectedTable().size())));
    ExpectLines(labor, "4.7.1.7.1 float 78.95\n"
                       "4.7.1.12.1 float 23.71\n"
                       "4.7.1.7.2 float 0.00\n"
                       "4.7.1.7.3 float 66.67\n"
                       "4.7.3.9.0 u32 5\n");
    EXPECT_EQ(U64(labor, "4.7.1.5.1"), 3000000u);
    EXPECT_EQ(U64(labor, "4.7.1.13.3"), 10u);
    EXPECT_EQ(U64(labor, "4.7.3.1.0"), 4000000u + 10485760u + 2 * 1200000u + 1048576u);
    EXPECT_EQ(U64(labor, "4.7.3.8.0"), 200000u + 655360u + 20u);
  }
}

// GTR_NFS_FLAG "ON": the NFS mount gets its row and its line.
TEST(FsLabor, NetworkFileSystemsWithTheirFlag) {
  g_nNFS_GatherFlag = 1;
  FsLabor t(Mtab());
  g_nNFS_GatherFlag = 1;
  t.labor = std::make_unique<CFileSystemLabor>();
  t.labor->fSetRoot(t.root.path().c_str());
  t.labor->fSetStatfs(t.table.Seam());
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  ExpectLines(*t.labor, "4.7.1.2.3 str \"/mnt/nfs\"\n4.7.1.14.3 str \"nfs4\"\n4.7.3.9.0 u32 6\n");
}

// Rows whose mount point, device and type fill their 128 characters (network and FUSE mounts)
// make table rows far larger than a fixed allowance per row: the text grows whole.
TEST(FsLabor, LongNamesOfManyMountsMakeAWholeText) {
  std::string mtab;
  std::string statfs;
  for (int i = 0; i < 300; ++i) {
    char mount[160];
    std::snprintf(mount, sizeof(mount), "/mnt/%03d/%s", i, std::string(119, 'm').c_str());
    mtab += "host" + std::to_string(i) + ":/" + std::string(200, 'd') + " " + mount + " fuse." + std::string(150, 't') +
            " rw 0 0\n";
    statfs += std::string(mount) + " 4096 300000 100000 100000 1000 10\n";
  }
  FsLabor t(mtab);
  t.table = StatfsTable(t.root.write("statfs.txt", statfs));
  t.labor->fSetStatfs(t.table.Seam());
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  const std::string text = TableText(*t.labor);
  EXPECT_EQ(Line(*t.labor, "4.7.3.9.0"), "4.7.3.9.0 u32 300");
  size_t rows = 0;
  for (size_t at = text.find(R); at != std::string::npos; at = text.find(R, at + 1)) ++rows;
  EXPECT_EQ(rows, 300u);
  const std::string type = "fuse." + std::string(123, 't');
  const std::string last = Row(300, "/mnt/299/" + std::string(119, 'm'), "host299:/" + std::string(119, 'd'),
                               "1200000 800000 400000 66.67 400000 1000 990 10 99.00 10", type.c_str());
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  EXPECT_GT(text.size(), 300u * 450u);
}

// Mount points that are real directories of the test's own file system: statfs64 itself gives
// the figures, and the labor's agree with a call of the test's.
TEST(FsLabor, RealDirectoriesAgreeWithStatfs) {
  TempDir mounts;
  const std::string a = mounts.write("a/.keep", "").substr(0, mounts.path().size() + 2);
  const std::string b = mounts.write("b c/.keep", "").substr(0, mounts.path().size() + 4);
  struct statfs64 st;
  ASSERT_EQ(statfs64(a.c_str(), &st), 0);
  const unsigned long long frsize = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  const unsigned long long total = st.f_blocks * frsize / 1024;
  if (total <= 1000000) GTEST_SKIP() << "the temporary file system holds " << total << " KB, too small to be listed";
  FsLabor t("/dev/x " + a + " ext4 rw 0 0\n/dev/y " + mounts.path() + "/b\\040c xfs rw 0 0\n");
  t.labor->fSetStatfs(nullptr);
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  ExpectLines(*t.labor, "4.7.1.2.1 str \"" + a + "\"\n4.7.1.2.2 str \"" + b + "\"\n");
  EXPECT_EQ(U64(*t.labor, "4.7.1.4.1"), total);
  EXPECT_EQ(U64(*t.labor, "4.7.1.9.2"), static_cast<unsigned long long>(st.f_files));
  const double free = static_cast<double>(st.f_bfree * frsize / 1024);
  EXPECT_NEAR(static_cast<double>(U64(*t.labor, "4.7.1.6.1")), free, total * 0.001 + 1);
}

int Bindings(CQapData& msg) { return msg.getVBLength(); }

std::string Binding(CQapData& msg, int i) {
  char oid[128];
  char value[256] = {};
  const char type = msg.get_vb(i, oid, sizeof(oid), value, sizeof(value));
  return std::string(oid) + " " + std::to_string(static_cast<int>(type)) + " " + value;
}

// A count held in statfs: gathers wait at most a second and republish the last values; once
// the heartbeat has stood for more than FILESYSTEM_BLOCK_TIMEOUT one gather raises "TAV-FS",
// later ones do not; when the count ends the next gather logs the release and rebuilds the
// inventory.
TEST(FsLabor, HungCountIsReportedOnceAndReleased) {
  UnitLogCapture log;
  FsLabor t(Mtab());
  HeldStatfs held(t.table, "/mnt/sshfs");
  t.labor->fSetStatfs(held.Seam());
  CFileSystemLabor& labor = *t.labor;
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
  const std::string before = TableText(labor);
  ASSERT_FALSE(before.empty());

  held.Hold();
  t.clock.clock.advance(10);
  CQapData first;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(labor.fTAVGatherStart(&first), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  ASSERT_TRUE(WaitFor([&] { return held.Waiting(); }, 10));
  EXPECT_EQ(Bindings(first), 0);
  EXPECT_EQ(TableText(labor), before);

  t.clock.clock.advance(601);
  CQapData event;
  ASSERT_EQ(labor.fTAVGatherStart(&event), 1);
  ASSERT_EQ(Bindings(event), 3);
  EXPECT_EQ(Binding(event, 0), "4.27.1.0 4 TAV-FS");
  EXPECT_EQ(Binding(event, 1).substr(0, 12), "4.27.2.0 66 ");
  EXPECT_EQ(Binding(event, 2), "4.27.3.0 4 [INFO] FileSystem Monitoring failed.(NFS blocked)");
  EXPECT_EQ(labor.m_nInvCallTAVGatherFlag, 1);
  EXPECT_EQ(labor.m_nNFSBlockCnt, 1);
  EXPECT_EQ(TableText(labor), before);
  EXPECT_TRUE(log.Has("[INFO] FileSystem Monitoring failed.(NFS blocked)["));

  t.clock.clock.advance(10);
  CQapData again;
  ASSERT_EQ(labor.fTAVGatherStart(&again), 1);
  EXPECT_EQ(Bindings(again), 0);
  EXPECT_EQ(labor.m_nNFSBlockCnt, 2);
  ExpectLines(labor, "4.7.1.7.1 float 78.95\n4.7.3.9.0 u32 5\n");

  held.Release();
  ASSERT_TRUE(WaitFor([&] { return labor.fWorker().m_nFileSystemExe == 0; }, 10));
  // Back to waiting for a request, with no time limit: the heartbeat reads 0 (nothing held)
  // and the next gather's request still wakes the thread for its count.
  ASSERT_TRUE(WaitFor([&] { return labor.fWorker().m_tFileSystemThRunTime.load() == 0; }, 10));
  t.clock.clock.advance(10);
  CQapData after;
  ASSERT_EQ(labor.fTAVGatherStart(&after), 1);
  EXPECT_EQ(Bindings(after), 0);
  EXPECT_EQ(labor.m_nInvCallTAVGatherFlag, 0);
  EXPECT_EQ(labor.m_nNFSBlockCnt, 0);
  EXPECT_TRUE(log.Has("[INFO] FileSystem NFS block release"));
  EXPECT_EQ(TableText(labor), before);
}

// The labor's end while its thread hangs in a count does not wait for it: the thread keeps its
// state and reader, and frees them itself once the count returns.
TEST(FsLabor, StopLeavesAThreadThatHangsInACount) {
  FsLabor t(Mtab());
  HeldStatfs held(t.table, "/mnt/sshfs");
  t.labor->fSetStatfs(held.Seam());
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  held.Hold();
  t.clock.clock.advance(10);
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  ASSERT_TRUE(WaitFor([&] { return held.Waiting(); }, 10));
  std::weak_ptr<CFsWorkerState> state = t.labor->fWorkerRef();
  const auto started = std::chrono::steady_clock::now();
  t.labor.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_FALSE(state.expired());
  held.Release();
  EXPECT_TRUE(WaitFor([&] { return state.expired(); }, 10));
}

// The string setting: the gather thread's table text without its end row, its count and sums;
// the inventory file on the 1st, 11th, 21st ... copied pass.
TEST(FsLabor, StringSettingCopiesTheReadersText) {
  FsLabor t(Mtab(), 1, 1);
  g_nVAGENT_type = 1;
  t.tree.dir().write("TAVAgent/aproc/inv/.keep", "");
  CFileSystemLabor& labor = *t.labor;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 1);
  ASSERT_TRUE(WaitFor([&] { return labor.fTAVGatherStart(nullptr) == 1; }, 10));
  const std::string text = TableText(labor);
  EXPECT_EQ(text.substr(0, kHeader.size()), kHeader);
  EXPECT_EQ(text.find("zarv_token_end"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 3), F);
  ExpectLines(labor, "4.7.3.9.0 u32 6\n4.7.1.1.1 null\n");
  EXPECT_EQ(U64(labor, "4.7.3.1.0"), 4000000u + 10485760u + 2000000u + 2 * 1200000u + 1048576u);
  EXPECT_EQ(ReadFile(t.tree.dir().file("TAVAgent/aproc/inv/4.7.inv")), text);
  int counter = 0;
  std::string written;
  for (int pass = 1; pass <= 31; ++pass) {
    if (CFileSystemLabor::fWriteDue(&counter) == 1) written += std::to_string(pass) + " ";
  }
  EXPECT_EQ(written, "1 11 21 31 ");
}

// The main thread gathering and answering while the monitoring thread counts over a slow
// statfs: every copy is whole and ThreadSanitizer sees no race.
TEST(FsLabor, GatherConcurrentWithCounts) {
  FsLabor t(Mtab());
  const CMM_FS_Info::FSTATFS seam = t.table.Seam();
  t.labor->fSetStatfs([seam](const char* path, struct statfs64* out) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    return seam(path, out);
  });
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  g_nRealFlag = 1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int gathers = 0;
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
    ++gathers;
    EXPECT_EQ(TableText(*t.labor), ExpectedTable());
    EXPECT_EQ(Line(*t.labor, "4.7.3.9.0"), "4.7.3.9.0 u32 5");
  }
  EXPECT_GE(gathers, 3);
}

}  // namespace
