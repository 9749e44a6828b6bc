// The web-server monitor end to end (long: a job reports once a minute and the first table after
// the agent's start is not shown, so about three minutes): a job set through the master on an
// nginx of its own writing a dated access log; after the job's second report the table
// 4.43.1.2.1 counts the requests of that interval and names nginx's port, and a "__NULL__" SET
// removes both of the job's bindings.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::Seen;
using e2e::Vbs;

const std::string C = "\x03\x1f~";
const std::string R = "\x03\x1f|";

// A TCP port of 127.0.0.1 held for this test (see FreeLoopbackPort).
int FreePort() { return FreeLoopbackPort(SOCK_STREAM); }

// One GET of path; true when an answer came.
bool HttpGet(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
  bool answered = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[512];
    while (::recv(fd, buf, sizeof(buf), 0) > 0) answered = true;
  }
  ::close(fd);
  return answered;
}

// The value of column name in a result table.
std::string Column(const std::string& table, const std::string& name) {
  std::vector<std::string> header, row;
  const size_t rowAt = table.find(R);
  if (rowAt == std::string::npos) return "<missing>";
  for (size_t at = 0, c; (c = table.find(C, at)) != std::string::npos && c < rowAt; at = c + C.size()) {
    header.push_back(table.substr(at, c - at));
  }
  for (size_t at = rowAt + R.size(), c; (c = table.find(C, at)) != std::string::npos; at = c + C.size()) {
    row.push_back(table.substr(at, c - at));
  }
  for (size_t i = 0; i < header.size() && i < row.size(); ++i) {
    if (header[i] == name) return row[i];
  }
  return "<missing>";
}

class PairWebMonitor : public AgentPair {
 protected:
  void TearDown() override {
    if (m_nginx > 0) {
      ::kill(m_nginx, SIGQUIT);
      if (!WaitUntil([&] { return ::waitpid(m_nginx, nullptr, WNOHANG) == m_nginx; }, 10)) {
        ::kill(m_nginx, SIGKILL);
        ::waitpid(m_nginx, nullptr, 0);
      }
    }
    AgentPair::TearDown();
  }

  // Starts nginx on a free port of 127.0.0.1 logging the seven common fields to
  // <prefix>logs/access_YYYYMMDD.log; the configuration's path, or "" when it did not come up.
  std::string StartNginx() {
    const std::string prefix = m_dir.file("nginx/");
    m_dir.write("nginx/logs/.keep", "");
    m_dir.write("nginx/html/index.html", "hello\n");
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int port = FreePort();
      const std::string conf = m_dir.write(
          "nginx/nginx.conf",
          std::string(::geteuid() == 0 ? "user root root;\n" : "") + "daemon off;\nworker_processes 1;\npid " +
              prefix + "nginx.pid;\nerror_log " + prefix + "logs/error.log;\nevents { worker_connections 64; }\n" +
              "http {\n  map $time_iso8601 $logdate {\n    '~^(?<y>\\d{4})-(?<m>\\d{2})-(?<d>\\d{2})' $y$m$d;\n"
              "    default nodate;\n  }\n  log_format dated '$remote_addr - $remote_user [$time_local] \"$request\" "
              "$status $body_bytes_sent';\n  access_log " + prefix + "logs/access_$logdate.log dated;\n"
              "  client_body_temp_path " + prefix + "body;\n  proxy_temp_path " + prefix + "proxy;\n"
              "  fastcgi_temp_path " + prefix + "fcgi;\n  uwsgi_temp_path " + prefix + "uwsgi;\n"
              "  scgi_temp_path " + prefix + "scgi;\n  server {\n    listen 127.0.0.1:" + std::to_string(port) +
              ";\n    root " + prefix + "html;\n  }\n}\n");
      m_nginx = ::fork();
      if (m_nginx == 0) {
        ::execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", (prefix + "logs/error.log").c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
      }
      bool exited = false;
      const bool up = WaitUntil([&] {
        if (::waitpid(m_nginx, nullptr, WNOHANG) == m_nginx) return exited = true;
        return HttpGet(port, "/");
      });
      if (exited) m_nginx = -1;
      if (up && !exited) {
        m_nginxPort = port;
        return conf;
      }
    }
    return "";
  }

  pid_t m_nginx = -1;
  int m_nginxPort = 0;
};

TEST_F(PairWebMonitor, JobTableCountsTheIntervalsRequestsAndDeleteRemovesIt) {
  if (e2e::Output("command -v nginx 2>/dev/null").empty()) GTEST_SKIP() << "nginx is not installed";
  const std::string conf = StartNginx();
  ASSERT_FALSE(conf.empty()) << ReadFile(m_dir.file("nginx/logs/error.log"));
  WriteConfs("", "");
  StartMaster(true);
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_TRUE(WaitForMonitoringAgent(*manager)) << AgentLog();

  const std::string job = "web" + C + "1" + C + m_dir.file("nginx/logs/access_[YYYYMMDD].log") + C + conf + C +
                          "nginx" + C + "-";
  const std::vector<Seen> set = Vbs(SetAgent(*manager, "4.43.1.1.1 4x " + Hex(job)));
  ASSERT_EQ(set.size(), 1u) << AgentLog();
  EXPECT_EQ(e2e::Unhex(set[0].hex), "OK");

  // The job's debug log marks each report; requests are sent between the first and the second.
  const std::string debug = Home("TAVAgent") + "log";
  auto reports = [&] {
    const std::string text = FolderText(debug);
    size_t n = 0;
    for (size_t at = text.find("fQSort-init end"); at != std::string::npos; at = text.find("fQSort-init end", at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return reports() >= 1; }, 150)) << FolderText(debug);
  const int sent = 7;
  for (int i = 0; i < sent; ++i) ASSERT_TRUE(HttpGet(m_nginxPort, i % 2 == 0 ? "/" : "/missing"));
  ASSERT_TRUE(WaitUntil([&] { return reports() >= 2; }, 150)) << FolderText(debug);

  std::string table;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::vector<Seen> got = Vbs(Get(*manager, 4, "4.43.1.2.1", 30));
        table = got.size() == 1 ? e2e::Unhex(got[0].hex) : std::string();
        return Column(table, "REQ_CNT") == std::to_string(sent);
      },
      150))
      << table << AgentLog();
  EXPECT_EQ(Column(table, "REQ_CNT"), std::to_string(sent)) << table;
  EXPECT_EQ(Column(table, "PORTS"), std::to_string(m_nginxPort)) << table;
  EXPECT_EQ(Column(table, "INDEX"), "1") << table;

  SetAgent(*manager, "4.43.1.1.1 4x " + Hex("web" + C + "__NULL__"));
  for (const char* oid : {"4.43.1.1.1", "4.43.1.2.1"}) {
    const std::vector<Seen> got = Vbs(Get(*manager, 4, oid, 30));
    EXPECT_TRUE(got.empty() || got[0].hex == "-") << oid;
  }
}

}  // namespace
