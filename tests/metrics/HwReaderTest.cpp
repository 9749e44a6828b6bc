// Hardware inventory readers on the hw-legacy-2.4 fixture (these files exist only on older
// distributions) and on hosts without them: network cards and CD-ROM drives of the hardware
// list, PCI devices of /proc/pci, and the System RAM count of /proc/iomem.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "MetricTestUtil.h"
#include "common/ProcessFlags.h"
#include "metrics/CDisk_Info.h"
#include "metrics/CMemory_Info.h"
#include "metrics/CNIC_Info.h"
#include "metrics/CPci_Info.h"
#include "metrics/HwParsers.h"

TEST(HwParsers, HardwareListSectionsAndPciDescriptions) {
  struct ListCase {
    const char* name;
    const char* text;
    const char* cls;
    std::vector<std::string> models;
  } lists[] = {
      {"quoted names of the wanted class only",
       "class: NETWORK\ndesc: \"Card A\"\nclass: VIDEO\ndesc: \"Screen\"\nclass: NETWORK\ndesc: \"Card B\"\n", "NETWORK",
       {"Card A", "Card B"}},
      {"unquoted and unclosed values, blanks skipped", "class: CDROM\ndesc:    Plain name\nclass: CDROM\ndesc: \"open",
       "CDROM", {"Plain name", "open"}},
      {"lines without ':' are passed over", "-\nclass: NETWORK\nnonsense\ndesc: \"X\"\n", "NETWORK", {"X"}},
      {"a desc before any class is not taken", "desc: \"early\"\nclass: NETWORK\n", "NETWORK", {}},
  };
  for (const ListCase& c : lists) {
    std::vector<std::string> got;
    EXPECT_EQ(fgHwconfModels(c.text, c.cls, &got), static_cast<int>(c.models.size())) << c.name;
    EXPECT_EQ(got, c.models) << c.name;
  }
  struct PciCase {
    const char* name;
    const char* text;
    std::vector<std::pair<std::string, std::string>> devices;
  } pcis[] = {
      {"type and name of each device",
       "  Bus  0, device   3, function  0:\n    Ethernet controller: Intel Corp. 82557 (rev 8).\n      IRQ 10.\n",
       {{"Ethernet controller", "Intel Corp. 82557 (rev 8)."}}},
      {"a description without ':' is passed over",
       "Bus  0, device 1:\n  no colon here\nBus 0, device 2:\n  Bridge: PIIX4\n", {{"Bridge", "PIIX4"}}},
      {"lines before the first Bus line are not devices", "PCI devices found:\nHost: nothing\n", {}},
  };
  for (const PciCase& c : pcis) {
    std::vector<std::pair<std::string, std::string>> got;
    EXPECT_EQ(fgProcPciDevices(c.text, &got), static_cast<int>(c.devices.size())) << c.name;
    EXPECT_EQ(got, c.devices) << c.name;
  }
  EXPECT_EQ(fgCountLinesWith("class: NETWORK\nclass: NETWORKX\nclass:NETWORK\n", "class: NETWORK"), 2u);
}

TEST(HwReaders, NetworkCardsAndCdromsOfTheHardwareList) {
  CNIC_Info nic;
  nic.fSetHostRoot(FixtureRoot("hw-legacy-2.4").c_str());
  EXPECT_EQ(nic.GetNICNum(), 2u);
  CNIC* cards = nic.GetNICInfos();
  ASSERT_NE(cards, nullptr);
  ASSERT_EQ(nic.NICNum(), 2u);
  EXPECT_STREQ(cards[0].ModelName(), "Intel Corporation 82540EM Gigabit Ethernet Controller");
  EXPECT_STREQ(cards[1].ModelName(), "3Com Corporation 3c905C-TX/TX-M [Tornado]");

  CDisk_Info disk;
  disk.fSetHostRoot(FixtureRoot("hw-legacy-2.4").c_str());
  EXPECT_EQ(disk.GetCdromNum(), 1u);
  CCdrom* drives = disk.GetCdromInfo();
  ASSERT_NE(drives, nullptr);
  EXPECT_EQ(disk.CdromNum(), 1u);
  EXPECT_STREQ(drives[0].ModelName(), "ASUS CD-S520/A");
  EXPECT_EQ(disk.GetDiskNum() + disk.GetDatNum() + disk.DiskNum() + disk.DatNum(), 0u);
}

