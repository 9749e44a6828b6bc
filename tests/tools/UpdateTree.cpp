// The update tools' test tree, servers, keys and packages.
#include "UpdateTree.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "ToolTest.h"
#include "common/CommonUtil.h"
#include "common/Poll.h"

namespace {

void MakeDirs(const std::string& path) {
  std::string at;
  std::istringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');) {
    at += part + "/";
    ::mkdir(at.c_str(), 0755);
  }
}

std::string Quote(const std::string& text) { return fgShellWord(text); }

}  // namespace

bool ReapChildrenBut(pid_t except, int seconds) {
  const std::string me = std::to_string(::getpid());
  return WaitUntil([&] {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    bool others = false;
    if (DIR* d = ::opendir("/proc")) {
      while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || std::atoi(e->d_name) == except) continue;
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const std::string stat = ReadFile(std::string("/proc/") + e->d_name + "/stat");
        const size_t paren = stat.rfind(')');
        if (paren == std::string::npos || paren + 4 >= stat.size()) continue;
        const size_t end = stat.find(' ', paren + 4);
        if (stat.substr(paren + 4, end - paren - 4) == me) others = true;
      }
      ::closedir(d);
    }
    return !others;
  }, seconds);
}

UpdateServer::UpdateServer(const TempDir& dir, const std::string& www, bool python, int idleSeconds) {
  const std::string portFile = dir.file(python ? "server.port" : "nginx.port");
  m_requests = dir.file("requests.log");
  m_up = dir.file("up.log");
  m_queries = dir.file("queries.log");
  const std::string idle = std::to_string(idleSeconds > 0 ? idleSeconds : 0);
  // nginx may find its port taken between the test's look and its own bind: up to 3 tries.
  for (int attempt = 0; attempt < 3 && m_port == 0; ++attempt) {
    int port = 0;
    std::string conf;
    if (!python) {
      // nginx listens on a port found free here: it has no way to report one it chose.
      port = tooltest::FreeTcpPort();
      const std::string prefix = dir.file("nginx/");
      MakeDirs(prefix + "logs");
      conf = dir.write("nginx/nginx.conf",
                       "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + prefix + "nginx.pid;\n"
                       "error_log " + prefix + "logs/error.log;\nevents { worker_connections 64; }\nhttp {\n"
                       "  types { application/x-tar tar; }\n  default_type application/octet-stream;\n"
                       "  access_log off;\n  keepalive_timeout 0;\n  client_body_temp_path " + prefix + "body;\n"
                       "  proxy_temp_path " + prefix + "proxy;\n  fastcgi_temp_path " + prefix + "fcgi;\n"
                       "  uwsgi_temp_path " + prefix + "uwsgi;\n  scgi_temp_path " + prefix + "scgi;\n"
                       "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " + www +
                       ";\n    error_page 405 = $uri;\n  }\n}\n");
    }
    m_pid = ::fork();
    if (m_pid == 0) {
      ::setpgid(0, 0);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      if (python) {
        const std::string script = ORV_SOURCE_DIR "/tests/tools/update_server.py";
        std::vector<const char*> argv = {"python3", script.c_str(), "--root", www.c_str(), "--port-file",
                                         portFile.c_str(), "--requests", m_requests.c_str(), "--up", m_up.c_str(),
                                         "--queries", m_queries.c_str()};
        if (idleSeconds > 0) {
          argv.push_back("--idle");
          argv.push_back(idle.c_str());
        }
        argv.push_back(nullptr);
        ::execvp("python3", const_cast<char* const*>(argv.data()));
      } else {
        const std::string prefix = dir.file("nginx/");
        ::execlp("nginx", "nginx", "-c", conf.c_str(), "-p", prefix.c_str(), "-e", (prefix + "logs/error.log").c_str(),
                 static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    if (python) {
      if (WaitUntil([&] { return !ReadFile(portFile).empty(); }, 20)) m_port = std::atoi(ReadFile(portFile).c_str());
      break;
    } else {
      // Ready once it wrote its pid file, which follows its bind; gone when another process
      // took the port meanwhile.
      const std::string pidFile = dir.file("nginx/nginx.pid");
      bool exited = false;
      const bool up = WaitUntil([&] {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) return exited = true;
        return !ReadFile(pidFile).empty();
      }, 20);
      if (up && !exited) m_port = port;
      if (exited) m_pid = -1;
      ::unlink(pidFile.c_str());
    }
  }
}

UpdateServer::~UpdateServer() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
}

std::string UpdateServer::Requests() const { return ReadFile(m_requests); }
std::string UpdateServer::Up() const { return ReadFile(m_up); }
std::string UpdateServer::Queries() const { return ReadFile(m_queries); }

UpdateTree::UpdateTree(bool python, int idleSeconds) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::signal(SIGPIPE, SIG_IGN);
  m_root = m_dir.file("tree/");
  m_www = m_dir.file("www");
  for (const char* d : {"Orvane/bin", "Orvane/conf", "Orvane/log", "TAVAgent/bin", "TAVAgent/conf", "utils/ETC",
                        "utils/RENEWER"}) {
    MakeDirs(m_root + d);
  }
  MakeDirs(m_www + "/renewer");
  // Recording stand-ins: each appends its name and arguments to scripts.log.
  const std::string log = m_root + "scripts.log";
  Write("Orvane/bin/orvanectl", "#!/bin/sh\necho \"orvanectl $*\" >> " + Quote(log) + "\n", true);
  Write("utils/ETC/brontaletavchk.sh",
        "#!/bin/sh\necho \"brontaletavchk.sh $*\" >> " + Quote(log) + "\nf=" + Quote(m_root + "ps.") +
            "\"$1\"\n[ -f \"$f\" ] && cat \"$f\"\nexit 0\n",
        true);
  Write("utils/RENEWER/Renewswap", "#!/bin/sh\necho \"Renewswap $*\" >> " + Quote(log) + "\n", true);
  Write("TAVAgent/conf/TAVAgent.conf", "TAV_AGENT_HOME_PATH=" + m_root + "TAVAgent/\nPROCNAME=TAV_TEST\n");
  m_server = new UpdateServer(m_dir, m_www, python, idleSeconds);
}

