// The helper clients at full size and real speed (long): a sparse file of 2 GiB + 1 byte through
// xfersend and back through xferrecv, and one real run of the status sender (about 40 seconds)
// whose packets a TCP listener checks byte for byte.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "XferTest.h"
#include "ZibTest.h"

namespace {

constexpr unsigned long long kSparseSize = (2ULL << 30) + 1;
// The clients end by themselves when the server stalls (every message has its own time limit),
// so the wait for a whole 2-GiB transfer through the Python server is only a net against a
// client that neither finishes nor stops: far above the time a loaded machine takes.
constexpr int kTransferNetSeconds = 300;

}  // namespace

TEST(XferRoundTripLong, SparseFileOverTwoGibComesBackWhole) {
  xfertest::Tree tree;
  struct statvfs vfs;
  ASSERT_EQ(::statvfs(tree.tmp.path().c_str(), &vfs), 0);
  const unsigned long long freeBytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  if (freeBytes < (3ULL << 30)) GTEST_SKIP() << "under 3 GiB free in " << tree.tmp.path() << ": the copy back is written whole";
  const std::string src = tree.tmp.file("sparse.bin");
  ASSERT_EQ(tooltest::Sh("truncate -s " + std::to_string(kSparseSize) + " '" + src + "'"), 0);
  xfertest::Server server(tree.tmp, {"--packet", "65535"});
  const std::vector<std::string> send{ORV_XFERSEND, "127.0.0.1", std::to_string(server.port), "0", "0", "11", "65535", src};
  EXPECT_EQ(tooltest::Run(send, tree.bin, tree.tmp, nullptr, kTransferNetSeconds), 1);
  const std::string sha = xfertest::Sha256(tree.tmp, src);
  EXPECT_EQ(server.await("sha "), "sha " + sha + " " + std::to_string(kSparseSize));
  EXPECT_TRUE(tooltest::Exists(tree.bin + "/SendChkFile11"));
  const std::string back = tree.tmp.file("back/sparse.bin");
  const std::vector<std::string> recv{ORV_XFERRECV, "127.0.0.1", std::to_string(server.port), "0", "0", "11", "65535",
                                      std::to_string(kSparseSize), back, "0"};
  EXPECT_EQ(tooltest::Run(recv, tree.bin, tree.tmp, nullptr, kTransferNetSeconds), 1);
  EXPECT_TRUE(tooltest::Exists(tree.bin + "/RecvChkFile11"));
  EXPECT_EQ(xfertest::Sha256(tree.tmp, back), sha);
}

TEST(ZibStatusRunLong, RealRunSendsTheWireBytes) {
  TempDir peerDir;
  PyPeer manager(peerDir, "tests/tools/zib_manager.py", {});
  zibtest::Utils u(zibtest::Conf("TCP", manager.port, "agent12345"));
  const time_t before = std::time(nullptr);
  // About 40 seconds: 30 between the status packets, 5 after the second and 5 after the close.
  const pid_t pid = tooltest::Start({ORV_ZIB_STATUS_SENDER, u.tmp.path()}, u.tmp.path(), u.tmp.file("run.err"));
  int status = 0;
  ASSERT_TRUE(tooltest::WaitExit(pid, 120, &status));
  EXPECT_EQ(tooltest::ExitCode(status), 0) << ReadFile(u.tmp.file("run.err"));
  const time_t after = std::time(nullptr);
  EXPECT_GE(after - before, 30);
  ASSERT_TRUE(manager.awaitLines(3));
  const std::vector<std::string> record = manager.record();
  ASSERT_EQ(record.size(), 3u);
  // The time field of the first packet is the run's start; all three carry it.
  const uint32_t when = static_cast<uint32_t>(std::stoul(record[0].substr(2 + 14, 8), nullptr, 16));
  EXPECT_GE(static_cast<time_t>(when), before);
  EXPECT_LE(static_cast<time_t>(when), after);
  EXPECT_EQ(record, (std::vector<std::string>{"1 " + zibtest::PacketHex("agent12345", when),
                                              "1 " + zibtest::PacketHex("agent12345", when),
                                              "1 " + zibtest::PacketHex("Close", when)}));
  EXPECT_NE(u.log().find("-end\n"), std::string::npos);
}
