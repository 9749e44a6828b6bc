// The hypervisor labors end to end through the installed pair: the libvirt labor "4.49" over
// the shipped script and libvirt's test driver (the agent's environment names the fixture node
// in LIBVIRT_DEFAULT_URI), the RHEV labor "4.47" over a stand-in script that serves fixture
// files (no RHEV host here), and the XenServer labor's script queued to the agent's command
// scheduler at its first gather (its table at a later inventory gather: long/VirtXenPairTest).
#include <string>

#include "VirtPair.h"

namespace {

using e2e::HexValues;
using e2e::Table;
using e2e::Values;
using e2e::VirtFixture;

class PairVirt : public e2e::VirtPair {};

TEST_F(PairVirt, WalksGiveTheLibvirtAndRhevTexts) {
  StartWithStandIns();
  // A WALK of each item answers the text below it.
  const std::string walk = Get(*m_manager, 4, "4.47.1 4.47.2 4.47.3 4.47.4 4.49.1 4.49.2 4.49.3 4.49.4", 10, 5);
  ASSERT_EQ(Field(walk, "err"), "0") << walk;
  const std::vector<std::string> blk = {"VM_NAME", "TYPE", "DEVICE", "TARGET", "SOURCE"};
  const HexValues expected = {
      {"4.47.1.0", Hex(ReadFile(VirtFixture("rhev-vdsm/vm.dat")))},
      {"4.47.2.0", Hex(ReadFile(VirtFixture("rhev-vdsm/vdisk.dat")))},
      {"4.47.3.0", Hex(ReadFile(VirtFixture("rhev-vdsm/vnwt.dat")))},
      {"4.47.4.0", Hex(ReadFile(VirtFixture("rhev-vdsm/vdrv.dat")))},
      {"4.49.1.0", Hex(Table({{"VM_NAME", "ID", "UUID", "STATE", "VCPU_CNT", "MEMORY_KB"},
                              {"web01", "1", "6695eb01-f6a4-8304-79aa-97f2502e193f", "running", "2", "1048576"},
                              {"db 02", "-", "11111111-2222-3333-4444-555555555555", "shut off", "4", "2097152"}}))},
      {"4.49.2.0", Hex(Table({blk, {"web01", "file", "disk", "vda", "/var/lib/libvirt/images/web01 system.qcow2"}}))},
      {"4.49.3.0", Hex(Table({{"VM_NAME", "INTERFACE", "TYPE", "SOURCE", "MODEL", "MAC"},
                              {"web01", "testnet0", "network", "default", "virtio", "52:54:00:12:34:56"}}))},
      {"4.49.4.0", Hex(Table({blk, {"web01", "file", "cdrom", "sda", "/srv/iso/install.iso"}}))},
  };
  EXPECT_EQ(Values(walk), expected) << AgentLog();
  // No XenServer file at the first gather: its script was queued, and the scheduler ran it.
  EXPECT_TRUE(XenScriptRan()) << AgentLog();
  m_manager->Finish();
}

}  // namespace
