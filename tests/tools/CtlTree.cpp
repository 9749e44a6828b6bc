// The temporary run-time tree of the control programs' tests.
#include "CtlTree.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/Poll.h"

namespace {

void ExecIn(const std::string& dir, const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (::chdir(dir.c_str()) != 0) ::_exit(126);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

void DrainInto(int fd, std::string* out) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

std::vector<std::string> SplitBar(const std::string& line) {
  std::vector<std::string> out;
  std::string piece;
  std::istringstream in(line);
  while (std::getline(in, piece, '|')) out.push_back(piece);
  return out;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) ExecIn(dir, argv[0], argv);
  return pid > 0 ? pid : 0;
}

CtlTree::CtlTree() {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  m_root = m_dir.file("tree");
  ::mkdir(m_root.c_str(), 0755);
  for (const char* d : {"TAVAgent/bin/shell", "TAVAgent/conf", "TAVAgent/log", "TAVAgent/aproc/shell",
                        "Orvane/bin/shell", "Orvane/conf", "Orvane/log", "Orvane/aproc/shell/socket", "utils/ETC"}) {
    std::string path = m_root;
    std::istringstream parts(d);
    for (std::string part; std::getline(parts, part, '/');) {
      path += "/" + part;
      ::mkdir(path.c_str(), 0755);
    }
  }
}

CtlTree::~CtlTree() {
  for (const char* dir : {"TAVAgent/bin", "Orvane/bin", "utils/ETC"}) {
    for (const std::string& line : Starts(m_root + "/" + dir)) {
      const pid_t pid = static_cast<pid_t>(std::atol(line.c_str()));
      if (!Alive(pid)) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

std::string CtlTree::Write(const std::string& relative, const std::string& content, mode_t mode) const {
  const std::string path = m_dir.write("tree/" + relative, content);
  ::chmod(path.c_str(), mode);
  return path;
}

void CtlTree::WriteRecorder(const std::string& relative, const std::string& extra) const {
  Write(relative, "#!/bin/sh\n" + extra + "echo \"$0 $#:$*\" >> '" + m_root + "/scripts.log'\n", 0755);
}

std::string CtlTree::Read(const std::string& relative) const { return ReadFile(m_root + "/" + relative); }

bool CtlTree::Exists(const std::string& relative) const {
  struct stat st;
  return ::lstat((m_root + "/" + relative).c_str(), &st) == 0;
}

void CtlTree::InstallCtl(const std::string& agent) {
  const bool tav = agent == "TAVAgent";
  const std::string bin = Bin(agent);
  ASSERT_EQ(::symlink(tav ? ORV_TAVAGENTCTL : ORV_ORVANECTL, (bin + (tav ? "/tavagentctl" : "/orvanectl")).c_str()), 0);
  ASSERT_EQ(::symlink(ORV_TEST_AGENT, (bin + (tav ? "/TAVAGENT" : "/ORVANE")).c_str()), 0);
}

void CtlTree::AgentConf(const std::string& agent, const std::string& mode, const std::string& prefix,
                        long pid) const {
  std::string conf = "mode=" + mode + "\nprefix=" + prefix + "\n";
  if (pid != 0) conf += "pid=" + std::to_string(pid) + "\n";
  Write(agent + "/bin/testagent.conf", conf);
}

CtlRun CtlTree::RunIn(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                      ErrTo err, int seconds) const {
  CtlRun run;
  int errFd = -1;
  int master = -1;
  const std::string errFile = m_dir.file("run.err");
  if (err == ErrTo::kTerminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      ADD_FAILURE() << "no pseudo terminal";
      return run;
    }
    errFd = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  } else {
    errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(errFd, 1);
    ::dup2(errFd, 2);
    ExecIn(dir, program, argv);
  }
  ::close(errFd);
  int status = 0;
  if (WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds)) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (master >= 0) {
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    DrainInto(master, &run.err);
    ::close(master);
  } else {
    run.err = ReadFile(errFile);
    run.errFile = errFile;
  }
  return run;
}

CtlRun CtlTree::Run(const std::string& agent, const std::vector<std::string>& args, ErrTo err, int seconds) const {
  return RunIn(Bin(agent), agent == "TAVAgent" ? "./tavagentctl" : "./orvanectl", args, err, seconds);
}

std::string CtlTree::CtlLog(const std::string& agent) const {
  std::string all;
  const std::string dir = m_root + "/" + agent + "/log";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 8 && name.compare(name.size() - 8, 8, "_ctl.log") == 0) all += ReadFile(dir + "/" + name);
    }
    ::closedir(d);
  }
  return all;
}

std::vector<std::string> CtlTree::Starts(const std::string& dir) const {
  std::vector<std::string> lines;
  std::ifstream in(dir + "/testagent.argv");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

pid_t CtlTree::StartedPid(const std::string& dir, size_t n) const {
  pid_t pid = 0;
  WaitUntil([&] {
    const std::vector<std::string> lines = Starts(dir);
    if (lines.size() > n) pid = static_cast<pid_t>(std::atol(lines[n].c_str()));
    return pid != 0;
  }, 10);
  return pid;
}

std::string CtlTree::Seen(const std::string& dir) const { return ReadFile(dir + "/testagent.seen"); }

InProcessRun::InProcessRun(const std::string& dir, const std::string& errFile) {
  char cwd[4096];
  if (::getcwd(cwd, sizeof(cwd)) != nullptr) m_cwd = cwd;
  EXPECT_EQ(::chdir(dir.c_str()), 0) << dir;
  std::fflush(stderr);
  m_savedErr = ::dup(2);
  const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(fd, 2);
  ::close(fd);
  fgClockSet(&m_clock);
}

InProcessRun::~InProcessRun() {
  fgClockSet(nullptr);
  std::fflush(stderr);
  ::dup2(m_savedErr, 2);
  ::close(m_savedErr);
  EXPECT_EQ(::chdir(m_cwd.c_str()), 0);
}

void InProcessRun::FastClock::now(struct timeval* tv) { ::gettimeofday(tv, nullptr); }

void InProcessRun::FastClock::sleepUs(long us) { ::usleep(static_cast<useconds_t>(us > 50 ? us / 50 : 1)); }
