// Pure pieces of the file-system reader: the mount-table parser, the figures of one file
// system, and the hypervisor volume list; one table row per case.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "metrics/FsParsers.h"

namespace {
// Every entry of a mount-table text as "line:device|dir|type|opts", malformed lines as
// "line:malformed".
std::vector<std::string> Entries(const std::string& text) {
  std::string buf = text;
  char* cursor = &buf[0];
  int line = 0;
  ST_MNT_ENT e;
  std::vector<std::string> out;
  for (;;) {
    int r = fgMntNextEntry(&cursor, &line, &e);
    if (r == 0) break;
    std::string s = std::to_string(e.m_nLine) + ":";
    s += r < 0 ? std::string("malformed") : std::string(e.m_pFsname) + "|" + e.m_pDir + "|" + e.m_pType + "|" + e.m_pOpts;
    out.push_back(s);
  }
  return out;
}

struct statfs64 Counts(long frsize, long bsize, unsigned long long blocks, unsigned long long bfree,
                       unsigned long long bavail, unsigned long long files, unsigned long long ffree) {
  struct statfs64 st;
  std::memset(&st, 0, sizeof st);
  st.f_frsize = frsize;
  st.f_bsize = bsize;
  st.f_blocks = blocks;
  st.f_bfree = bfree;
  st.f_bavail = bavail;
  st.f_files = files;
  st.f_ffree = ffree;
  return st;
}
}  // namespace

TEST(MountTableParser, ReadsEntriesLikeTheKernelWritesThem) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> entries;
  } cases[] = {
      {"plain line", "/dev/sda1 / ext4 rw,relatime 0 0\n", {"1:/dev/sda1|/|ext4|rw,relatime"}},
      {"tabs and runs of blanks, trailing blanks", "  /dev/sda1\t\t/boot   ext2\trw 0 0  \t\n",
       {"1:/dev/sda1|/boot|ext2|rw"}},
      {"escaped blank, tab, newline and backslashes", "a\\134b /mnt/my\\040dir\\011x\\012y\\\\z vfat rw 0 0\n",
       {"1:a\\b|/mnt/my dir\tx\ny\\z|vfat|rw"}},
      {"other escapes stay as written", "dev /mnt/\\101\\04 ext4 rw\n", {"1:dev|/mnt/\\101\\04|ext4|rw"}},
      {"comments and blank lines are passed over", "# header\n\n   \n  # indented\n/dev/x /x xfs rw 0 0\n",
       {"5:/dev/x|/x|xfs|rw"}},
      {"three fields: no options", "tmpfs /tmp tmpfs\n", {"1:tmpfs|/tmp|tmpfs|"}},
      {"last line without newline", "a /a ext4 rw\nb /b ext4 rw", {"1:a|/a|ext4|rw", "2:b|/b|ext4|rw"}},
      {"two fields are malformed, the next line still counts", "onlydev /mnt\nc /c ext4 rw\n",
       {"1:malformed", "2:c|/c|ext4|rw"}},
      {"one field is malformed", "justonefield\n", {"1:malformed"}},
      {"a relative mount point is malformed", "dev relative/dir ext4 rw 0 0\n", {"1:malformed"}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Entries(c.text), c.entries) << c.name;
  }
}