TEST(HwReaders, HostsWithoutTheFilesReportNone) {
  TempDir empty;
  CNIC_Info nic;
  nic.fSetHostRoot(empty.path().c_str());
  EXPECT_EQ(nic.GetNICNum(), 0u);
  EXPECT_EQ(nic.GetNICInfos(), nullptr);
  CDisk_Info disk;
  disk.fSetHostRoot(empty.path().c_str());
  EXPECT_EQ(disk.GetCdromInfo(), nullptr);
  EXPECT_EQ(disk.CdromNum(), 0u);
  CPci_Info pci;
  pci.fSetHostRoot(empty.path().c_str());
  EXPECT_EQ(pci.GetPciNum(), 0u);
  EXPECT_EQ(pci.GetPciInfo(), nullptr);
  CMemory_Info mem;
  mem.fSetHostRoot(empty.path().c_str());
  EXPECT_EQ(mem.GetMemoryNum(), 0u);
  // A listing that finds nothing drops the previous one.
  nic.fSetHostRoot(FixtureRoot("hw-legacy-2.4").c_str());
  ASSERT_NE(nic.GetNICInfos(), nullptr);
  nic.fSetHostRoot(empty.path().c_str());
  EXPECT_EQ(nic.GetNICInfos(), nullptr);
  EXPECT_EQ(nic.NICNum(), 0u);
}

TEST(HwReaders, PciCountTakesSmbusLinesSoTrailingItemsStayEmpty) {
  CPci_Info pci;
  pci.fSetHostRoot(FixtureRoot("hw-legacy-2.4").c_str());
  EXPECT_EQ(pci.GetPciNum(), 6u);  // five devices and the SMBus description
  CPci* dev = pci.GetPciInfo();
  ASSERT_NE(dev, nullptr);
  ASSERT_EQ(pci.PciNum(), 6u);
  const std::pair<const char*, const char*> expected[] = {
      {"Host bridge", "Intel Corp. 440BX/ZX/DX - 82443BX/ZX/DX Host bridge (rev 1)."},
      {"Bridge", "Intel Corp. 82371AB/EB/MB PIIX4 ACPI (rev 8)."},
      {"SMBus", "Intel Corp. 82801AA SMBus (rev 2)."},
      {"VGA compatible controller", "VMware Inc [VMware SVGA II] PCI Display Adapter (rev 0)."},
      {"Ethernet controller", "Intel Corp. 82545EM Gigabit Ethernet Controller (Copper) (rev 1)."},
      {"", ""},
  };
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(dev[i].ModuleType(), expected[i].first) << i;
    EXPECT_STREQ(dev[i].ModuleName(), expected[i].second) << i;
  }
}

TEST(HwReaders, TextsAndPathsAreCutToTheirFields) {
  const std::string longText(600, 'n');
  CCdrom drive;
  EXPECT_EQ(std::string(drive.ModelName(longText.c_str())), std::string(127, 'n'));
  EXPECT_STREQ(drive.ModelName("short"), "short");  // zeroed before each copy
  CNIC card;
  EXPECT_EQ(std::string(card.ModelName(longText.c_str())), std::string(511, 'n'));
  CPci dev;
  EXPECT_EQ(std::string(dev.ModuleName(longText.c_str())), std::string(127, 'n'));
  CPci_Info pci;
  EXPECT_EQ(pci.fSetCurrentPath(longText.c_str()), 1);
}

TEST(HwReaders, MemoryRangesCountedThroughAQuotedPath) {
  // A host root whose name holds a blank, a quote and shell words stays one argument.
  TempDir dir;
  ScopedChdir cd(dir.path());
  const std::string root = dir.file("a b'c;$(touch pwned)");
  dir.write("a b'c;$(touch pwned)/proc/iomem", ReadFile(FixtureRoot("hw-legacy-2.4") + "/proc/iomem"));
  CMemory_Info mem;
  mem.fSetHostRoot(root.c_str());
  g_nPrint = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(mem.GetMemoryNum(), 3u);
  const std::string err = testing::internal::GetCapturedStderr();
  g_nPrint = 0;
  EXPECT_EQ(mem.MemoryNum(), 3u);
  EXPECT_EQ(err, "Memory popen command : cat '" + dir.path() + "/a b'\\''c;$(touch pwned)/proc/iomem' | grep 'System RAM' | wc -l\n");
  EXPECT_EQ(access(dir.file("pwned").c_str(), F_OK), -1);
  // Without print mode nothing is written.
  testing::internal::CaptureStderr();
  mem.fSetHostRoot(FixtureRoot("hw-legacy-2.4").c_str());
  EXPECT_EQ(mem.GetMemoryNum(), 3u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
