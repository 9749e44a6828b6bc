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
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "labors/netweb/CWebServiceLabor.h"
#include "labors/netweb/WebAccessLog.h"
#include "labors/netweb/WebReport.h"
#include "labors/netweb/WebTopSelect.h"
#include "metrics/MetricTestUtil.h"
#include "support/ManualClock.h"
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
  // Lines of the http block in place of the plain access_log line, and more lines of the server.
  std::string httpConf;
  std::string serverConf;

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
                           "logs/error.log;\nevents { worker_connections 64; }\nhttp {\n" +
                           (httpConf.empty() ? "  access_log " + accessLog + ";\n" : httpConf) +
                           "  client_body_temp_path " + prefix + "body;\n  proxy_temp_path " + prefix +
                           "proxy;\n  fastcgi_temp_path " + prefix + "fcgi;\n  uwsgi_temp_path " + prefix +
                           "uwsgi;\n  scgi_temp_path " + prefix + "scgi;\n  server {\n    listen 127.0.0.1:" +
                           std::to_string(candidate) + ";\n    root " + prefix + "html;\n" + serverConf + "  }\n}\n");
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

// The whole answer to a raw request sent to 127.0.0.1:port; empty when none came.
std::string Exchange(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[512];
    ssize_t n = 0;
    while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

std::string Header(const std::string& answer, const std::string& name) {
  const size_t at = answer.find(name + ": ");
  if (at == std::string::npos) return "";
  const size_t end = answer.find("\r\n", at);
  return answer.substr(at + name.size() + 2, end - at - name.size() - 2);
}

// nginx's own count of requests from its stub_status page (the reading included).
long NginxRequests(int port) {
  const std::string answer = Exchange(port, "GET /nginx_status HTTP/1.0\r\nHost: localhost\r\n\r\n");
  const size_t at = answer.find("requests");
  if (at == std::string::npos) return -1;
  std::istringstream in(answer.substr(answer.find('\n', at) + 1));
  long accepts = 0, handled = 0, requests = -1;
  in >> accepts >> handled >> requests;
  return requests;
}

// nginx logging to a dated access log (access_YYYYMMDD.log through a map of $time_iso8601),
// in the given layout (the seven common fields by default), with a status page it does not log, a 500
// location and an excepted prefix.
void DatedNginx(NginxTree& tree,
                const std::string& format = "$remote_addr - $remote_user [$time_local] \"$request\" $status $body_bytes_sent") {
  tree.httpConf = std::string("  map $time_iso8601 $logdate {\n    '~^(?<y>\\d{4})-(?<m>\\d{2})-(?<d>\\d{2})' $y$m$d;\n"
                  "    default nodate;\n  }\n") +
                  "  log_format dated '" + format + "';\n  access_log " + tree.prefix + "logs/access_$logdate.log dated;\n";
  tree.serverConf = "    location = /nginx_status { stub_status; access_log off; }\n"
                    "    location = /err { return 500; }\n"
                    "    location /skip/ { return 200 'skipped'; }\n";
}

// A web monitor on the tree: the labor with its except and error lists, and one job reader on
// nginx's dated log whose first look has been taken.
struct NginxJob {
  CWebServiceLabor labor;
  CWebJob job;
  std::unique_ptr<CWebLogReader> reader;
  explicit NginxJob(NginxTree& tree, const std::string& config) {
    tree.dir.write("conf/WEBServer.cfg", "EXCEPT_URL_LIST|/skip/\nERROR_CODE|400\n");
    labor.fSetBinDir(tree.bin);
    labor.fINVGatherStart(nullptr);
    fWebJobInit(&job.m_stInfo, 1, 4, fgClockNow());
    job.m_stInfo.m_nWebType = 1;
    std::snprintf(job.m_stInfo.m_strLogPattern, 512, "%slogs/access_[YYYYMMDD].log", tree.prefix.c_str());
    std::snprintf(job.m_stInfo.m_strConfigPath, 512, "%s", config.c_str());
    job.m_pCodes = labor.fCodeShared();
    reader = std::make_unique<CWebLogReader>(&job, tree.bin, 2000, 10);
    if (!config.empty()) fGetConfName(&job.m_stInfo, 10, nullptr);
    reader->fPull();
  }
};

// Lines of the file past its first start bytes.
long LinesAfter(const std::string& path, size_t start) {
  const std::string text = ReadFile(path);
  return text.size() <= start ? 0 : std::count(text.begin() + static_cast<long>(start), text.end(), '\n');
}

std::string TodayLog(const NginxTree& tree) {
  char date[16];
  fGetDayTime(0, date, sizeof(date), 1);
  return tree.prefix + "logs/access_" + date + ".log";
}

TEST(WebNginxLive, RequestCountsMatchNginxAndAwkOnItsDatedLog) {
  NginxTree tree;
  DatedNginx(tree);
  tree.dir.write("log/.keep", "");
  START_NGINX(tree);
  const std::string log = TodayLog(tree);
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(log).empty(); })) << "nginx wrote no " << log;
  NginxJob web(tree, "");
  ASSERT_EQ(web.reader->fpagelogGtr(), 1);  // the first look: the end of the log
  const size_t start = ReadFile(log).size();
  const long before = NginxRequests(tree.port);
  const std::string page = Exchange(tree.port, "GET /index.html HTTP/1.0\r\nHost: localhost\r\n\r\n");
  const std::string modified = Header(page, "Last-Modified");
  ASSERT_FALSE(modified.empty()) << page;
  for (const char* path : {"/index.html", "/", "/missing", "/missing2", "/err", "/skip/a", "/skip/b"}) {
    ASSERT_TRUE(Get("127.0.0.1", tree.port, path)) << path;
  }
  const std::string notModified = Exchange(
      tree.port, "GET /index.html HTTP/1.0\r\nHost: localhost\r\nIf-Modified-Since: " + modified + "\r\n\r\n");
  ASSERT_NE(notModified.find(" 304 "), std::string::npos) << notModified;
  const long after = NginxRequests(tree.port);
  const int logged = 9;  // the page, seven paths and the 304
  ASSERT_TRUE(WaitUntil([&] { return LinesAfter(log, start) >= logged; }));
  ASSERT_EQ(LinesAfter(log, start), logged);
  ASSERT_EQ(web.reader->fpagelogGtr(), 1);
  const WebInterval& iv = web.reader->fInterval();
  // nginx's growth (from the first status read, which it counted already) less the second
  // status read, the 304 and the two excepted requests.
  EXPECT_EQ(iv.m_nTotalRequestCnt, (after - before) - 1 - 1 - 2);
  EXPECT_EQ(iv.m_nTotalRequestCnt, 6);
  const std::string counted = "tail -c +" + std::to_string(start + 1) + " " + log + " | awk '$9 != 304 && $7 !~ /^\\/skip\\//";
  EXPECT_EQ(iv.m_nTotalRequestCnt, std::stol(Capture(counted + " {n++} END {print n+0}'")));
  EXPECT_EQ(static_cast<long>(iv.m_ullTotalTransterSize), std::stol(Capture(counted + " {s+=$10} END {print s+0}'")));
  EXPECT_EQ(iv.m_nTotalExceptCnt, 2);
  EXPECT_EQ(iv.m_nTotalErrorCnt, 2);  // the two 404s; 500 is outside 400-499
  // The report on the test clock carries the same count.
  const int requests = iv.m_nTotalRequestCnt;
  ScopedManualClock clock(fgClockNow() + 61);
  ASSERT_TRUE(web.reader->fReportDue());
  web.reader->fReport();
  const std::string result = ReadFile(tree.dir.file("aproc/shell/WebserverMon_4.dat_"));
  EXPECT_EQ(Line(result, 0), "TOTAL REQUEST:" + std::to_string(requests)) << result;
}

