// The web monitor beside a real nginx on 127.0.0.1: the shipped port, alive and gather scripts
// against nginx's configuration, process and the machine's file systems, and the top lists
// filled from nginx's own access-log lines against awk, sort and uniq on the same lines. Each
// test runs its own nginx in a temporary prefix and skips, saying why, without nginx.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "labors/netweb/WebReport.h"
#include "labors/netweb/WebTopSelect.h"
#include "metrics/MetricTestUtil.h"
#include "support/TempDir.h"
#include "tools/ToolTest.h"

namespace {

const std::string C = D_WEB_COL_SEP;
const std::string R = D_WEB_ROW_SEP;

// One GET of path from the client address `from` (127.0.0.x); true when an answer came.
bool Get(const char* from, int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0;
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
  ok = ok && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  char buf[512];
  ssize_t n = 0;
  bool answered = false;
  while (ok && (n = ::recv(fd, buf, sizeof(buf), 0)) > 0) answered = true;
  ::close(fd);
  return answered;
}

// A run-time tree with the shipped web scripts in bin/shell, and an nginx (master and one
// worker) on 127.0.0.1 logging to access.log in its prefix.
struct NginxTree {
  TempDir dir;
  std::string bin = dir.file("bin");
  std::string prefix = dir.file("nginx/");
  std::string conf;
  std::string accessLog = prefix + "logs/access.log";
  pid_t pid = -1;
  int port = 0;

  NginxTree() {
    dir.write("aproc/shell/.keep", "");
    for (const char* s : {"QodGetApachePort.sh", "QodWebAliveCheck.sh", "QodScriptGather_LINUX.sh"}) {
      const std::string path = dir.write(std::string("bin/shell/") + s,
                                         ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/" + s));
      ::chmod(path.c_str(), 0755);
    }
    dir.write("nginx/logs/.keep", "");
    dir.write("nginx/html/index.html", "hello\n");
  }
  ~NginxTree() { Stop(); }

  // Starts nginx on a free port (up to 3 tries when another process takes it first). false
  // when it did not come up.
  bool Start() {
    for (int attempt = 0; attempt < 3 && port == 0; ++attempt) {
      const int candidate = tooltest::FreeTcpPort();
      conf = dir.write("nginx/nginx.conf",
                       std::string(::geteuid() == 0 ? "user root root;\n" : "") +
                           "daemon off;\nworker_processes 1;\npid " + prefix + "nginx.pid;\nerror_log " + prefix +
                           "logs/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log " + accessLog +
                           ";\n  client_body_temp_path " + prefix + "body;\n  proxy_temp_path " + prefix +
                           "proxy;\n  fastcgi_temp_path " + prefix + "fcgi;\n  uwsgi_temp_path " + prefix +
                           "uwsgi;\n  scgi_temp_path " + prefix + "scgi;\n  server {\n    listen 127.0.0.1:" +
                           std::to_string(candidate) + ";\n    root " + prefix + "html;\n  }\n}\n");
      pid = ::fork();
      if (pid == 0) {
        ::execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", (prefix + "logs/error.log").c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
      }
      bool exited = false;
      const bool up = WaitUntil([&] {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return exited = true;
        return Get("127.0.0.1", candidate, "/");
      });
      if (exited) pid = -1;
      if (up && !exited) port = candidate;
    }
    return port != 0;
  }

  void Stop() {
    if (pid > 0) {
      ::kill(pid, SIGQUIT);
      if (!WaitUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 10)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
      pid = -1;
    }
  }

  _ST_QOD_JOB_INFO Job() const {
    _ST_QOD_JOB_INFO job;
    fWebJobInit(&job, 1, 4, 0);
    job.m_nWebType = 1;
    std::snprintf(job.m_strConfigPath, sizeof(job.m_strConfigPath), "%s", conf.c_str());
    std::snprintf(job.m_strInstance, sizeof(job.m_strInstance), "nginx");
    return job;
  }
};

#define START_NGINX(tree)                                                                    \
  if (Capture("command -v nginx 2>/dev/null").empty()) GTEST_SKIP() << "nginx is not installed"; \
  ASSERT_TRUE((tree).Start()) << ReadFile((tree).prefix + "logs/error.log")

// The n-th line (from 0) of text.
std::string Line(const std::string& text, int n) {
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i <= n; ++i) std::getline(in, line);
  return line;
}

// (name, count) pairs of a top text's rows: fields 1 and 2 after the index.
std::vector<std::pair<std::string, long>> TopRows(const std::string& line) {
  std::vector<std::pair<std::string, long>> rows;
  size_t pos = line.find(R);
  pos = line.find(R, pos + R.size());  // past the header
  while (pos != std::string::npos) {
    const size_t next = line.find(R, pos + R.size());
    std::vector<std::string> f;
    std::string row = line.substr(pos + R.size(), next == std::string::npos ? std::string::npos : next - pos - R.size());
    for (size_t at = 0, c; (c = row.find(C, at)) != std::string::npos; at = c + C.size()) f.push_back(row.substr(at, c - at));
    rows.emplace_back(f.at(1), std::stol(f.at(2)));
    pos = next;
  }
  return rows;
}

// (name, count) pairs of `uniq -c` output.
std::vector<std::pair<std::string, long>> UniqRows(const std::string& text) {
  std::vector<std::pair<std::string, long>> rows;
  std::istringstream in(text);
  long count;
  std::string name;
  while (in >> count >> name) rows.emplace_back(name, count);
  return rows;
}

// Top rows agree with the reference when the counts are the same in the same order and every
// shown name has the reference's count for it (which of several equal counts is shown aside).
void ExpectSameTop(const std::vector<std::pair<std::string, long>>& got, const std::vector<std::pair<std::string, long>>& all,
                   const char* what) {
  std::map<std::string, long> counts(all.begin(), all.end());
  ASSERT_EQ(got.size(), std::min<size_t>(all.size(), 10)) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].second, all[i].second) << what << " row " << i;
    EXPECT_EQ(counts[got[i].first], got[i].second) << what << " " << got[i].first;
  }
}

