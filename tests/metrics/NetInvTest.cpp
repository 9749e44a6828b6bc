// The network interface reader's look-ups: the bandwidth list from either script (names that
// a shell would take apart reach the scripts whole), the bonding files, the inventory files
// and their change check, the extension list, the inventory run and the duplex text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "NetTestUtil.h"
#include "common/Clock.h"
#include "metrics/CMM_NWT_Info.h"
#include "metrics/MetricGlobals.h"

namespace {

// Recording stand-in of the command scheduler's hand-off.
std::vector<std::string> g_vSaved;
int RecordSave(const char* key, const char* command) {
  g_vSaved.push_back(std::string(key) + " => " + command);
  return 0;
}

class ScopedCmdSave {
 public:
  explicit ScopedCmdSave(FCMDSAVE fn) : m_pOld(g_pfnCmdSave) {
    g_vSaved.clear();
    g_pfnCmdSave = fn;
  }
  ~ScopedCmdSave() { g_pfnCmdSave = m_pOld; }

 private:
  FCMDSAVE m_pOld;
};

const char kOddName[] = "a'b$(touch x);`id`\"c";

}  // namespace

TEST(NetBandwidth, ScriptLinesByTable) {
  struct Case {
    const char* line;
    int rc;
    const char* name;
    long bandwidth;
    int duplex;
  } cases[] = {
      {"ZARVSC|eth0|10000000|1", 1, "eth0", 10000000, 1},
      {"ZARVSC|eth1|1000000|2", 1, "eth1", 1000000, 2},
      {"ZARVSC|a'b$c;d|0|1", 1, "a'b$c;d", 0, 1},
      {"ZARVSC|abcdefghijklmnopqrstuvwxyz0123456789|100|1", 1, "abcdefghijklmnopqrstuvwxyz01234", 100, 1},
      {"ZARVSC|eth0|10000000", 0, "", 0, 0},
      {"ZARVSC|eth0|10000000|1|x", 0, "", 0, 0},
      {"ZARVSC|x|y|z", 0, "", 0, 0},
      {"ZARVSC|eth0||1", 0, "", 0, 0},
      {"ZARVSC|eth0|-1|1", 0, "", 0, 0},
      {"ZARVSC|eth0|1000000000000000000000|1", 0, "", 0, 0},
      {"ZARVSCX|eth0|100|1", 0, "", 0, 0},
      {"zarvsc|eth0|100|1", 0, "", 0, 0},
      {"", 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    char name[32] = "";
    long band = 0;
    int duplex = 0;
    EXPECT_EQ(fgParseBandwidthLine(c.line, name, sizeof(name), &band, &duplex), c.rc);
    if (c.rc != 1) continue;
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(band, c.bandwidth);
    EXPECT_EQ(duplex, c.duplex);
  }
}

TEST(NetBandwidth, ListsRefuseEmptyAndRepeatedNames) {
  CBandwidthList band;
  EXPECT_EQ(band.fAddLinkedList("", 1, 1), -1);
  EXPECT_EQ(band.fAddLinkedList(nullptr, 1, 1), -1);
  EXPECT_EQ(band.fAddLinkedList("eth0", 100, 1), 1);
  EXPECT_EQ(band.fAddLinkedList("eth0", 200, 2), 0);
  ASSERT_NE(band.fGetNode("eth0"), nullptr);
  EXPECT_EQ(band.fGetNode("eth0")->m_lBandwidth, 100);
  EXPECT_EQ(band.fGetNode("eth"), nullptr);
  EXPECT_EQ(band.fGetNodeMaxCnt(), 90000);
  EXPECT_EQ(band.fClearLinkedList(), 1);

  CNetworkExtList ext;
  EXPECT_EQ(ext.fAddLinkedList(""), -1);
  EXPECT_EQ(ext.fAddLinkedList("ens9f0"), 1);
  EXPECT_EQ(ext.fAddLinkedList("ens9f0"), 0);
  EXPECT_EQ(ext.fAddLinkedList("ens9f1"), 1);
  ASSERT_NE(ext.fGetInterfaceNode("ens9f1"), nullptr);
  EXPECT_EQ(ext.fGetInterfaceNode("ens9f1")->m_nTAVFlag, 0);
  EXPECT_EQ(ext.fDeleteNode("ens9f1"), 1);
  EXPECT_EQ(ext.fGetInterfaceNode("ens9f1"), nullptr);
  EXPECT_EQ(ext.fGetNodeCnt(), 1);
  EXPECT_EQ(ext.fClearLinkedList(), 1);
  EXPECT_EQ(ext.fGetInterfaceNode("ens9f0"), nullptr);
  EXPECT_EQ(ext.fAddLinkedList("ens9f0"), 1);
}

TEST(NetBandwidth, BandwidthAndDuplexScript) {
  ScopedSetting flag(&g_nLinuxBandwidthFlag, 1);
  NetTree net(0, std::string("ZARVSC|ens1f0|10000000|1\nZARVSC|ens1f1|100000|2\nZARVSC|bad line|1\nnoise\n") +
                     "ZARVSC|ens1f1|5|1\nZARVSC||5|1\nZARVSC|" + kOddName + "|25000000|1\n");
  ASSERT_TRUE(net.ok());
  CMM_NWT_Info nwt;
  EXPECT_EQ(nwt.fGetBandwidthList()->fGetNodeCnt(), 3);
  unsigned long speed = 7;
  int duplex = 9;
  EXPECT_EQ(nwt.fReturnBand("ens1f1", &speed, &duplex), 1);
  EXPECT_EQ(speed, 100000u);
  EXPECT_EQ(duplex, 2);
  EXPECT_EQ(nwt.fReturnBand(kOddName, &speed, &duplex), 1);
  EXPECT_EQ(speed, 25000000u);
  EXPECT_EQ(duplex, 1);
  speed = 7;
  EXPECT_EQ(nwt.fReturnBand("ens7f0", &speed, &duplex), 1);
  EXPECT_EQ(speed, 7u);  // not listed: left as it was
}

TEST(NetBandwidth, MissingScriptLeavesTheListEmpty) {
  RunTree tree;  // no scripts at all
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  for (int flag : {1, 0}) {
    ScopedSetting f(&g_nLinuxBandwidthFlag, flag);
    CMM_NWT_Info nwt;
    EXPECT_EQ(nwt.fGetBandwidthList()->fGetNodeCnt(), 0) << flag;
  }
}

// The per-interface script: a bond asks about its active slave; every name reaches the script
// as one word, whatever it holds.
TEST(NetBandwidth, PerInterfaceScriptGetsEachNameAsOneWord) {
  ScopedSetting flag(&g_nLinuxBandwidthFlag, 0);
  NetTree net(0);
  RunTree& tree = net.tree();
  tree.script("TAVAgent/bin/shell/LINUX/IFName.sh",
              std::string("#!/bin/sh\nprintf '%s\\n' eth0 bond0.100 bond1 'has/slash' '") +
                  "a'\\''b$(touch x);`id`\"c" + "'\n");
  // Records its arguments, answers 10000 Mb for eth1 (bond0's active slave), 1000 Mb for the
  // others and nothing for eth0.
  tree.script("TAVAgent/bin/shell/LINUX/BandWidth.sh",
              "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> ../aproc/shell/args.txt\n"
              "case \"$1\" in eth1) echo 10000Mb > \"$2\" ;; eth0) : > \"$2\" ;; *) echo 1000Mb > \"$2\" ;; esac\n");
  ASSERT_TRUE(net.ok());
  CMM_NWT_Info nwt(FixtureRoot("net-bonding").c_str());
  EXPECT_EQ(ReadFile(net.aproc("args.txt")), std::string("eth0|../aproc/shell/BandWidth_eth0.dat\n") +
                                                 "eth1|../aproc/shell/BandWidth_bond0.100.dat\n"
                                                 "bond1|../aproc/shell/BandWidth_bond1.dat\n" +
                                                 kOddName + "|../aproc/shell/BandWidth_" + kOddName + ".dat\n");
  EXPECT_NE(access("x", F_OK), 0);  // nothing of the name ran
  const CBandwidthList* band = nwt.fGetBandwidthList();
  EXPECT_EQ(band->fGetNodeCnt(), 4);
  struct Want {
    const char* name;
    long bandwidth;
  } wants[] = {{"eth0", 0}, {"bond0.100", 10000000}, {"bond1", 1000000}, {kOddName, 1000000}};
  for (const Want& w : wants) {
    const _ST_BANDWIDTH_LIST* node = band->fGetNode(w.name);
    ASSERT_NE(node, nullptr) << w.name;
    EXPECT_EQ(node->m_lBandwidth, w.bandwidth) << w.name;
    EXPECT_EQ(node->m_nDuplex, 1) << w.name;
  }
}

TEST(NetBonding, ActiveSlaveByTable) {
  RunTree tree;
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  CMM_NWT_Info nwt(FixtureRoot("net-bonding").c_str());
  struct Case {
    const char* bond;
    int rc;
    const char* slave;
  } cases[] = {
      {"bond0", 1, "eth1"},  // active-backup
      {"bond1", -1, ""},     // round-robin: no active slave line
      {"bond2", 1, "None"},  // no slave active now
      {"bond3", -1, ""},     // the line ends after its head
      {"bond9", -1, ""},     // no such file
      {"../bonding/bond0", -1, ""},
      {"", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bond);
    char slave[64] = "";
    EXPECT_EQ(nwt.fGetBondInfo(c.bond, slave), c.rc);
    EXPECT_STREQ(slave, c.slave);
  }
}

TEST(NetInventory, BothFilesAndTheExtensionList) {
  ScopedSetting ext(&g_nNetworkExtGather, 1);
  NetTree net(1);
  for (const char* f : {"InterfaceINVStrInfo.dat", "InterfaceINVNewStrInfo.dat"}) {
    net.tree().dir().write(std::string("TAVAgent/aproc/shell/") + f, ReadFile(FixtureRoot("net-inv") + "/" + f));
  }
  ASSERT_TRUE(net.ok());
  CMM_NWT_Info nwt;
  ASSERT_EQ(nwt.fGetInterfaceINV(), 1);
  EXPECT_EQ(nwt.fGetInterfaceINVCnt(), 1);
  std::string inv = Readable(nwt.fGetStrInterfaceINV());
  EXPECT_EQ(inv.rfind("INDEX~NAME~STATUS~MAC~IP~NETMASK~TYPE~BANDW~MTU~DESC~|1~ens1f0~", 0), 0u) << inv;
  ASSERT_EQ(nwt.fGetInterfaceNewINV(), 1);
  std::string newInv = Readable(nwt.fGetStrInterfaceNewINV());
  EXPECT_NE(newInv.find("~DESC~DUPLEX~|1~ens1f0~"), std::string::npos) << newInv;
  CNetworkExtList* list = nwt.fGetNetworkExtList();
  EXPECT_EQ(list->fGetNodeCnt(), 2);
  ASSERT_NE(list->fGetInterfaceNode("ens9f0"), nullptr);
  // A new read sets the list again and clears the seen flags.
  nwt.fMatchNicName("ens9f0");
  EXPECT_EQ(list->fGetInterfaceNode("ens9f0")->m_nTAVFlag, 1);
  ASSERT_EQ(nwt.fGetInterfaceINV(), 1);
  EXPECT_EQ(list->fGetInterfaceNode("ens9f0")->m_nTAVFlag, 0);

  EXPECT_EQ(nwt.fINVFileRemove(), 0);
  EXPECT_EQ(nwt.fGetInterfaceINV(), -1);
  EXPECT_EQ(nwt.fGetInterfaceINVCnt(), 0);
  EXPECT_EQ(nwt.fINVFileRemove(), -1);
}

TEST(NetInventory, LineReadingByTable) {
  NetTree net(1);
  ASSERT_TRUE(net.ok());
  const std::string longText(3000, 'q');
  struct Case {
    const char* what;
    bool exists;
    std::string content;
    int rc;
    std::string text;
  } cases[] = {
      {"the marked line", true, "ZARVInterface|abc\n", 1, "abc"},
      {"lines without a lower-case letter come first", true, "\nZARV 1234\nZARVInterface|abc\nZARVInterface|def\n", 1,
       "abc"},
      {"no file", false, "", -1, ""},
      {"an empty file", true, "", -1, ""},
      {"the first line with a lower-case letter lacks the marker", true, "other text\nZARVInterface|abc\n", -1, ""},
      {"no bar after the marker", true, "ZARVInterface abc\n", -1, ""},
      {"a last line without its newline is still being written", true, "ZARVInterface|abc", -1, ""},
      {"a line longer than one read", true, "ZARVInterface|" + longText + "\n", 1, longText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(net.aproc("InterfaceINVStrInfo.dat").c_str());
    if (c.exists) net.tree().dir().write("TAVAgent/aproc/shell/InterfaceINVStrInfo.dat", c.content);
    CMM_NWT_Info nwt;
    EXPECT_EQ(nwt.fGetInterfaceINV(), c.rc);
    EXPECT_EQ(nwt.fGetInterfaceINVCnt(), c.rc == 1 ? 1 : 0);
    if (c.rc == 1) {
      EXPECT_EQ(nwt.fGetStrInterfaceINV(), c.text);
    }
  }
}

TEST(NetInventory, ChangeCheck) {
  NetTree net(1);
  ASSERT_TRUE(net.ok());
  CMM_NWT_Info nwt;
  const std::string file = "TAVAgent/aproc/shell/InterfaceINVStrInfo.dat";
  EXPECT_EQ(nwt.fInterfaceChangeCheck(), -1);  // no file yet
  net.tree().dir().write(file, ReadFile(FixtureRoot("net-inv") + "/InterfaceINVStrInfo.dat"));
  EXPECT_EQ(nwt.fInterfaceChangeCheck(), 0);  // first read: kept
  EXPECT_EQ(nwt.fInterfaceChangeCheck(), 0);
  net.tree().dir().write(file, "ZARVInterface|INDEX\x03\x1f~NAME\x03\x1f~\x03\x1f|1\x03\x1f~ens1f9\x03\x1f~\n");
  EXPECT_EQ(nwt.fInterfaceChangeCheck(), 1);
  EXPECT_EQ(nwt.fInterfaceChangeCheck(), 0);
  net.tree().dir().write(file, "");
  EXPECT_EQ(nwt.fInterfaceChangeCheck(), -1);
}

TEST(NetInventory, InventoryRunGoesToTheScheduler) {
  RunTree tree;
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  CMM_NWT_Info nwt;
  {
    ScopedCmdSave none(nullptr);
    EXPECT_EQ(nwt.fCommandINV(2), -1);
  }
  ScopedCmdSave rec(RecordSave);
  EXPECT_EQ(nwt.fCommandINV(2), 0);
  EXPECT_EQ(g_vSaved, std::vector<std::string>{"nic_inv_1 => ../../utils/ETC/Runto 1200 ./gathrix 3 2 &"});
}

TEST(NetDuplex, TextFromTheResultFile) {
  NetTree net(0);
  // The stand-in records its arguments and writes the text of ../aproc/shell/answer.
  net.tree().script("TAVAgent/bin/shell/LINUX/NICDuplexInfoLinux.sh",
                    "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> ../aproc/shell/duplex_args.txt\n"
                    "echo \"$(cat ../aproc/shell/answer)\" > \"$2\" && mv -f \"$2\" \"$3\"\n");
  ASSERT_TRUE(net.ok());
  const std::string result = net.aproc("DuplexLinux.dat");
  const std::string args = net.aproc("duplex_args.txt");
  auto answer = [&](const char* text) { net.tree().dir().write("TAVAgent/aproc/shell/answer", text); };
  auto age = [&](long seconds) {
    struct utimbuf t;
    t.actime = t.modtime = fgClockNow() - seconds;
    utime(result.c_str(), &t);
  };
  char text[16] = "";
  // Without a result file and without a scheduler the script runs at once.
  answer("Full");
  EXPECT_EQ(fGetDuplex(kOddName, text), 1);
  EXPECT_STREQ(text, "Full Duplex");
  EXPECT_EQ(ReadFile(args),
            std::string(kOddName) + "|../aproc/shell/DuplexLinuxTmp.dat|../aproc/shell/DuplexLinux.dat\n");
  EXPECT_NE(access("x", F_OK), 0);
  // A result younger than 301 seconds answers without the script.
  answer("half");
  age(300);
  EXPECT_EQ(fGetDuplex("eth0", text), 1);
  EXPECT_STREQ(text, "Full Duplex");
  const std::string runs = ReadFile(args);
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 1);
  // An older one runs it again.
  age(301);
  EXPECT_EQ(fGetDuplex("eth0", text), 1);
  EXPECT_STREQ(text, "Half Duplex");
  answer("Unknown");
  age(400);
  EXPECT_EQ(fGetDuplex("eth0", text), -1);
  // With a scheduler the run is handed over and the file as it stands is read.
  ScopedCmdSave rec(RecordSave);
  net.tree().dir().write("TAVAgent/aproc/shell/DuplexLinux.dat", "HALF\n");
  age(400);
  EXPECT_EQ(fGetDuplex("eth0", text), 1);
  EXPECT_STREQ(text, "Half Duplex");
  ASSERT_EQ(g_vSaved.size(), 1u);
  EXPECT_EQ(g_vSaved[0],
            "NWT_NICDuplexInfoLinux_eth0_../aproc/shell/DuplexLinuxTmp.dat_../aproc/shell/DuplexLinux.dat => "
            "../../utils/ETC/Runto 5 ./shell/LINUX/NICDuplexInfoLinux.sh 'eth0' ../aproc/shell/DuplexLinuxTmp.dat "
            "../aproc/shell/DuplexLinux.dat");
  std::remove(result.c_str());
  EXPECT_EQ(fGetDuplex("eth0", text), -1);
}
