// A Python peer of the tool tests on 127.0.0.1: started with "--port-file" and "--record" in a
// test's folder, it writes the port it took and records what it got, one line per item; it is
// stopped at the end of the scope.
#pragma once

#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "ToolTest.h"

class PyPeer {
 public:
  // script: the peer's path under the source tree; extra: its further arguments.
  PyPeer(const TempDir& tmp, const std::string& script, const std::vector<std::string>& extra)
      : m_record(tmp.file("peer.record")) {
    const std::string portFile = tmp.file("peer.port");
    // A later peer of the same test starts afresh.
    ::unlink(portFile.c_str());
    ::unlink(m_record.c_str());
    std::vector<std::string> args{"/usr/bin/python3", std::string(ORV_SOURCE_DIR) + "/" + script,
                                  "--port-file", portFile, "--record", m_record};
    args.insert(args.end(), extra.begin(), extra.end());
    m_pid = tooltest::Start(args, tmp.path(), tmp.file("peer.err"));
    WaitUntil([&] { return tooltest::Exists(portFile); });
    port = std::atoi(ReadFile(portFile).c_str());
  }
  ~PyPeer() {
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  PyPeer(const PyPeer&) = delete;
  PyPeer& operator=(const PyPeer&) = delete;

  // The record's lines.
  std::vector<std::string> record() const { return tooltest::Lines(ReadFile(m_record)); }
  // Waits until the record has a line beginning with prefix; the last such line, or "" after
  // the deadline.
  std::string await(const std::string& prefix) const {
    std::string found;
    WaitUntil([&] {
      for (const std::string& l : record()) {
        if (l.compare(0, prefix.size(), prefix) == 0) found = l;
      }
      return !found.empty();
    });
    return found;
  }
  // Waits until the record has n lines; true when it has.
  bool awaitLines(size_t n) const {
    return WaitUntil([&] { return record().size() >= n; });
  }
  int port = 0;

 private:
  std::string m_record;
  pid_t m_pid = -1;
};
