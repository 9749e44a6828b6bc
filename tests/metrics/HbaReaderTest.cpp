// HBA reader on fc_host trees: passes and rows, skipped ports, counters going back, the
// interval rule, long texts, the file readers, and the inventory files and command.
#include <gtest/gtest.h>

#include <string>

#include "DiskTestUtil.h"
#include "MetricTestUtil.h"
#include "metrics/CMM_HBA_Info.h"

using disktest::F;
using disktest::R;

namespace {
const std::string kHbaHeader = "INDEX" + F + "PORT_WWN" + F + "NAME" + F + "PORT_STATUS" + F + "INPUT_REQUESTS" + F +
                               "OUTPUT_REQUESTS" + F + "INPUT_MEGABYTES" + F + "OUTPUT_MEGABYTES" + F +
                               "IO_MEGABYTES" + F + "IOPS" + F;

std::string HbaRow(int index, const std::string& wwn, const std::string& name, const std::string& state,
                   const char* inReq, const char* outReq, const char* inMb, const char* outMb, const char* ioMb,
                   const char* iops) {
  return R + std::to_string(index) + F + wwn + F + name + F + state + F + inReq + F + outReq + F + inMb + F + outMb +
         F + ioMb + F + iops + F;
}

// Writes one port's six files (counters as given, in hexadecimal) under root's fc_host.
void WritePort(const TempDir& root, const std::string& host, const std::string& wwn, const std::string& state,
               unsigned long long inReq, unsigned long long outReq, unsigned long long inMb,
               unsigned long long outMb) {
  const std::string d = "sys/class/fc_host/" + host + "/";
  auto hex = [](unsigned long long v) {
    char b[32];
    std::snprintf(b, sizeof(b), "0x%llx\n", v);
    return std::string(b);
  };
  root.write(d + "port_name", wwn + "\n");
  root.write(d + "port_state", state + "\n");
  root.write(d + "statistics/fcp_input_requests", hex(inReq));
  root.write(d + "statistics/fcp_output_requests", hex(outReq));
  root.write(d + "statistics/fcp_input_megabytes", hex(inMb));
  root.write(d + "statistics/fcp_output_megabytes", hex(outMb));
}
}  // namespace

TEST(HbaReader, FirstPassLaysDownAndTheSecondWritesRows) {
  ScopedManualClock clock;
  CMM_HBA_Info hba;
  hba.fSetHostRoot(FixtureRoot("hba-fc-t0").c_str());
  EXPECT_EQ(hba.fGatherHBATav(), -1);
  EXPECT_EQ(hba.fGetHBACount(), 0);
  ASSERT_NE(hba.fGetHBATavInfo(), nullptr);
  EXPECT_EQ(std::string(hba.fGetHBATavInfo()), kHbaHeader);
  clock.clock.advance(10.0);
  hba.fSetHostRoot(FixtureRoot("hba-fc-t1").c_str());
  EXPECT_EQ(hba.fGatherHBATav(), -1);
  // host3 has no port_state: it is skipped, and host4 after it still gets its row.
  EXPECT_EQ(hba.fGetHBACount(), 1);
  EXPECT_EQ(std::string(hba.fGetHBATavInfo()),
            kHbaHeader + HbaRow(1, "20-00-00-25-B5-AA-00-0E", "host4", "Online", "500.00", "150.00", "10.00", "0.50",
                                "10.50", "650.00"));
  EXPECT_NE(std::string(hba.fGetErrorMsg()).find("HBA port host3 skipped: port_state can't be read"),
            std::string::npos);
  const ST_HBA_IO* last = hba.fGetLastPort();
  EXPECT_STREQ(last->l_strDevName, "host4");
  EXPECT_DOUBLE_EQ(last->l_fIOPS, 650.0);
}

TEST(HbaReader, PortsComeInHostOrderAndLateOnesFromTheirSecondPass) {
  ScopedManualClock clock;
  TempDir root;
  CMM_HBA_Info hba;
  hba.fSetHostRoot(root.path().c_str());
  WritePort(root, "host10", "0x2100000000000010", "Online", 0, 0, 0, 0);
  WritePort(root, "host2", "0x2100000000000002", "Linkdown", 0, 0, 0, 0);
  hba.fGatherHBATav();
  clock.clock.advance(2.0);
  WritePort(root, "host10", "0x2100000000000010", "Online", 20, 10, 4, 2);
  WritePort(root, "host2", "0x2100000000000002", "Linkdown", 0, 0, 0, 0);
  WritePort(root, "host7", "0x2100000000000007", "Online", 5, 5, 5, 5);  // new: laid down only
  hba.fGatherHBATav();
  EXPECT_EQ(std::string(hba.fGetHBATavInfo()),
            kHbaHeader +
                HbaRow(1, "21-00-00-00-00-00-00-02", "host2", "Linkdown", "0.00", "0.00", "0.00", "0.00", "0.00",
                       "0.00") +
                HbaRow(2, "21-00-00-00-00-00-00-10", "host10", "Online", "10.00", "5.00", "2.00", "1.00", "3.00",
                       "15.00"));
  clock.clock.advance(1.0);
  WritePort(root, "host7", "0x2100000000000007", "Online", 6, 5, 5, 5);
  // host10's counters went back (a reset): 0 for each.
  WritePort(root, "host10", "0x2100000000000010", "Online", 1, 1, 1, 1);
  hba.fGatherHBATav();
  EXPECT_EQ(hba.fGetHBACount(), 3);
  const std::string table = hba.fGetHBATavInfo();
  EXPECT_NE(table.find(HbaRow(2, "21-00-00-00-00-00-00-07", "host7", "Online", "1.00", "0.00", "0.00", "0.00", "0.00",
                              "1.00")),
            std::string::npos)
      << table;
  EXPECT_NE(table.find(HbaRow(3, "21-00-00-00-00-00-00-10", "host10", "Online", "0.00", "0.00", "0.00", "0.00",
                              "0.00", "0.00")),
            std::string::npos)
      << table;
}

