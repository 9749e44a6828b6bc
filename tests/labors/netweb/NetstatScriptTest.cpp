// The socket script (dist/) in a run-time tree, with a stand-in netstat first on the PATH: it
// writes netstat's list whole to the file the socket table reads, and an empty file when
// netstat fails.
#include <gtest/gtest.h>

#include <string>

#include "metrics/MetricTestUtil.h"
#include "support/TempDir.h"

namespace {

struct SocketScriptTree {
  SocketScriptTree() {
    tree.script("TAVAgent/bin/shell/LINUX/vellnet.sh",
                ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/LINUX/vellnet.sh"));
  }
  // A stand-in netstat: records its arguments in cmd/args, prints body's output.
  void Netstat(const std::string& body) const {
    tree.script("cmd/netstat", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args\"\n" + body);
  }
  std::string Run() const {
    return Capture("cd '" + tree.bin() + "' && PATH='" + tree.dir().file("cmd") + "':/usr/bin:/bin ./shell/LINUX/vellnet.sh; echo rc=$?");
  }
  RunTree tree;
};

TEST(NetstatScript, WritesNetstatListWhole) {
  SocketScriptTree t;
  const std::string list = "Proto Recv-Q Send-Q Local Address Foreign Address State\n"
                           "tcp        0      0 127.0.0.1:7             0.0.0.0:*               LISTEN\n";
  t.Netstat("printf '%s' '" + list + "'\n");
  EXPECT_EQ(t.Run(), "rc=0\n");
  EXPECT_EQ(ReadFile(t.tree.dir().file("cmd/args")), "-antu\n");
  EXPECT_EQ(ReadFile(t.tree.aproc("vellnet.txt")), list);
}

TEST(NetstatScript, FailingNetstatLeavesAnEmptyFile) {
  SocketScriptTree t;
  t.tree.dir().write("TAVAgent/aproc/shell/vellnet.txt", "tcp 0 0 10.0.0.1:80 10.0.0.2:1 ESTABLISHED\n");
  t.Netstat("echo partial\nexit 1\n");
  EXPECT_EQ(t.Run(), "rc=0\n");
  EXPECT_EQ(ReadFile(t.tree.aproc("vellnet.txt")), "");
  EXPECT_EQ(Capture("ls -A '" + t.tree.dir().file("TAVAgent/aproc/shell") + "'"), ".keep\nvellnet.txt\n");
}

}  // namespace