UpdateTree::~UpdateTree() { delete m_server; }

void UpdateTree::WriteConf(const std::string& extra) {
  Write("Orvane/conf/MasterAgent.conf",
        "# master agent\nAUTO_UPGRADE_IP=127.0.0.1\nAUTO_UPGRADE_PORT=" + std::to_string(m_server->Port()) +
            "\nMASTER_AGENT_HOME_PATH=" + m_root + "Orvane/\nMASTER_AGENT_KEY=update-test-key-3141\n"
            "MASTER_AGENT_BIN_TYPE=LINUX\nMASTER_AGENT_VERSION=1.0\nPROCNAME=ORV_TEST\nMODULE1_AGENT_ID=4\n"
            "MODULE1_AGENT_HOME_PATH=" + m_root + "TAVAgent/\nMODULE1_AGENT_BIN_TYPE=LINUX\n"
            "MODULE1_AGENT_VERSION=1.0\n" + extra);
}

std::string UpdateTree::Write(const std::string& relative, const std::string& content, bool script) const {
  const std::string path = m_root + relative;
  MakeDirs(path.substr(0, path.rfind('/')));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), script ? 0755 : 0644);
  return path;
}

std::string UpdateTree::Read(const std::string& relative) const { return ReadFile(m_root + relative); }
bool UpdateTree::Exists(const std::string& relative) const { return ::access((m_root + relative).c_str(), F_OK) == 0; }

void UpdateTree::Serve(const std::string& name, const std::string& content) const {
  std::ofstream(m_www + "/renewer/" + name, std::ios::binary | std::ios::trunc) << content;
}

void UpdateTree::ServeAt(const std::string& relative, const std::string& content) const {
  const std::string path = m_www + "/" + relative;
  MakeDirs(path.substr(0, path.rfind('/')));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string UpdateTree::ServeTar(const std::string& package, const std::string& file, const std::string& content) const {
  const std::string src = m_dir.file("pkgsrc");
  MakeDirs(src);
  std::ofstream(src + "/" + file, std::ios::binary | std::ios::trunc) << content;
  const std::string out = m_www + "/renewer/" + package;
  EXPECT_EQ(Sh("tar -cf " + Quote(out) + " -C " + Quote(src) + " " + Quote(file)), 0);
  ::unlink((src + "/" + file).c_str());
  return ReadFile(out);
}

void UpdateTree::PsOutput(const std::string& name, const std::string& lines) const { Write("ps." + name, lines); }

std::string UpdateTree::MakeKey(KeyKind kind, const std::string& tag) {
  m_privateKey = m_dir.file(tag + ".pem");
  const std::string pub = m_dir.file(tag + ".pub");
  std::string gen = "openssl genpkey -algorithm ";
  switch (kind) {
    case KeyKind::kEd25519: gen += "ed25519"; break;
    case KeyKind::kRsa: gen += "RSA -pkeyopt rsa_keygen_bits:2048"; break;
    case KeyKind::kEcdsa: gen += "EC -pkeyopt ec_paramgen_curve:P-256"; break;
  }
  EXPECT_EQ(Sh(gen + " -out " + Quote(m_privateKey) + " 2>/dev/null"), 0);
  EXPECT_EQ(Sh("openssl pkey -in " + Quote(m_privateKey) + " -pubout -out " + Quote(pub)), 0);
  return pub;
}

void UpdateTree::Sign(const std::string& name) const {
  const std::string file = m_www + "/renewer/" + name;
  EXPECT_EQ(Sh("openssl pkeyutl -sign -rawin -inkey " + Quote(m_privateKey) + " -in " + Quote(file) + " -out " +
               Quote(file + ".sig")),
            0);
}

void InstantSleeps::Clock::now(struct timeval* tv) { ::gettimeofday(tv, nullptr); }
void InstantSleeps::Clock::sleepUs(long) {}

InstantSleeps::InstantSleeps() {
  char cwd[4096];
  if (::getcwd(cwd, sizeof(cwd)) != nullptr) m_cwd = cwd;
  fgClockSet(&m_clock);
}

InstantSleeps::~InstantSleeps() {
  fgClockSet(nullptr);
  if (!m_cwd.empty() && ::chdir(m_cwd.c_str()) != 0) ADD_FAILURE() << "can't go back to " << m_cwd;
}
