// The hypervisor probes' parsers by tables of small samples: hvperf's counter lines,
// vmprocperf's groups and rows, vmnicinfo's adapter walk and speed texts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "tools/hvperf/HvPerf.h"
#include "tools/shared/EsxSample.h"
#include "tools/vmnicinfo/VmNicInfo.h"
#include "tools/vmprocperf/VmProcPerf.h"

namespace {

const std::string kSep = "\x03\x1f~";

// A row of vmprocperf as printed, from its 13 fields.
std::string Row(const std::vector<std::string>& fields) {
  std::string out;
  for (const std::string& f : fields) out += f + kSep;
  return out + "\n";
}

struct HvCase {
  const char* name;
  const char* header;
  const char* data;
  int cpus;
  const char* expected;
};

TEST(HvPerfLines, PrintsTheCountersOfATable) {
  const HvCase cases[] = {
      {"cpu count limits the per-cpu rows",
       "\"\\\\h\\Physical Cpu(0)\\% T\",\"\\\\h\\Physical Cpu(1)\\% T\",\"\\\\h\\Physical Cpu(2)\\% T\","
       "\"\\\\h\\Physical Cpu(3)\\% T\",\"\\\\h\\Physical Cpu(_Total)\\% T\"",
       "\"1\",\"2\",\"3\",\"4\",\"5\"", 2, "Physical Cpu(0):1.00\nPhysical Cpu(1):2.00\nPhysical Cpu(_Total):5.00\n"},
      {"cpu 1 does not take cpu 10", "\"Physical Cpu(10)\\% T\",\"Physical Cpu(1)\\% T\"", "\"7\",\"8\"", 2,
       "Physical Cpu(1):8.00\n"},
      {"cpu 10 with eleven cpus", "\"Physical Cpu(10)\\% T\"", "\"7\"", 11, "Physical Cpu(10):7.00\n"},
      {"a second Machine MBytes is not printed", "\"\\\\h\\Memory\\Machine MBytes\",\"\\\\h\\Memory\\Machine MBytes\"",
       "\"100\",\"200\"", 1, "PMEMtotal:100.00\n"},
      {"console and host memory paths", "\"\\\\h\\Console Memory\\Free MBytes\",\"\\\\h\\Memory\\Free MBytes\","
       "\"\\\\h\\Memory\\NonKernel MBytes\",\"\\\\h\\Memory\\Kernel MBytes\"",
       "\"1\",\"2\",\"3\",\"4\"", 1, "COSfree:1.00\nPMEMfree:2.00\nPMEMother:3.00\nPMEMvmk:4.00\n"},
      {"passed-through columns each time, whole", "\"\\\\h\\Net(a)\\Packets Received/sec\",\"Net(b)\\Packets Received/sec\"",
       "\"1.5\",\"2.5\"", 1,
       "\"\\\\h\\Net(a)\\Packets Received/sec\"|1.50\n\"Net(b)\\Packets Received/sec\"|2.50\n"},
      {"empty first field reads 0", "\"Machine MBytes\",\"Console MBytes\"", ",\"5\"", 1,
       "PMEMtotal:0.00\nPMEMcos:5.00\n"},
      {"empty last field reads 0", "\"Machine MBytes\",\"Console MBytes\"", "\"5\",", 1,
       "PMEMtotal:5.00\nPMEMcos:0.00\n"},
      {"a one-character field and a text read 0", "\"Machine MBytes\",\"Console MBytes\"", "\",\"abc\"", 1,
       "PMEMtotal:0.00\nPMEMcos:0.00\n"},
      {"fewer values than columns stop the walk", "\"Machine MBytes\",\"Console MBytes\"", "\"9\"", 1,
       "PMEMtotal:9.00\n"},
      {"unknown columns print nothing", "\"a\",\"b\"", "\"1\",\"2\"", 4, ""},
  };
  for (const HvCase& c : cases) {
    std::string out;
    fgHvPerfLines(c.header, c.data, c.cpus, &out);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(EsxSample, KeepsLinesOneAndThree) {
  TempDir dir;
  struct {
    const char* text;
    int rc;
    const char* header;
    const char* data;
  } cases[] = {
      {"h1,h2\n\"1\",\"2\"\n\"3\",\"4\"\n\"5\",\"6\"\n", 1, "h1,h2", "\"3\",\"4\""},
      {"h\r\nv1\r\nv2\r\n", 1, "h", "v2"},
      {"h\nv2 only\n", 0, "", ""},
      {"h\nv1\n\n", 0, "", ""},
      {"", 0, "", ""},
  };
  for (const auto& c : cases) {
    const std::string path = dir.write("sample.dat", c.text);
    std::string header = "x";
    std::string data = "x";
    EXPECT_EQ(fgEsxSampleRead(path.c_str(), &header, &data), c.rc) << c.text;
    EXPECT_EQ(header, c.header) << c.text;
    EXPECT_EQ(data, c.data) << c.text;
  }
  std::string h;
  std::string d;
  EXPECT_EQ(fgEsxSampleRead(dir.file("absent").c_str(), &h, &d), -1);
}

TEST(EsxSample, ReadsLinesLongerThanOneBlock) {
  TempDir dir;
  const std::string longName(100000, 'n');
  const std::string path = dir.write("sample.dat", longName + ",\"Machine MBytes\"\n1\n\"2\"," + longName + "\n");
  std::string header;
  std::string data;
  ASSERT_EQ(fgEsxSampleRead(path.c_str(), &header, &data), 1);
  EXPECT_EQ(header.size(), longName.size() + 17);
  std::string out;
  fgHvPerfLines(header, data, 1, &out);
  EXPECT_EQ(out, "PMEMtotal:0.00\n");
}

struct VmCase {
  const char* name;
  const char* header;
  const char* data;
  int cpus;
  std::string expected;
};

TEST(VmProcPerf, BuildsGroupRowsFromATable) {
  const char* sizeAndEstimate =
      "\"\\\\h\\Group Cpu(1001:web01)\\% Used\",\"\\\\h\\Group Memory(1001:web01)\\Memory Size MBytes\","
      "\"\\\\h\\Group Memory(1001:web01)\\% Active Estimate\"";
  const VmCase cases[] = {
      {"cpu over the cpu count, memory from size and estimate", sizeAndEstimate, "\"200.00\",\"4096\",\"12.5\"", 8,
       Row({"1", "1001", "web01", "25.00", "12.50", "524288", "524288", "R", "0", "1", "root", "0", "0"})},
      {"no estimate column: not printed", "\"Group Cpu(7:db)\\% Used\",\"Group Memory(7:db)\\Memory Size MBytes\"",
       "\"5\",\"100\"", 1, ""},
      {"unknown size below 100 %", "\"Group Cpu(7:db)\\% Used\",\"Group Memory(7:db)\\% Active Estimate\"",
       "\"5\",\"50\"", 1, Row({"1", "7", "db", "5.00", "50.00", "0", "0", "R", "0", "1", "root", "0", "0"})},
      {"unknown size from 100 %", "\"Group Cpu(7:db)\\% Used\",\"Group Memory(7:db)\\% Active Estimate\"",
       "\"5\",\"150\"", 1, Row({"1", "7", "db", "5.00", "150.00", "0", "0", "R", "0", "1", "root", "0", "0"})},
      {"memory of a group without a cpu column changes nothing", "\"Group Memory(7:db)\\% Active Estimate\"", "\"5\"", 1,
       ""},
      {"group columns without ( or : are passed over",
       "\"Group Cpu\\% Used\",\"Group Cpu(8 x)\\% Used\",\"Group Cpu(9:y\\% Used\",\"Group Memory\\% Active Estimate\","
       "\"Group Cpu(7:db)\\% Used\",\"Group Memory(7:db)\\% Active Estimate\"",
       "\"1\",\"2\",\"3\",\"4\",\"5\",\"6\"", 1,
       Row({"1", "7", "db", "5.00", "6.00", "0", "0", "R", "0", "1", "root", "0", "0"})},
      {"a second cpu column of a group is not added",
       "\"Group Cpu(7:db)\\% Used\",\"Group Cpu(7:db)\\% Used\",\"Group Cpu(8:ap)\\% Used\","
       "\"Group Memory(8:ap)\\% Active Estimate\",\"Group Memory(7:db)\\% Active Estimate\"",
       "\"5\",\"9\",\"1\",\"2\",\"3\"", 1,
       Row({"1", "7", "db", "5.00", "3.00", "0", "0", "R", "0", "1", "root", "0", "0"}) +
           Row({"2", "8", "ap", "1.00", "2.00", "0", "0", "R", "0", "1", "root", "0", "0"})},
      {"empty first and last fields read 0", sizeAndEstimate, ",\"4096\",", 2,
       Row({"1", "1001", "web01", "0.00", "0.00", "0", "0", "R", "0", "1", "root", "0", "0"})},
  };
  for (const VmCase& c : cases) {
    CVMPROCList list;
    fgVmProcScan(c.header, c.data, &list);
    std::string out;
    fgVmProcLines(list, c.cpus, &out);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(VmProcPerf, RowIsThirteenFieldsByteForByte) {
  CVMPROCList list;
  fgVmProcScan("\"Group Cpu(42:vm a)\\% Used\",\"Group Memory(42:vm a)\\% Active Estimate\"", "\"3.5\",\"1\"", &list);
  std::string out;
  fgVmProcLines(list, 1, &out);
  EXPECT_EQ(out, std::string("1\x03\x1f~42\x03\x1f~vm a\x03\x1f~3.50\x03\x1f~1.00\x03\x1f~0\x03\x1f~0\x03\x1f~R\x03\x1f~"
                             "0\x03\x1f~1\x03\x1f~root\x03\x1f~0\x03\x1f~0\x03\x1f~\n"));
}

TEST(VmProcPerf, GroupListRefusesDuplicatesAndUnknownNames) {
  CVMPROCList list;
  _ST_VM_PROC rec{};
  std::snprintf(rec.l_strPname, sizeof(rec.l_strPname), "vm");
  EXPECT_EQ(list.fAddNode(nullptr), -1);
  EXPECT_STREQ(list.m_strErrorMsg, "[-1] Add node is NULL");
  EXPECT_EQ(list.fAddNode(&rec), 1);
  EXPECT_EQ(list.fAddNode(&rec), -1);
  EXPECT_EQ(list.fGetNodeCnt(), 1);
  EXPECT_EQ(list.fGetMemTot("vm"), -1);
  EXPECT_EQ(list.fUpdateMemTotNode("vm", 0), 1);
  EXPECT_EQ(list.fGetMemTot("vm"), -1);
  EXPECT_EQ(list.fUpdateMemTotNode("vm", 512), 1);
  EXPECT_EQ(list.fGetMemTot("vm"), 512);
  EXPECT_EQ(list.fUpdateMemTotNode("other", 1), -1);
  EXPECT_EQ(list.fGetMemTot("other"), -1);
  EXPECT_EQ(list.fUpdateMemEtcNode("other", &rec), -1);
}

TEST(VmProcPerf, CpuCountFromTheCountFile) {
  TempDir dir;
  const struct {
    const char* text;
    int count;
  } cases[] = {{"9\n", 8}, {"1\n", 1}, {"0\n", 1}, {"", 1}, {"-4\n", 1}, {"x\n", 1}, {"129", 128}};
  for (const auto& c : cases) {
    EXPECT_EQ(fgVmCpuCount(dir.write("cpucnt.dat", c.text).c_str()), c.count) << c.text;
  }
  EXPECT_EQ(fgVmCpuCount(dir.file("absent").c_str()), 0);
}

TEST(VmNicInfo, SpeedTexts) {
  const struct {
    const char* text;
    int kbps;
  } cases[] = {{"1000Mb/s\n", 1000000}, {"1000 Mb/s", 1000000}, {"10 Gb/s\n", 10000000}, {"10000Mb/s", 10000000},
               {"Unknown!\n", 0},       {"", 0},             {"100 Kb/s", 0},        {"99999999Gb/s", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(fgVmNicSpeed(c.text), c.kbps) << c.text;
}

struct NicCase {
  const char* name;
  std::vector<const char*> lines;
  const char* expected;
};

TEST(VmNicInfo, WalksAdapterBlocks) {
  const char* nameLine = "vmnic0    Link encap:Ethernet  HWaddr 00:50:56:01:02:03  \n";
  const char* mtuLine = "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1\n";
  const char* rx = "          RX packets:1\n";
  const char* tx = "          TX packets:1\n";
  const NicCase cases[] = {
      {"a usual block prints after its fourth line", {nameLine, mtuLine, rx, tx}, "vmnic0,00:50:56:01:02:03,1500,1000000\n"},
      {"a block of three lines is not printed", {nameLine, mtuLine, rx}, ""},
      {"an inet line before the MTU line", {nameLine, "   inet addr:10.0.0.1\n", mtuLine, rx, tx},
       "vmnic0,00:50:56:01:02:03,1500,1000000\n"},
      {"an MTU line before the vmnic line", {"   MTU:9000\n", rx, tx, nameLine, rx, tx}, ""},
      {"other names are ignored", {"eth0 Link encap:Ethernet HWaddr 00:11:22:33:44:55\n", mtuLine, rx, tx}, ""},
      {"a new vmnic line starts over",
       {nameLine, mtuLine, "vmnic1 Link encap:Ethernet HWaddr aa:bb\n", mtuLine, rx, tx}, "vmnic1,aa:bb,1500,10000\n"},
      {"HWaddr as the last word, no line end", {"vmnic2 HWaddr", mtuLine, rx, tx}, "vmnic2,,1500,0\n"},
      {"fields cut to their widths",
       {"vmnic0123456789abcdef HWaddr 0123456789abcdef0123456789abcdefXYZ\n", "MTU:1234567890123456789\n", rx, tx},
       "vmnic0123456789,0123456789abcdef0123456789abcde,123456789012345,0\n"},
  };
  for (const NicCase& c : cases) {
    std::vector<std::string> asked;
    CVmNicInfo walk([&asked](const char* name) {
      asked.push_back(name);
      const std::string n = name;
      return n == "vmnic0" ? 1000000 : n == "vmnic1" ? 10000 : 0;
    });
    std::string out;
    for (const char* line : c.lines) walk.fLine(line, &out);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

}  // namespace
