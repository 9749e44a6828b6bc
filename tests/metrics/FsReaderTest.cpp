// File-system reader on the fs-mixed fixture through a statfs table: the table text, the
// records, the filters and totals of both forms in one table of cases, the NFS list file,
// bad lines and failed calls, growth of the table text, a held call, and the hypervisor
// volumes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../unit/UnitLogCapture.h"
#include "FsTestUtil.h"
#include "MetricTestUtil.h"
#include "metrics/CMM_FS_Info.h"
#include "support/TableRows.h"

namespace {
const std::string F = "\x03\x1f~";
const std::string R = "\x03\x1f|";
const std::string kLong = "/srv/" + std::string(295, 'p');
const std::string kHeader = "INDEX" + F + "FSNAME" + F + "DISKNAME" + F + "TOTSIZE" + F + "USEDSIZE" + F + "FREESIZE" +
                            F + "USAGE" + F + "AVAILSIZE" + F + "ITOTSIZE" + F + "IUSEDSIZE" + F + "IFREESIZE" + F +
                            "IUSAGE" + F + "IAVAILSIZE" + F + "FSTYPE" + F;

// One row: the number and its thirteen fields, each closed by the field separator.
std::string Row(int n, const std::vector<std::string>& fields) {
  std::string s = R + std::to_string(n) + F;
  for (const std::string& f : fields) s += f + F;
  return s;
}

// The FSNAME of every data row of a table text (the end row is not a data row).
std::vector<std::string> TableMounts(const std::string& text) {
  std::vector<std::string> out;
  const std::vector<std::vector<std::string>> rows = TableRows(text);
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].size() >= 2) out.push_back(rows[i][1]);
  }
  return out;
}

std::vector<std::string> RecordMounts(CMM_FS_Info* fs) {
  std::vector<std::string> out;
  while (ST_FS* r = fs->fMGetFileSysNext()) out.push_back(r->l_strFSname);
  return out;
}

// A reader on the fixture, run from the bin folder of a run-time tree.
struct FsFixture {
  RunTree tree;
  ScopedChdir cd{tree.bin()};
  ScopedFsReset reset;
  StatfsTable table{FixtureRoot("fs-mixed") + "/statfs.txt"};
  CMM_FS_Info fs;
  FsFixture() {
    fs.fSetHostRoot(FixtureRoot("fs-mixed").c_str());
    fs.fSetStatfs(table.Seam());
    fs.fSetNfsCheck([](const char*) { return 1; });
  }
  std::string NfsList() const { return ReadFile(tree.aproc("NFSList.dat")); }
};

const char kNfsLines[] = "/mnt/nfs3|nfs1.example:/export/home\n/mnt/nfs4|nfs2.example:/vol\n";
}  // namespace