TEST(HbaReader, AnIntervalNotAboveZeroOnlyLaysDownReadings) {
  ScopedManualClock clock;
  TempDir root;
  CMM_HBA_Info hba;
  hba.fSetHostRoot(root.path().c_str());
  WritePort(root, "host1", "0x1", "Online", 100, 0, 0, 0);
  hba.fGatherHBATav();
  WritePort(root, "host1", "0x1", "Online", 200, 0, 0, 0);
  hba.fGatherHBATav();  // the same microsecond
  EXPECT_EQ(hba.fGetHBACount(), 0);
  clock.clock.advance(-3.0);
  WritePort(root, "host1", "0x1", "Online", 300, 0, 0, 0);
  hba.fGatherHBATav();  // the clock set back
  EXPECT_EQ(hba.fGetHBACount(), 0);
  clock.clock.advance(4.0);
  WritePort(root, "host1", "0x1", "Online", 700, 0, 0, 0);
  hba.fGatherHBATav();
  EXPECT_EQ(std::string(hba.fGetHBATavInfo()),
            kHbaHeader + HbaRow(1, "1", "host1", "Online", "100.00", "0.00", "0.00", "0.00", "0.00", "100.00"));
}

TEST(HbaReader, LongTextsAreCutToTheirFieldsAndTheRowIsWhole) {
  ScopedManualClock clock;
  TempDir root;
  CMM_HBA_Info hba;
  hba.fSetHostRoot(root.path().c_str());
  const std::string host(200, 'h');
  const std::string state(250, 's');
  const std::string wwn = "0x" + std::string(240, 'a');
  WritePort(root, host, wwn, state, 0, 0, 0, 0);
  hba.fGatherHBATav();
  clock.clock.advance(1.0);
  hba.fGatherHBATav();
  ASSERT_EQ(hba.fGetHBACount(), 1);
  std::string display;
  for (int i = 0; i < 7; ++i) display += "AA-";
  display += std::string(127 - display.size(), 'A');
  EXPECT_EQ(std::string(hba.fGetHBATavInfo()),
            kHbaHeader + HbaRow(1, display, host.substr(0, 127), state.substr(0, 127), "0.00", "0.00", "0.00", "0.00",
                                "0.00", "0.00"));
}

TEST(HbaReader, NoFcHostDirectory) {
  TempDir root;
  CMM_HBA_Info hba;
  hba.fSetHostRoot(root.path().c_str());
  EXPECT_EQ(hba.fGatherHBATav(), -1);
  EXPECT_EQ(hba.fGetHBACount(), 0);
  EXPECT_EQ(hba.fGetHBATavInfo(), nullptr);  // never set without a pass that opened the directory
}

