// The shipped identity script connect_mac_info.sh, run for real in a network and mount
// namespace of its own (sysfs mounted again there) with a veth pair, beside `ip -o link` and
// `ip route get`.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ToolTest.h"
#include "UpdateTree.h"
#include "common/CommonUtil.h"
#include "support/TempDir.h"

namespace {

TEST(ConnectMacInfo, WritesRouteSourceAndMacInANamespace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for unshare -n -m";
  if (Sh("unshare -n -m true 2>/dev/null") != 0) GTEST_SKIP() << "unshare -n -m is not allowed here";
  TempDir dir;
  const std::string bin = dir.file("Orvane/bin");
  ASSERT_EQ(Sh("mkdir -p " + fgShellWord(bin) + " " + fgShellWord(dir.file("Orvane/aproc/shell"))), 0);
  const std::string script = ORV_SOURCE_DIR "/dist/tree/utils/INSTALL/connect_mac_info.sh";
  const std::string out = dir.file("out/");
  ASSERT_EQ(Sh("mkdir -p " + fgShellWord(out)), 0);
  const std::string dat = dir.file("Orvane/aproc/shell/connect_mac_info.dat");
  // Inside: the pair, then the script for the peer's address (saved), for an address without a
  // route, and for a text that is no address.
  const std::string inner =
      "set -e\nmount -t sysfs sysfs /sys\nip link add v0 type veth peer name v1\n"
      "ip addr add 10.77.0.1/24 dev v0\nip link set v0 up\nip link set v1 up\n"
      "ip -o link > " + fgShellWord(out + "links") + "\nip route get 10.77.0.2 > " + fgShellWord(out + "route") +
      "\ncd " + fgShellWord(bin) + "\nset +e\n" +
      fgShellWord(script) + " 10.77.0.2 80; echo $? > " + fgShellWord(out + "rc1") + "\ncp " + fgShellWord(dat) + " " +
      fgShellWord(out + "dat1") + "\n" +
      fgShellWord(script) + " 192.0.2.9 80 2>/dev/null; echo $? > " + fgShellWord(out + "rc2") + "\n" +
      fgShellWord(script) + " -v 80 2>/dev/null; echo $? > " + fgShellWord(out + "rc3") + "\n";
  const std::string innerFile = dir.write("inner.sh", inner);
  ASSERT_EQ(Sh("unshare -n -m sh " + fgShellWord(innerFile)), 0);

  const std::string links = ReadFile(out + "links");
  const std::string route = ReadFile(out + "route");
  // "3: v0@v1: <...> ... link/ether aa:bb:cc:dd:ee:ff brd ...".
  std::string v0;
  for (const std::string& line : tooltest::Lines(links)) {
    if (line.find(": v0@") != std::string::npos) v0 = line;
  }
  const std::string mac = tooltest::WordAfter(v0, "link/ether");
  const std::string src = tooltest::WordAfter(route, "src");
  ASSERT_EQ(mac.size(), 17u) << links;
  EXPECT_EQ(src, "10.77.0.1") << route;
  EXPECT_EQ(tooltest::WordAfter(route, "dev"), "v0") << route;
  EXPECT_EQ(ReadFile(out + "rc1"), "0\n");
  EXPECT_EQ(ReadFile(out + "dat1"), src + "=" + mac + "\n");
  // No route: no identity file is left, so no older identity is taken.
  EXPECT_EQ(ReadFile(out + "rc2"), "1\n");
  EXPECT_FALSE(tooltest::Exists(dat));
  EXPECT_EQ(ReadFile(out + "rc3"), "2\n");
}

}  // namespace
