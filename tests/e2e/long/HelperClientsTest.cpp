// The helper clients at full size and real speed (long): a sparse file of 2 GiB + 1 byte through
// xfersend and back through xferrecv.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "XferTest.h"

namespace {

constexpr unsigned long long kSparseSize = (2ULL << 30) + 1;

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
  EXPECT_EQ(tooltest::Run(send, tree.bin, tree.tmp), 1);
  const std::string sha = xfertest::Sha256(tree.tmp, src);
  EXPECT_EQ(server.await("sha "), "sha " + sha + " " + std::to_string(kSparseSize));
  EXPECT_TRUE(tooltest::Exists(tree.bin + "/SendChkFile11"));
  const std::string back = tree.tmp.file("back/sparse.bin");
  const std::vector<std::string> recv{ORV_XFERRECV, "127.0.0.1", std::to_string(server.port), "0", "0", "11", "65535",
                                      std::to_string(kSparseSize), back, "0"};
  EXPECT_EQ(tooltest::Run(recv, tree.bin, tree.tmp), 1);
  EXPECT_TRUE(tooltest::Exists(tree.bin + "/RecvChkFile11"));
  EXPECT_EQ(xfertest::Sha256(tree.tmp, back), sha);
}
