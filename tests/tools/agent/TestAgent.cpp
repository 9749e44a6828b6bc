// A small stand-in agent for the control programs' tests, started by them from a test bin
// folder. It keeps a status file like the agents do and answers the records written into it
// the way ./testagent.conf says:
//   prefix=<status file prefix>  (default "tavagent_status_"; the file is the prefix and pid)
//   mode=answer       a stop record is answered (pid, 1, text), the file removed, the run ends
//   mode=answer-stay  a stop record is answered, the process stays until killed
//   mode=remove       a stop record makes it remove the file, the process stays until killed
//   mode=ignore       a stop record is left unanswered
//   pid=<n>           name the status file with n instead of the own pid
// Echo and log-mode records (-1/-2, 1, text) are appended as "command|text" lines to
// ./testagent.seen and answered with (pid, 1, ""). Each start appends to ./testagent.argv one
// line: the pid, the session id, the open descriptors and the arguments, "|" between them.
// It ends by itself after 60 seconds, so a failed test leaves nothing running for long.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "common/StatusFile.h"

namespace {

void Append(const char* file, const std::string& line) {
  std::ofstream out(file, std::ios::app);
  out << line << "\n";
}

std::string OpenFds() {
  std::string fds;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
      fds += (fds.empty() ? "" : ",") + std::string(e->d_name);
    }
    ::closedir(d);
  }
  return fds;
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix = "tavagent_status_";
  std::string mode = "answer";
  long pid = ::getpid();
  std::ifstream conf("testagent.conf");
  for (std::string line; std::getline(conf, line);) {
    if (line.rfind("prefix=", 0) == 0) prefix = line.substr(7);
    if (line.rfind("mode=", 0) == 0) mode = line.substr(5);
    if (line.rfind("pid=", 0) == 0) pid = std::stol(line.substr(4));
  }
  std::string started = std::to_string(::getpid()) + "|" + std::to_string(::getsid(0)) + "|" + OpenFds();
  for (int i = 0; i < argc; ++i) started += "|" + std::string(argv[i]);
  Append("testagent.argv", started);

  const std::string status = "./" + prefix + std::to_string(pid);
  BFileWrite(status.c_str(), static_cast<int>(pid), 1, "");
  bool done = false;  // the stop was carried out; the process only waits to be killed
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done) continue;
    int first = 0;
    int second = 0;
    char text[D_STATUS_TTY_SIZE + 1] = "";
    if (::access(status.c_str(), F_OK) != 0) return 0;
    if (BFileRead(status.c_str(), &first, &second, text) != 1) continue;
    text[D_STATUS_TTY_SIZE] = '\0';
    if (second != 1) {
      if (mode == "ignore") continue;
      if (mode != "remove") BFileWrite(status.c_str(), static_cast<int>(pid), 1, text);
      if (mode != "answer-stay") ::unlink(status.c_str());
      if (mode == "answer") return 0;
      done = true;
    } else if (first == -1 || first == -2) {
      Append("testagent.seen", std::to_string(first) + "|" + text);
      BFileWrite(status.c_str(), static_cast<int>(pid), 1, "");
    }
  }
  return 0;
}