TEST(FsReader, TableTextHoldsExactFiguresInRowOrder) {
  FsFixture x;
  ASSERT_TRUE(x.cd.ok());
  EXPECT_EQ(x.fs.fGetFileSystem(), 9);
  EXPECT_EQ(x.fs.fMGetNFileSys(), 9);
  const std::string expected =
      kHeader +
      Row(1, {"/", "/dev/sda1", "264212084", "104212084", "160000000", "41.55", "146572652", "16777216", "1777216",
              "15000000", "10.59", "15000000", "ext4"}) +
      Row(2, {"/dev/shm", "tmpfs", "1000001", "0", "1000001", "0.00", "1000001", "250000", "1", "249999", "0.00",
              "249999", "tmpfs"}) +
      Row(3, {"/data", "/dev/mapper/vg-data", "10737418240", "5799146676", "4938271564", "54.01", "4938271564",
              "1073741824", "741824", "1073000000", "0.07", "1073000000", "xfs"}) +
      Row(4, {"/home", "/dev/sdb1", "100000000", "20000000", "80000000", "21.08", "74880000", "6553600", "53600",
              "6500000", "0.82", "6500000", "ext4"}) +
      Row(5, {"/home/data", "/dev/sdb2", "100000000", "80000000", "20000000", "84.32", "14880000", "6553600",
              "553600", "6000000", "8.45", "6000000", "ext4"}) +
      Row(6, {"/srv/my files", "/dev/sdc1", "4000000", "2000000", "2000000", "50.00", "2000000", "262144", "144",
              "262000", "0.05", "262000", "ext4"}) +
      Row(7, {kLong, "/dev/sdd1", "1200000", "400000", "800000", "33.33", "800000", "75000", "1000", "74000", "1.33",
              "74000", "ext4"}) +
      Row(8, {"/boot/efi", "/dev/sde1", "2000000", "500000", "1500000", "25.00", "1500000", "0", "0", "0", "0.00", "0",
              "vfat"}) +
      Row(9, {"/reserved", "/dev/sdf1", "2000000", "0", "2000000", "0.00", "0", "131072", "72", "131000", "0.05",
              "131000", "ext4"}) +
      R + "zarv_token_end";
  EXPECT_EQ(std::string(x.fs.fGetFSInfo()), expected);
  // Without VAGENT_TYPE nothing is summed.
  EXPECT_EQ(x.fs.m_uFSTotalSizeTotal + x.fs.m_uINTotalSizeTotal, 0u);
  EXPECT_EQ(x.NfsList(), kNfsLines);
}