TEST(WebNginxLive, PortAndAliveCheckFollowNginx) {
  NginxTree tree;
  START_NGINX(tree);
  CWebReport report(tree.bin);
  _ST_QOD_JOB_INFO job = tree.Job();
  ASSERT_EQ(fGetConfName(&job, 10, nullptr), 1);
  report.fGetPort(&job);
  EXPECT_EQ(std::string(job.m_strPort), std::to_string(tree.port));
  EXPECT_EQ(report.fWebAliveGather(&job), 1);
  tree.Stop();
  EXPECT_EQ(report.fWebAliveGather(&job), 0);
  // Ports outside 1-65535 are not connected to.
  for (const char* port : {"0", "65536", "99999999999", "80a"}) {
    std::snprintf(job.m_strPort, sizeof(job.m_strPort), "%s", port);
    job.m_nWebStatus = 1;
    EXPECT_EQ(report.fWebAliveGather(&job), 0) << port;
  }
}

TEST(WebNginxLive, TopListsMatchSortAndUniqOnTheAccessLog) {
  NginxTree tree;
  START_NGINX(tree);
  const long before = std::stol("0" + Capture("wc -l < " + tree.accessLog));
  // 14 clients and 23 URLs with uneven counts, ties included.
  long sent = 0;
  for (int c = 2; c <= 15; ++c) {
    const std::string from = "127.0.0." + std::to_string(c);
    for (int k = 0; k < (c * 7) % 11 + 1; ++k) {
      const std::string path = "/u" + std::to_string((c * 5 + k * 3) % 23);
      ASSERT_TRUE(Get(from.c_str(), tree.port, path)) << from << path;
      ++sent;
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return std::stol("0" + Capture("wc -l < " + tree.accessLog)) == before + sent; }));
  const std::string log = ReadFile(tree.accessLog);

  // The lists as the job's thread fills them: client address and request path of each line.
  CWebIPList ips, ipTop;
  CWebUrlList urls, urlTop;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    std::string field;
    while (fields >> field) f.push_back(field);
    ASSERT_GE(f.size(), 10u) << line;
    ASSERT_EQ(ips.fAddIP(f[0].c_str()), 1);
    ASSERT_EQ(urls.fAddURL(f[6].c_str(), std::stoull(f[9]), 0), 1);
  }
  ASSERT_EQ(fQSort(ips, ipTop), 1);
  ASSERT_EQ(fQSort(urls, urlTop), 1);
  _ST_QOD_JOB_INFO job = tree.Job();
  const std::string text = fWebReportText(job, {&ipTop, nullptr, nullptr, &urlTop}, "");
  const std::string ref = " " + tree.accessLog + " | sort | uniq -c | sort -rn";
  ExpectSameTop(TopRows(Line(text, 11)), UniqRows(Capture("awk '{print $1}'" + ref)), "REQ_IP_TOP10");
  ExpectSameTop(TopRows(Line(text, 14)), UniqRows(Capture("awk '{print $7}'" + ref)), "REQ_COUNT_TOP10");
}

TEST(WebNginxLive, GatherCountsNginxProcessesAndFileSystems) {
  NginxTree tree;
  START_NGINX(tree);
  CWebReport report(tree.bin);
  _ST_QOD_JOB_INFO job = tree.Job();
  // Other nginx processes on the machine may come and go: the count must meet pgrep's once.
  std::string result, httpCnt;
  const bool same = WaitUntil([&] {
    if (report.fGatherDateUpdate(&job, {nullptr, nullptr, nullptr, nullptr}) != 1) return false;
    result = ReadFile(tree.dir.file("aproc/shell/WebserverMon_4.dat_"));
    httpCnt = "HTTPCNT:" + std::to_string(std::stol(Capture("pgrep -c -x nginx")));
    return Line(result, 16) == httpCnt;
  }, 10);
  EXPECT_TRUE(same) << Line(result, 16) << " vs " << httpCnt;
  EXPECT_GE(std::stol(Line(result, 16).substr(8)), 2);  // this test's master and worker
  std::string fs = "FILESYSTEMS:FILESYSTEMS" + C + "2" + C + R + "INDEX" + C + "NAME" + C + "USERATE" + C;
  std::istringstream df(Capture("df -P -l 2>/dev/null | tail -n +2"));
  std::string row;
  int index = 0;
  while (std::getline(df, row)) {
    std::istringstream f(row);
    std::string dev, blocks, used, avail, rate, mount;
    f >> dev >> blocks >> used >> avail >> rate >> mount;
    rate.pop_back();  // the '%'
    fs += R + std::to_string(++index) + C + mount + C + rate + C;
  }
  EXPECT_EQ(Line(result, 15), fs);
}

}  // namespace
