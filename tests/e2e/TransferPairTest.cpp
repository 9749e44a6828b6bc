// The file-transfer labor through the pair: a manager's SETs through the master start the real
// transfer clients against the Python file server on 127.0.0.1: a 1 MB file sent and received
// whole, and a stalled server ended at a time-out of 3 seconds with error code 4.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::Vbs;

// tests/support/xfer_server.py with its record and port file in dir.
class FileServer {
 public:
  FileServer(const TempDir& dir, const char* name, const char* option) : m_port(dir.file(std::string(name) + ".port")) {
    m_pid = ::fork();
    if (m_pid == 0) {
      const std::string record = dir.file(std::string(name) + ".record");
      ::execlp("python3", "python3", ORV_SOURCE_DIR "/tests/support/xfer_server.py", "--port-file", m_port.c_str(),
               "--record", record.c_str(), option, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    WaitUntil([&] { return !ReadFile(m_port).empty(); }, 10);
    port = std::atoi(ReadFile(m_port).c_str());
  }
  ~FileServer() {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;
  int port = 0;

 private:
  std::string m_port;
  pid_t m_pid = -1;
};

class PairTransfer : public AgentPair {
 protected:
  // The seventeen items of a transfer as "OID TYPE VALUE" words for the peer's "set".
  static std::string Items(unsigned int index, int request, int timeOut, int port, const std::string& name,
                           unsigned long long total) {
    char control[16];
    std::snprintf(control, sizeof(control), "%02x00%02x%02x", request, (timeOut >> 8) & 0xFF, timeOut & 0xFF);
    const std::string i = "." + std::to_string(index);
    return "4.61.1.1" + i + " 66 " + std::to_string(index) + " 4.61.1.2" + i + " 192 " + control + " 4.61.1.3" + i +
           " 4 127.0.0.1 4.61.1.4" + i + " 66 " + std::to_string(port) + " 4.61.1.5" + i + " 66 100 4.61.1.6" + i +
           " 66 0 4.61.1.7" + i + " 4 " + name + " 4.61.1.8" + i + " 4 root 4.61.1.9" + i + " 4 root 4.61.1.10" + i +
           " 4 rw-r--r-- 4.61.1.11" + i + " 66 1 4.61.1.12" + i + " 66 1 4.61.1.13" + i + " 193 0 4.61.1.14" + i +
           " 66 8192 4.61.1.15" + i + " 193 " + std::to_string(total) + " 4.61.1.16" + i + " 5 - 4.61.1.17" + i + " 66 0";
  }
  // The status (item 12) and the error byte of item 2 of an answer line.
  static std::pair<std::string, int> Outcome(const std::string& line, unsigned int index) {
    std::string status;
    int err = -1;
    for (const e2e::Seen& vb : Vbs(line)) {
      if (vb.oid == "4.61.1.12." + std::to_string(index)) status = vb.hex;
      if (vb.oid == "4.61.1.2." + std::to_string(index) && vb.hex.size() >= 4) err = std::stoi(vb.hex.substr(2, 2), nullptr, 16);
    }
    return {status, err};
  }
};

TEST_F(PairTransfer, FileIsSentAndReceivedWholeAndAStalledServerTimesOut) {
  WriteConfs("", "");
  StartMaster(true);
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_TRUE(WaitForMonitoringAgent(*manager)) << AgentLog();
  TempDir files;
  FileServer server(files, "server", "--packet=8192");
  std::string data;
  data.reserve(1 << 20);
  for (int i = 0; i < (1 << 20); ++i) data += static_cast<char>((i * 7 + i / 4096) & 0xFF);
  const std::string source = files.write("source.bin", data);

  const std::string sent = SetAgent(*manager, Items(5, 1, 0, server.port, source, 0), 60);
  ASSERT_FALSE(sent.empty()) << AgentLog();
  EXPECT_EQ(Outcome(sent, 5), (std::pair<std::string, int>{"03", 0})) << sent;

  const std::string target = files.file("back/copy.bin");
  const std::string got = SetAgent(*manager, Items(6, 2, 0, server.port, target, data.size()), 60);
  ASSERT_FALSE(got.empty()) << AgentLog();
  EXPECT_EQ(Outcome(got, 6), (std::pair<std::string, int>{"03", 0})) << got;
  EXPECT_EQ(e2e::Output("sha256sum < '" + target + "'"), e2e::Output("sha256sum < '" + source + "'"));

  FileServer stalled(files, "stalled", "--silent");
  const std::string late = SetAgent(*manager, Items(7, 2, 3, stalled.port, files.file("never.bin"), 1000), 60);
  ASSERT_FALSE(late.empty()) << AgentLog();
  EXPECT_EQ(Outcome(late, 7), (std::pair<std::string, int>{"04", 4})) << late;
}

}  // namespace