TEST(FsReader, RecordsCarryTheSameFiguresUnderTheirMountPoints) {
  FsFixture x;
  CObjectBuffer* buf = x.fs.fMGetFileSys();
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(x.fs.fMGetNFileSys(), 9);
  auto* spaced = static_cast<ST_FS*>(buf->fGetObject("/srv/my files"));
  ASSERT_NE(spaced, nullptr);
  EXPECT_STREQ(spaced->l_strDEVname, "/dev/sdc1");
  EXPECT_STREQ(spaced->l_strFSType, "ext4");
  EXPECT_EQ(spaced->l_ulTotDskSize, 4000000u);
  auto* root = static_cast<ST_FS*>(buf->fGetObject("/"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->l_ulTotDskSize, 264212084u);
  EXPECT_EQ(root->l_ulAvaDskSize, 146572652u);
  EXPECT_NEAR(root->l_dDskUsage, 41.5543, 0.0001);
  EXPECT_EQ(root->l_ulUsdIndSize, 1777216u);
  EXPECT_NE(buf->fGetObject(kLong.c_str()), nullptr);  // 300 characters, whole
  // The cursor walks the records in mount-table order, then stops; a pass restarts it.
  std::vector<std::string> order = {"/",          "/dev/shm", "/data",     "/home",    "/home/data",
                                    "/srv/my files", kLong,   "/boot/efi", "/reserved"};
  EXPECT_EQ(RecordMounts(&x.fs), order);
  EXPECT_EQ(x.fs.fMGetFileSysNext(), nullptr);
  ASSERT_NE(x.fs.fMGetFileSys(), nullptr);
  EXPECT_EQ(RecordMounts(&x.fs), order);
  EXPECT_EQ(x.fs.fGetFSTokCount("/home/data"), 2);
}

TEST(FsReader, FiltersOfBothFormsFollowTheSettings) {
  const std::vector<std::string> all = {"/",          "/dev/shm", "/data",     "/home",    "/home/data",
                                        "/srv/my files", kLong,   "/boot/efi", "/reserved"};
  const std::vector<std::string> withNfs = {"/",         "/dev/shm",      "/data", "/home",     "/home/data",
                                            "/mnt/nfs3", "/mnt/nfs4",     "/srv/my files", kLong, "/boot/efi",
                                            "/reserved"};
  struct Case {
    const char* name;
    FsSettings settings;
    int nfsFlag;
    int nfsAnswers;  // 1: both servers answer; 0: only nfs2.example does
    std::vector<std::string> table;
    std::vector<std::string> records;
    std::string tableNfsList;
    std::string recordNfsList;
  } cases[] = {
      {"defaults: proc, usbdevfs and devpts out, NFS only in the list", {}, 0, 1, all, all, kNfsLines, kNfsLines},
      {"an exclude list replaces the built-in rule",
       {{"tmpfs", "vfat"}, {}, {}},
       0,
       1,
       {"/", "/proc/bus/usb", "/data", "/home", "/home/data", "/srv/my files", kLong, "/reserved"},
       {"/", "/proc/bus/usb", "/data", "/home", "/home/data", "/srv/my files", kLong, "/reserved"},
       kNfsLines,
       kNfsLines},
      {"excluded NFS types never reach the list", {{"nfs", "nfs4"}, {}, {}}, 1, 1,
       {"/", "/proc/bus/usb", "/dev/shm", "/data", "/home", "/home/data", "/srv/my files", kLong, "/boot/efi",
        "/reserved"},
       {"/", "/proc/bus/usb", "/dev/shm", "/data", "/home", "/home/data", "/srv/my files", kLong, "/boot/efi",
        "/reserved"},
       "", ""},
      {"mount-point names filter the table only", {{}, {"/", "/data", "/mnt/nfs4"}, {}}, 0, 1, {"/", "/data"}, all,
       "/mnt/nfs4|nfs2.example:/vol\n", kNfsLines},
      {"depth 1 keeps / and /home, not /home/data", {{}, {}, {}, 1}, 0, 1, {"/", "/data", "/home", "/reserved"}, all,
       "", kNfsLines},
      {"NFS reported", {}, 1, 1, withNfs, withNfs, kNfsLines, kNfsLines},
      {"NFS reported, a server that does not answer is left out", {{}, {}, {}, 0, 1}, 1, 0,
       {"/", "/dev/shm", "/data", "/home", "/home/data", "/mnt/nfs4", "/srv/my files", kLong, "/boot/efi", "/reserved"},
       {"/", "/dev/shm", "/data", "/home", "/home/data", "/mnt/nfs4", "/srv/my files", kLong, "/boot/efi", "/reserved"},
       kNfsLines, kNfsLines},
      {"no mount point matches: no rows", {{}, {"/nowhere"}, {}}, 0, 1, {}, all, "", kNfsLines},
  };
  for (const Case& c : cases) {
    FsFixture x;
    c.settings.Apply();
    x.fs.fSetNFSFlag(c.nfsFlag);
    if (c.nfsAnswers == 0) {
      x.fs.fSetNfsCheck([](const char* dev) { return std::string(dev).rfind("nfs2.example:", 0) == 0 ? 1 : 0; });
    }
    const int rows = x.fs.fGetFileSystem();
    EXPECT_EQ(rows, c.table.empty() ? -1 : static_cast<int>(c.table.size())) << c.name;
    const std::string text = x.fs.fGetFSInfo();
    EXPECT_EQ(TableMounts(text), c.table) << c.name;
    EXPECT_EQ(text.find("zarv_token_end") != std::string::npos, !c.table.empty()) << c.name;
    if (c.table.empty()) {
      EXPECT_EQ(text, kHeader) << c.name;
    }
    EXPECT_EQ(x.NfsList(), c.tableNfsList) << c.name;

    CObjectBuffer* buf = x.fs.fMGetFileSys();
    EXPECT_EQ(buf != nullptr, !c.records.empty()) << c.name;
    EXPECT_EQ(x.fs.fMGetNFileSys(), static_cast<int>(c.records.size())) << c.name;
    EXPECT_EQ(RecordMounts(&x.fs), c.records) << c.name;
    EXPECT_EQ(x.NfsList(), c.recordNfsList) << c.name;
  }
}

TEST(FsReader, HostTotalsSumOnlyForVirtualAgentsAndSkipListedTypes) {
  struct Case {
    const char* name;
    FsSettings settings;
    unsigned long long total, used, free, avail, itotal, iused, ifree, iavail;
  } cases[] = {
      {"not a virtual agent", {{}, {}, {}, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0},
      // All nine rows.
      {"virtual agent", {{}, {}, {}, 0, 0, 0, 1}, 11211830325ULL, 6006258760ULL, 5205571565ULL, 5179904217ULL,
       1104344456ULL, 3127457ULL, 1101216999ULL, 1101216999ULL},
      // Without /dev/shm (tmpfs) and /boot/efi (vfat).
      {"virtual agent, tmpfs and vfat not summed", {{}, {}, {"tmpfs", "vfat"}, 0, 0, 0, 2}, 11208830324ULL,
       6005758760ULL, 5203071564ULL, 5177404216ULL, 1104094456ULL, 3127456ULL, 1100967000ULL, 1100967000ULL},
  };
  for (const Case& c : cases) {
    FsFixture x;
    c.settings.Apply();
    ASSERT_EQ(x.fs.fGetFileSystem(), 9) << c.name;
    EXPECT_EQ(x.fs.m_uFSTotalSizeTotal, c.total) << c.name;
    EXPECT_EQ(x.fs.m_uFSUseTotal, c.used) << c.name;
    EXPECT_EQ(x.fs.m_uFSFreeTotal, c.free) << c.name;
    EXPECT_EQ(x.fs.m_uFSAvailTotal, c.avail) << c.name;
    EXPECT_EQ(x.fs.m_uINTotalSizeTotal, c.itotal) << c.name;
    EXPECT_EQ(x.fs.m_uINUseTotal, c.iused) << c.name;
    EXPECT_EQ(x.fs.m_uINFreeTotal, c.ifree) << c.name;
    EXPECT_EQ(x.fs.m_uINAvailTotal, c.iavail) << c.name;
    // A second pass starts from zero again.
    ASSERT_EQ(x.fs.fGetFileSystem(), 9) << c.name;
    EXPECT_EQ(x.fs.m_uFSTotalSizeTotal, c.total) << c.name;
  }
}

TEST(FsReader, UsageTakesFreeOrAvailableAsTheSettingSays) {
  for (int flag : {0, 1}) {
    FsFixture x;
    FsSettings s;
    s.freeUsed = flag;
    s.Apply();
    ASSERT_NE(x.fs.fMGetFileSys(), nullptr);
    ST_FS* root = x.fs.fMGetFileSysNext();
    ASSERT_NE(root, nullptr);
    EXPECT_NEAR(root->l_dDskUsage, flag ? 39.4426 : 41.5543, 0.0001) << flag;
  }
}

TEST(FsReader, BadLinesAndFailedCallsLeaveOutOnlyTheirEntries) {
  UnitLogCapture log;
  FsFixture x;
  std::vector<std::string> asked;
  x.fs.fSetStatfs(x.table.Seam(&asked));
  FsSettings s;
  s.nfsCheck = 1;
  s.Apply();
  x.fs.fSetNFSFlag(1);
  x.fs.fSetNfsCheck([](const char*) { return 0; });
  EXPECT_EQ(x.fs.fGetFileSystem(), 9);
  EXPECT_TRUE(log.Has("statfs failed(5)")) << log.Text();
  EXPECT_TRUE(log.Has("mtab line 21 malformed")) << log.Text();
  EXPECT_TRUE(log.Has("mtab line 22 malformed")) << log.Text();
  EXPECT_TRUE(log.Has("NFS Server connect failed(nfs1.example:/export/home)")) << log.Text();
  EXPECT_TRUE(log.Has("NFS Server connect failed(nfs2.example:/vol)")) << log.Text();
  EXPECT_TRUE(log.Has("MM_FS_Info.cpp")) << log.Text();
  EXPECT_STREQ(x.fs.fGetErrorMsg(), "mtab line 22 malformed, left out");
  // The pseudo types, the unanswered NFS servers and the malformed lines were never asked.
  for (const char* never : {"/proc", "/dev/pts", "/mnt/nfs3", "/mnt/nfs4", "relative/mount"}) {
    EXPECT_EQ(std::find(asked.begin(), asked.end(), never), asked.end()) << never;
  }
  EXPECT_NE(std::find(asked.begin(), asked.end(), "/media/cdrom"), asked.end());
}

TEST(FsReader, MissingMountTableKeepsTheLastResults) {
  UnitLogCapture log;
  FsFixture x;
  ASSERT_EQ(x.fs.fGetFileSystem(), 9);
  ASSERT_NE(x.fs.fMGetFileSys(), nullptr);
  const std::string text = x.fs.fGetFSInfo();
  TempDir empty;
  x.fs.fSetHostRoot(empty.path().c_str());
  EXPECT_EQ(x.fs.fGetFileSystem(), -1);
  EXPECT_EQ(x.fs.fMGetFileSys(), nullptr);
  EXPECT_TRUE(log.Has("setmntent failed(2)")) << log.Text();
  EXPECT_EQ(std::string(x.fs.fGetFSInfo()), text);
  EXPECT_EQ(x.fs.fMGetNFileSys(), 9);
  EXPECT_EQ(RecordMounts(&x.fs).size(), 9u);
  EXPECT_EQ(x.NfsList(), kNfsLines);  // not rewritten by the failed passes
  // An empty mount table is read, and lists nothing.
  empty.write("etc/mtab", "");
  EXPECT_EQ(x.fs.fGetFileSystem(), -1);
  EXPECT_EQ(std::string(x.fs.fGetFSInfo()), kHeader);
  EXPECT_EQ(x.NfsList(), "");
}

TEST(FsReader, TableTextGrowsForLongMountPoints) {
  // 200 mounts of 1000-character mount points and device names: far beyond the first 10240
  // bytes, and beyond any growth by the device name alone.
  RunTree tree;
  ScopedChdir cd(tree.bin());
  ScopedFsReset reset;
  TempDir root;
  std::string mtab;
  for (int i = 0; i < 200; ++i) {
    std::string n = std::to_string(1000 + i);
    mtab += "/dev/" + std::string(995, 'd') + n + " /c/" + std::string(993, 'm') + n + " overlay rw 0 0\n";
  }
  root.write("etc/mtab", mtab);
  CMM_FS_Info fs;
  fs.fSetHostRoot(root.path().c_str());
  fs.fSetStatfs([](const char*, struct statfs64* st) {
    std::memset(st, 0, sizeof *st);
    st->f_frsize = 4096;
    st->f_blocks = 1000000;
    st->f_bfree = st->f_bavail = 500000;
    return 0;
  });
  ASSERT_EQ(fs.fGetFileSystem(), 200);
  const std::string text = fs.fGetFSInfo();
  std::vector<std::string> mounts = TableMounts(text);
  ASSERT_EQ(mounts.size(), 200u);
  EXPECT_EQ(mounts[199], "/c/" + std::string(993, 'm') + "1199");
  EXPECT_EQ(mounts[0].size(), 1000u);
  EXPECT_GT(text.size(), 400000u);
}

TEST(FsReader, NfsListIsReplacedWholeAndFailuresAreLogged) {
  UnitLogCapture log;
  FsFixture x;
  x.tree.dir().write("TAVAgent/aproc/shell/NFSList.dat", std::string(5000, 'o') + "\n");
  ASSERT_EQ(x.fs.fGetFileSystem(), 9);
  EXPECT_EQ(x.NfsList(), kNfsLines);
  // No temporary file is left beside it.
  int files = 0;
  if (DIR* d = opendir(x.tree.aproc("").c_str())) {
    while (dirent* e = readdir(d)) files += e->d_name[0] != '.' ? 1 : 0;
    closedir(d);
  }
  EXPECT_EQ(files, 1);
  // Without the folder the list can't be written; the NFS mounts are still reported.
  ASSERT_EQ(std::system(("rm -rf '" + x.tree.aproc("") + "'").c_str()), 0);
  x.fs.fSetNFSFlag(1);
  EXPECT_EQ(x.fs.fGetFileSystem(), 11);
  EXPECT_TRUE(log.Has("fopen failed(../aproc/shell/NFSList.dat)")) << log.Text();
}

TEST(FsReader, ConcurrentPassWhileAnotherIsHeldInStatfs) {
  // A dead NFS server holds the call on its mount; another reader's pass meanwhile completes
  // and replaces the NFS list, and the held pass finishes once the call returns.
  FsFixture x;
  x.fs.fSetNFSFlag(1);
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool release = false;
  auto seam = x.table.Seam();
  x.fs.fSetStatfs([&](const char* path, struct statfs64* out) {
    if (std::string(path) == "/mnt/nfs3") {
      std::unique_lock<std::mutex> lock(m);
      entered = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    return seam(path, out);
  });
  std::atomic<int> rows{0};
  std::thread held([&] { rows = x.fs.fGetFileSystem(); });
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  CMM_FS_Info other;
  other.fSetHostRoot(FixtureRoot("fs-mixed").c_str());
  other.fSetStatfs(x.table.Seam());
  EXPECT_EQ(other.fGetFileSystem(), 9);
  EXPECT_EQ(x.NfsList(), kNfsLines);
  EXPECT_EQ(rows.load(), 0);
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  held.join();
  EXPECT_EQ(rows.load(), 11);
  EXPECT_EQ(TableMounts(x.fs.fGetFSInfo())[5], "/mnt/nfs3");
  EXPECT_EQ(x.NfsList(), kNfsLines);
}

TEST(FsReader, HypervisorVolumesComeFromTheScriptOutput) {
  UnitLogCapture log;
  FsFixture x;
  // The stand-in copies the fixture to the file it is given and counts its runs.
  x.tree.script("TAVAgent/bin/shell/LINUX/VMWare_FS.sh",
                "#!/bin/sh\necho run >> ../aproc/shell/vmware_runs\ncp '" + FixtureRoot("vmware-fs") +
                    "/vmware_fs_inv.dat' \"$1\"\n");
  x.fs.fSetVMFlag(1, 0);
  EXPECT_EQ(x.fs.fGetFileSystem(), 9);  // both flags are needed
  x.fs.fSetVMFlag(1, 1);
  FsSettings s;
  s.vagent = 1;
  s.totExclude = {"xfs", "ext4", "tmpfs", "vfat"};
  s.Apply();
  ASSERT_EQ(x.fs.fGetFileSystem(), 11);
  const std::string text = x.fs.fGetFSInfo();
  EXPECT_NE(text.find(Row(10, {"datastore1", "/vmfs/volumes/4f1e2a3b-9c0d1e2f", "285212672", "104857600",
                               "180355072", "37.00", "180355072", "0", "0", "0", "0.00", "0", "ext3"}) +
                      Row(11, {"datastore2", "/vmfs/volumes/5a6b7c8d-0e1f2a3b", "1073741824", "536870912",
                               "536870912", "50.00", "536870912", "0", "0", "0", "0.00", "0", "ext3"}) +
                      R + "zarv_token_end"),
            std::string::npos)
      << text;
  EXPECT_EQ(x.fs.m_uFSTotalSizeTotal, 285212672ULL + 1073741824ULL);  // only the volumes' type is summed
  ASSERT_NE(x.fs.fMGetFileSys(), nullptr);
  EXPECT_EQ(x.fs.fMGetNFileSys(), 11);
  std::vector<std::string> mounts = RecordMounts(&x.fs);
  EXPECT_EQ(mounts.back(), "datastore2");
  EXPECT_EQ(ReadFile(x.tree.aproc("vmware_runs")), "run\n");  // once per object
  // Without the script's file each form logs its line and adds nothing.
  std::remove(x.tree.aproc("vmware_fs_inv.dat").c_str());
  EXPECT_EQ(x.fs.fGetFileSystem(), 9);
  EXPECT_TRUE(log.Has("VMWare file not found(../aproc/shell/vmware_fs_inv.dat)")) << log.Text();
  ASSERT_NE(x.fs.fMGetFileSys(), nullptr);
  EXPECT_TRUE(log.Has("(FS) VMWare FS Gtr ../aproc/shell/vmware_fs_inv.dat file not found")) << log.Text();
}