TEST(MountTableParser, KeepsLongMountPointsWhole) {
  const std::string dir = "/var/lib/containers/" + std::string(2000, 'x');
  std::vector<std::string> got = Entries("overlay " + dir + " overlay rw 0 0\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "1:overlay|" + dir + "|overlay|rw");
}

TEST(FsFigures, SizesAreExactIntegersAndUsageNeverDividesByZero) {
  struct Case {
    const char* name;
    struct statfs64 st;
    int freeUsed;
    unsigned long long total, used, free, avail;
    double usage;
    unsigned long long itotal, iused, ifree;
    double iusage;
  } cases[] = {
      // 66053021 blocks lose their last bits in single precision (264212080 KB).
      {"4 KB fragments past 2^24 blocks", Counts(4096, 4096, 66053021, 40000000, 36643163, 16777216, 15000000), 0,
       264212084, 104212084, 160000000, 146572652, 104212084.0 / (104212084.0 + 146572652.0) * 100, 16777216,
       1777216, 15000000, 1777216.0 / 16777216.0 * 100},
      {"usage over used + free", Counts(4096, 4096, 25000000, 20000000, 18720000, 100, 50), 1, 100000000, 20000000,
       80000000, 74880000, 20.0, 100, 50, 50, 50.0},
      {"512-byte blocks round down", Counts(512, 512, 4000001, 3000001, 3000001, 0, 0), 0, 2000000, 500000, 1500000,
       1500000, 25.0, 0, 0, 0, 0.0},
      {"no fragment size: the block size", Counts(0, 2048, 1000, 500, 400, 10, 10), 0, 2000, 1000, 1000, 800,
       1000.0 / 1800.0 * 100, 10, 0, 10, 0.0},
      {"10 TB", Counts(4096, 4096, 2684354560ULL, 1234567891ULL, 1234567891ULL, 1073741824, 1073000000), 0,
       10737418240ULL, 5799146676ULL, 4938271564ULL, 4938271564ULL, 5799146676.0 / 10737418240.0 * 100, 1073741824,
       741824, 1073000000, 741824.0 / 1073741824.0 * 100},
      {"no overflow before the division", Counts(65536, 65536, 1ULL << 50, 0, 0, 0, 0), 0, 1ULL << 56, 1ULL << 56, 0,
       0, 100.0, 0, 0, 0, 0.0},
      {"everything free but nothing available", Counts(4096, 4096, 500000, 500000, 0, 131072, 131000), 0, 2000000, 0,
       2000000, 0, 0.0, 131072, 72, 131000, 72.0 / 131072.0 * 100},
      {"empty file system", Counts(4096, 4096, 0, 0, 0, 0, 0), 1, 0, 0, 0, 0, 0.0, 0, 0, 0, 0.0},
      {"more free than total reads as none used", Counts(1024, 1024, 100, 120, 120, 10, 20), 0, 100, 0, 120, 120,
       0.0, 10, 0, 20, 0.0},
  };
  for (const Case& c : cases) {
    ST_FS fs;
    std::memset(&fs, 0xff, sizeof fs);
    EXPECT_EQ(fgFsFigures(c.st, c.freeUsed, &fs), 1);
    EXPECT_EQ(fs.l_ulTotDskSize, c.total) << c.name;
    EXPECT_EQ(fs.l_ulUsdDskSize, c.used) << c.name;
    EXPECT_EQ(fs.l_ulFreDskSize, c.free) << c.name;
    EXPECT_EQ(fs.l_ulAvaDskSize, c.avail) << c.name;
    EXPECT_DOUBLE_EQ(fs.l_dDskUsage, c.usage) << c.name;
    EXPECT_EQ(fs.l_ulTotIndSize, c.itotal) << c.name;
    EXPECT_EQ(fs.l_ulUsdIndSize, c.iused) << c.name;
    EXPECT_EQ(fs.l_ulFreIndSize, c.ifree) << c.name;
    EXPECT_EQ(fs.l_ulAvaIndSize, c.ifree) << c.name;
    EXPECT_DOUBLE_EQ(fs.l_dIndUsage, c.iusage) << c.name;
    EXPECT_EQ(fs.l_nIsUpNow, 0) << c.name;
  }
}

TEST(VmwareVolumeList, TakesGroupsOfSixFromDeviceTokens) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> volumes;  // "name|device|type|total|used|free|avail|usage"
  } cases[] = {
      {"two volumes after a header",
       "Filesystem 1K-blocks Used Available Use% Mounted on\n"
       "/vmfs/volumes/4f1e2a3b 285212672 104857600 180355072 37% datastore1\n"
       "/vmfs/volumes/5a6b7c8d 1073741824 536870912 536870912 50% datastore2\n",
       {"datastore1|/vmfs/volumes/4f1e2a3b|ext3|285212672|104857600|180355072|180355072|37",
        "datastore2|/vmfs/volumes/5a6b7c8d|ext3|1073741824|536870912|536870912|536870912|50"}},
      {"used above total leaves nothing free", "vmfs-a 100 150 0 150% big\n", {"big|vmfs-a|ext3|100|150|0|0|150"}},
      {"an incomplete last group is dropped", "vmfs-a 100 50 50 50% a\nvmfs-b 100 50\n",
       {"a|vmfs-a|ext3|100|50|50|50|50"}},
      {"no volumes", "file not found\n", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    ST_FS fs;
    int n = fgParseVmwareFs(
        c.text, &fs,
        [](const ST_FS* v, void* ctx) {
          char line[4096];
          std::snprintf(line, sizeof line, "%s|%s|%s|%llu|%llu|%llu|%llu|%g", v->l_strFSname, v->l_strDEVname,
                        v->l_strFSType, v->l_ulTotDskSize, v->l_ulUsdDskSize, v->l_ulFreDskSize, v->l_ulAvaDskSize,
                        v->l_dDskUsage);
          static_cast<std::vector<std::string>*>(ctx)->push_back(line);
          EXPECT_EQ(v->l_ulTotIndSize + v->l_ulUsdIndSize + v->l_ulFreIndSize + v->l_ulAvaIndSize, 0u);
        },
        &got);
    EXPECT_EQ(n, static_cast<int>(c.volumes.size())) << c.name;
    EXPECT_EQ(got, c.volumes) << c.name;
  }
}

TEST(FsListSettings, MatchWholeEntriesAndCountSlashes) {
  const char list[3][D_FS_LIST_LEN] = {"tmpfs", "nfs", "/home"};
  EXPECT_EQ(fgFsListHas("tmpfs", list, 3), 1);
  EXPECT_EQ(fgFsListHas("nfs4", list, 3), 0);  // whole entries, not prefixes
  EXPECT_EQ(fgFsListHas("/home", list, 2), 0);  // only the first count entries
  EXPECT_EQ(fgFsSlashCount("/"), 1);
  EXPECT_EQ(fgFsSlashCount("/home/data"), 2);
  EXPECT_EQ(fgFsSlashCount(""), 0);
}
