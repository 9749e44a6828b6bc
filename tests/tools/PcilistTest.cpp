// The PCI lister: the trims, the old /proc/pci layout as a table of fixtures, this host's
// lspci turned into that layout beside lspci itself, and the program without /proc/pci.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/pcilist/Pcilist.h"
#include "ToolTest.h"

namespace {

using tooltest::Lines;
using tooltest::Sh;

const std::string kFixtures = ORV_SOURCE_DIR "/tests/fixtures/host/";
const std::string kProgram = ORV_PCILIST_PROGRAM;

TEST(PcilistTrim, LeftRightAndBoth) {
  struct Case {
    const char* in;
    const char* l;
    const char* r;
    const char* both;
  } cases[] = {
      {"  a b \t", "a b \t", "  a b", "a b"},
      {"", "", "", ""},
      {" ", "", " ", ""},  // the first character stays
      {"\t\tx", "x", "\t\tx", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ltrim(c.in), c.l) << '[' << c.in << ']';
    EXPECT_EQ(rtrim(c.in), c.r) << '[' << c.in << ']';
    EXPECT_EQ(trim(c.in), c.both) << '[' << c.in << ']';
  }
}

TEST(PcilistTable, OldLayoutFixtures) {
  struct Case {
    const char* fixture;
    int count;
    const char* list;
  } cases[] = {
      {"procpci-2.4", 4,
       "1::Host bridge::0::Intel Corporation 440BX/ZX - 82443BX/ZX Host bridge (rev 3).\n"
       "2::IDE interface::0::Intel Corporation 82371AB PIIX4 IDE (rev 1).\n"
       "3::Ethernet controller::0::Vendor NIC (rev 1).\n"
       "4::Non-Volatile memory controller::0::Vendor SSD 970: 1TB (rev 1).\n"},
      {"procpci-back-to-back", 2,
       "1::Bus  0, device   1, function  0::0::UNKNOWN\n"
       "2::USB Controller::0::Vendor USB (rev 1).\n"},
      {"procpci-empty-parts", 3,
       "1::UNKNOWN::0::UNKNOWN\n"
       "2::Bridge::0::UNKNOWN\n"
       "3::UNKNOWN::0::Vendor thing (rev 1).\n"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    tmp.write("pcilist.dat", "stale\n");
    CPcilist list(kFixtures + c.fixture, tmp.file("pcilist.dat"));
    EXPECT_EQ(list.fPcilist(0), c.count) << c.fixture;
    EXPECT_EQ(ReadFile(tmp.file("pcilist.dat")), c.list) << c.fixture;
  }
}

TEST(PcilistTable, MissingListingRemovesOldFile) {
  TempDir tmp;
  tmp.write("pcilist.dat", "1::Old::0::Old device\n");
  CPcilist list(tmp.file("nohost"), tmp.file("pcilist.dat"));
  EXPECT_EQ(list.fPcilist(0), 0);
  EXPECT_FALSE(tooltest::Exists(tmp.file("pcilist.dat")));
}

// lspci's "SLOT CLASS: DESCRIPTION" lines written as device and class lines of the old layout:
// the list holds the same class and description per device, in lspci's order.
TEST(PcilistBeside, LspciInOldLayout) {
  TempDir tmp;
  if (Sh("lspci > '" + tmp.file("lspci.txt") + "' 2>/dev/null") != 0 || ReadFile(tmp.file("lspci.txt")).empty()) {
    GTEST_SKIP() << "lspci lists no PCI device on this host";
  }
  ASSERT_EQ(Sh("mkdir -p '" + tmp.file("root/proc") + "' && awk '{ sub(/^[^ ]+ /, \"\"); printf \"  Bus  0, device "
               "%3d, function  0:\\n    %s\\n      IRQ 11.\\n\", NR, $0 }' '" + tmp.file("lspci.txt") + "' > '" +
               tmp.file("root/proc/pci") + "'"),
            0);
  const std::vector<std::string> devices = Lines(ReadFile(tmp.file("lspci.txt")));
  CPcilist list(tmp.file("root"), tmp.file("pcilist.dat"));
  ASSERT_EQ(list.fPcilist(0), static_cast<int>(devices.size()));
  const std::vector<std::string> written = Lines(ReadFile(tmp.file("pcilist.dat")));
  ASSERT_EQ(written.size(), devices.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    const std::string rest = devices[i].substr(devices[i].find(' ') + 1);
    const size_t colon = rest.find(": ");
    ASSERT_NE(colon, std::string::npos) << devices[i];
    EXPECT_EQ(written[i], std::to_string(i + 1) + "::" + rest.substr(0, colon) + "::0::" + rest.substr(colon + 2));
  }
}

// The program from a bin folder on a host without /proc/pci: the old list goes, nothing is
// written; with debug the failure is said.
TEST(PcilistProgram, NoListingOnThisKernel) {
  if (tooltest::Exists("/proc/pci")) GTEST_SKIP() << "this kernel still has /proc/pci";
  TempDir tmp;
  tmp.write("aproc/shell/pcilist.dat", "1::Old::0::Old device\n");
  ASSERT_EQ(Sh("mkdir -p '" + tmp.file("bin") + "'"), 0);
  std::string err;
  EXPECT_EQ(tooltest::Run({kProgram}, tmp.file("bin"), tmp, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_FALSE(tooltest::Exists(tmp.file("aproc/shell/pcilist.dat")));
  EXPECT_EQ(tooltest::Run({kProgram, "1"}, tmp.file("bin"), tmp, &err), 0);
  EXPECT_EQ(err, "Read fopen failed[No such file or directory][/proc/pci]\n");
}

}  // namespace