TEST(WebNginxLive, RequestTimeLayoutFromALogFormatEndingInT) {
  NginxTree tree;
  DatedNginx(tree, "$remote_addr - $remote_user [$time_local] \"$request\" $status $body_bytes_sent $request_time");
  START_NGINX(tree);
  const std::string log = TodayLog(tree);
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(log).empty(); })) << "nginx wrote no " << log;
  const std::string conf = tree.dir.write("httpd.conf", "LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b %T\" common\n");
  NginxJob web(tree, conf);
  ASSERT_EQ(web.job.m_stInfo.m_nLogFormatCnt, 8);
  ASSERT_EQ(web.reader->fpagelogGtr(), 1);
  const size_t start = ReadFile(log).size();
  for (const char* path : {"/index.html", "/missing", "/err"}) ASSERT_TRUE(Get("127.0.0.1", tree.port, path));
  ASSERT_TRUE(WaitUntil([&] { return LinesAfter(log, start) >= 3; }));
  ASSERT_EQ(web.reader->fpagelogGtr(), 1);
  EXPECT_EQ(web.reader->fInterval().m_nTotalRequestCnt, 3);
  EXPECT_EQ(web.reader->fInterval().m_clUrl.fGetNodeCnt(), 3);
  EXPECT_EQ(web.reader->fInterval().m_clResponse.fGetNodeCnt(), 1);  // every time below a second: 0
  EXPECT_EQ(FolderText(tree.dir.file("log")).find("do not match"), std::string::npos);
}

}  // namespace
