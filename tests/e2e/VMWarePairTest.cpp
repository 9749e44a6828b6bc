// The VMware host labor end to end through the master: the installed pair with
// VMWARE_GTR_FLAG 2, once with stand-ins of the hypervisor scripts that copy the two-machine
// fixture set (the walks of the subtree give the fixture's table), once with the shipped
// scripts on this host, which has no ESX commands (the labor is off and says why).
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;

// One binding of an answer line as the labor tests render it: "oid type value".
std::string Rendered(const std::string& oid, int type, const std::string& hex) {
  std::string bytes;
  if (hex != "-") {
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  unsigned long long n = 0;
  for (unsigned char c : bytes) n = (n << 8) | c;
  char text[64];
  switch (type) {
    case 9: {
      const uint32_t bits = static_cast<uint32_t>(n);
      float f;
      std::memcpy(&f, &bits, sizeof(f));
      std::snprintf(text, sizeof(text), "float %.2f", static_cast<double>(f));
      return oid + " " + text;
    }
    case 0x42: return oid + " u32 " + std::to_string(n);
    case 0xC1: return oid + " u64 " + std::to_string(n);
    case 1: return oid + " bool " + (n != 0 ? "1" : "0");  // true goes as 0xFF
    case 4: return oid + " str \"" + bytes + "\"";
    default: return oid + " type" + std::to_string(type);
  }
}

// The bindings of an answer line, rendered, one a line.
std::string RenderedLines(const std::string& line) {
  std::string out;
  for (const e2e::Seen& s : e2e::Vbs(line)) out += Rendered(s.oid, std::atoi(s.type.c_str()), s.hex) + "\n";
  return out;
}

class PairVMWare : public AgentPair {
 protected:
  // The identifiers one level above the labor's items: its host items and the columns of its
  // tables, in table order; a WALK of them answers every item.
  static std::string Columns() {
    std::string oids;
    auto add = [&](const std::string& prefix, int from, int to) {
      for (int n = from; n <= to; ++n) oids += " " + prefix + std::to_string(n);
    };
    add("4.30.", 1, 17);
    add("4.30.18.", 1, 7);
    add("4.30.", 19, 49);
    add("4.30.50.", 1, 9);
    add("4.30.51.", 1, 20);
    add("4.30.52.", 1, 19);
    return oids;
  }

  // Puts stand-ins in place of the installed hypervisor scripts, the NIC probe and the memory
  // module script: each copies its file of the two-machine set; the ESX check finds esxtop.
  void StandIns() {
    const std::string set = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/host/vmware-esx-2vm/";
    const struct {
      const char* script;
      const char* body;
    } standIns[] = {
        {"VMWare_check.sh", "echo Esxtop > ../aproc/shell/VMWare_check.dat"},
        {"EsxInfoLIN.sh", "cp \"$SET/EsxInfo.dat\" ../aproc/shell/"},
        {"EsxInfoInvLIN1.sh", "cp \"$SET/EsxInfoInv1.dat\" ../aproc/shell/"},
        {"EsxInfoInvLIN2.sh", "cp \"$SET/EsxInfoInv2.dat\" ../aproc/shell/"},
        {"EsxInfoInvLIN3.sh", "cp \"$SET/EsxInfoInv3.dat\" ../aproc/shell/"},
        {"EsxInfoInvLIN4.sh", "cp \"$SET/EsxInfoInv4.dat\" ../aproc/shell/"},
        {"MemCntInfoLIN.sh", "cp \"$SET/MemCntInfo.dat\" ../aproc/shell/"},
        {"vmnicinfo", "cat \"$SET/vmnicinfo.dat\""},
        {"VMEntry.sh", "cp \"$SET/VMEntry.dat\" ../aproc/shell/"},
        {"EsxInfoPerf.sh", "cp \"$SET/EsxInfoPerf.dat\" ../aproc/shell/EsxInfoPerf.dat_"},
        {"EsxInfoFSPerf.sh", "cp \"$SET/EsxInfoFSPerf.dat\" ../aproc/shell/EsxInfoFSPerf.dat_"},
        {"EsxInfoNicPerf.sh", "cp \"$SET/EsxInfoNicPerf.dat\" ../aproc/shell/EsxInfoNicPerf.dat_"},
    };
    for (const auto& s : standIns) {
      const std::string path = m_dir.write("tree/TAVAgent/bin/shell/LINUX/" + std::string(s.script),
                                           "#!/bin/sh\nSET='" + set + "'\n" + s.body + "\n");
      ::chmod(path.c_str(), 0755);
    }
  }
};

TEST_F(PairVMWare, WalksOfTheSubtreeGiveTheTableOfTheScriptsFiles) {
  WriteConfs("CHECK_INTERVAL=-1\n", "VMWARE_GTR_FLAG=2\n");
  StandIns();
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();
  // The full-mode thread leaves the performance files after the first inventory gather; a
  // performance gather (at least 10 seconds after the one before) then reads them.
  std::string cpu;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    cpu = RenderedLines(Get(*manager, 4, "4.30.7", 10, 5));
    if (cpu == "4.30.7.0 float 20.13\n") break;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ASSERT_EQ(cpu, "4.30.7.0 float 20.13\n") << AgentLog();
  const std::string line = Get(*manager, 4, Columns(), 10, 5);
  EXPECT_EQ(Field(line, "err"), "0") << line;
  // No /vmfs on this host: the machines' .vmx files are not found, so their MAC addresses are
  // the empty item.
  std::string golden = ReadFile(std::string(ORV_SOURCE_DIR) + "/tests/fixtures/host/vmware-esx-2vm/golden.txt");
  for (const char* mac : {"4.30.52.9.1 str \"00:50:56:aa:00:01\"", "4.30.52.9.2 str \"00:50:56:aa:00:02\""}) {
    const size_t at = golden.find(mac);
    ASSERT_NE(at, std::string::npos);
    golden.replace(at, std::strlen(mac), std::string(mac, 12) + "str \"\"");
  }
  EXPECT_EQ(RenderedLines(line), golden);
  EXPECT_NE(AgentLog().find("VMMacGtr /vmfs/volumes/ds1/web1/web1.vmx file not found"), std::string::npos);
  EXPECT_EQ(StopMaster(60), 0);
}

TEST_F(PairVMWare, ShippedScriptsLeaveTheLaborOffOnThisHost) {
  WriteConfs("CHECK_INTERVAL=-1\n", "VMWARE_GTR_FLAG=2\n");
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_EQ(Field(GetWhenConnected(*manager), "err"), "0") << MasterLog() << AgentLog();
  const std::string line = Get(*manager, 4, "4.30.1.0");
  EXPECT_EQ(Field(line, "err"), "0") << line;
  EXPECT_EQ(RenderedLines(line), "4.30.1.0 str \"\"\n");
  EXPECT_NE(AgentLog().find("INV start failed(Tpye:2,isESX:0)"), std::string::npos) << AgentLog();
  struct stat st;
  EXPECT_NE(::stat((Home("TAVAgent") + "aproc/shell/VMWare_check.dat").c_str(), &st), 0);
  EXPECT_EQ(StopMaster(60), 0);
}

}  // namespace
