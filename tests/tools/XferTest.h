// Helpers of the file-transfer client tests: a run-time tree for the clients and the Python
// file server tests/support/xfer_server.py on 127.0.0.1, which records every header it gets.
#pragma once

#include <string>
#include <vector>

#include "PyPeer.h"
#include "ToolTest.h"

namespace xfertest {

// The monitoring agent's bin folder with file/ for the logs and ../conf/TAVAgent.conf.
struct Tree {
  explicit Tree(const std::string& conf = "SOCKET_IPV6_FLAG=0\n") {
    tmp.write("TAVAgent/bin/file/.keep", "");
    tmp.write("TAVAgent/conf/TAVAgent.conf", conf);
    bin = tmp.file("TAVAgent/bin");
  }
  std::string log(const char* program, int id) const {
    return ReadFile(bin + "/file/" + program + "_" + std::to_string(id) + ".log");
  }
  TempDir tmp;
  std::string bin;
};

// The file server.
class Server : public PyPeer {
 public:
  Server(const TempDir& tmp, const std::vector<std::string>& extra)
      : PyPeer(tmp, "tests/support/xfer_server.py", extra) {}
};

// sha256sum's digest of a file.
inline std::string Sha256(const TempDir& tmp, const std::string& path) {
  const std::string out = tmp.file("sha.out");
  tooltest::Sh("sha256sum '" + path + "' > '" + out + "'");
  return ReadFile(out).substr(0, 64);
}

}  // namespace xfertest