TEST(HbaReader, FileReaders) {
  struct Case {
    const char* name;
    const char* content;  // null: no file
    int charResult;
    const char* text;
    int longResult;
    unsigned long long value;
  } cases[] = {
      {"hexadecimal with 0x", "0x1f4\n", 1, "0x1f4", 1, 500},
      {"upper case", "0X1F4\n", 1, "0X1F4", 1, 500},
      {"without 0x", "ff", 1, "ff", 1, 255},
      {"all ones", "0xffffffffffffffff\n", 1, "0xffffffffffffffff", 1, ~0ULL},
      {"beyond 64 bits", "0x10000000000000000\n", 1, "0x10000000000000000", -1, 0},
      {"not a number", "N/A\n", 1, "N/A", -1, 0},
      {"number then text", "0x12 MB\n", 1, "0x12 MB", -1, 0},
      {"only 0x", "0x\n", 1, "0x", -1, 0},
      {"just a newline", "\n", 1, "", -1, 0},
      {"two lines", "Online\nmore\n", 1, "Online", -1, 0},
      {"a number, then another line", "0x10\nabc\n", 1, "0x10", 1, 16},
      {"empty", "", -1, "", -1, 0},
      {"missing", nullptr, -1, "", -1, 0},
  };
  TempDir dir;
  CMM_HBA_Info hba;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string(c.name) + ".txt");
    if (c.content != nullptr) dir.write(std::string(c.name) + ".txt", c.content);
    char out[8] = "x";
    char big[300] = "x";
    EXPECT_EQ(hba.fGetFileInfoChar(path.c_str(), big, sizeof(big)), c.charResult);
    if (c.charResult == 1) {
      EXPECT_STREQ(big, c.text);
      hba.fGetFileInfoChar(path.c_str(), out, sizeof(out));
      EXPECT_EQ(std::string(out), std::string(c.text).substr(0, 7));
    }
    unsigned long long v = 12345;
    EXPECT_EQ(hba.fGetFileInfoLong(path.c_str(), &v), c.longResult);
    EXPECT_EQ(v, c.longResult == 1 ? c.value : 12345ULL);
  }
  dir.write("long.txt", std::string(600, 'z') + "\n");
  char big[1024];
  EXPECT_EQ(hba.fGetFileInfoChar(dir.file("long.txt").c_str(), big, sizeof(big)), 1);
  EXPECT_EQ(std::string(big), std::string(256, 'z'));  // the first 256 bytes
}

TEST(HbaReader, PortNameDisplayForm) {
  struct Case {
    const char* wwn;
    const char* shown;
  } cases[] = {
      {"0x20000025b5aa000e", "20-00-00-25-B5-AA-00-0E"},
      {"0x2000", "20-00-"},
      {"0x20000025b5aa000e99", "20-00-00-25-B5-AA-00-0E99"},
      {"20:00:00:25:b5:aa:00:0e", "20:00:00:25:b5:aa:00:0e"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[128] = "";
    CMM_HBA_Info::fWWNtoString(c.wwn, out, sizeof(out));
    EXPECT_STREQ(out, c.shown) << c.wwn;
  }
  char small[6] = "ab";
  CMM_HBA_Info::fWWNtoString("0x1234", small, sizeof(small));  // appends, never overruns
  EXPECT_STREQ(small, "ab12-");
}

TEST(HbaReader, InventoryFilesAndCommand) {
  RunTree tree;
  tree.script("TAVAgent/bin/gathrix", "#!/bin/sh\necho \"$@\" > ../aproc/shell/gathrix.args\n");
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  CMM_HBA_Info hba;
  EXPECT_EQ(hba.fGatherHBACardInv(), -1);
  EXPECT_STREQ(hba.fGetInvErrorMsg(), "fopen failed(2)");
  EXPECT_EQ(hba.fGetHBAINVCardCnt(), 0);
  const std::string card = ReadFile(FixtureRoot("hba-inv") + "/HBACardINVStrInfo.dat");
  const std::string port = ReadFile(FixtureRoot("hba-inv") + "/HBAPortINVStrInfo.dat");
  tree.dir().write("TAVAgent/aproc/shell/HBACardINVStrInfo.dat", card);
  tree.dir().write("TAVAgent/aproc/shell/HBAPortINVStrInfo.dat", card);  // the card marker, not the port's
  EXPECT_EQ(hba.fGatherHBACardInv(), 1);
  EXPECT_EQ(hba.fGetHBAINVCardCnt(), 1);
  EXPECT_EQ(std::string(hba.fGetStrHBACardINV()), card.substr(12, card.size() - 13));
  EXPECT_EQ(hba.fGatherHBAPortInv(), -1);
  EXPECT_STREQ(hba.fGetInvErrorMsg(), "fgets not contents");
  tree.dir().write("TAVAgent/aproc/shell/HBAPortINVStrInfo.dat", port);
  EXPECT_EQ(hba.fGatherHBAPortInv(), 1);
  EXPECT_EQ(hba.fGetHBAINVPortCnt(), 1);
  EXPECT_EQ(std::string(hba.fGetStrHBAPortINV()), port.substr(12, port.size() - 13));
  EXPECT_EQ(hba.fINVFileRemove(), 0);
  EXPECT_EQ(ReadFile(tree.aproc("HBACardINVStrInfo.dat")), "");
  EXPECT_EQ(hba.fINVFileRemove(), -1);

  EXPECT_EQ(hba.fCommandINV(1), 1);
  EXPECT_EQ(ReadFile(tree.aproc("gathrix.args")), "4 1\n");
  EXPECT_EQ(hba.fCommandINV(2), -1);  // no scheduler
  disktest::ScopedCmdRecorder scheduler;
  EXPECT_EQ(hba.fCommandINV(7), 1);
  EXPECT_EQ(disktest::ScopedCmdRecorder::Key(), "hba_inv_1");
  EXPECT_EQ(disktest::ScopedCmdRecorder::Command(), "../../utils/ETC/Runto 600 ./gathrix 4 1&");
}
