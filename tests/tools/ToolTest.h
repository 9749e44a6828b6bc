// Helpers of the companion-program tests: starting a program in a working directory with its
// standard error in a file, waiting for a process with a deadline, the files of a folder and a
// free TCP port, and the test's own shell lines.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Poll.h"
#include "support/FreePort.h"
#include "support/TempDir.h"

namespace tooltest {

// Runs a shell command line of the test (never one built from a program's output); its exit
// status, -1 when it did not exit.
inline int Sh(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A TCP port of 127.0.0.1 held for this test (see FreeLoopbackPort).
inline int FreeTcpPort() { return FreeLoopbackPort(SOCK_STREAM); }

// Starts args[0] with the arguments in cwd, standard error to errFile (when given), extra
// environment entries set ("NAME=value"). Returns the child's pid.
inline pid_t Start(const std::vector<std::string>& args, const std::string& cwd, const std::string& errFile = "",
                   const std::vector<std::string>& env = {}) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  if (!errFile.empty()) {
    const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::dup2(fd, 2);
  }
  for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// Waits up to seconds for the child to end; true with its wait status in *status.
inline bool WaitExit(pid_t pid, int seconds, int* status) {
  return WaitUntil([&] { return ::waitpid(pid, status, WNOHANG) == pid; }, seconds);
}

// The exit status of a wait status, 128 + the signal when a signal ended the process.
inline int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Runs the program to its end (at most seconds): its exit code (ExitCode), -1 when it did not
// end; its standard error in *err.
inline int Run(const std::vector<std::string>& args, const std::string& cwd, const TempDir& tmp,
               std::string* err = nullptr, int seconds = 30) {
  const std::string errFile = tmp.file("run.err");
  const pid_t pid = Start(args, cwd, errFile);
  int status = 0;
  if (!WaitExit(pid, seconds, &status)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  if (err != nullptr) *err = ReadFile(errFile);
  return ExitCode(status);
}

// The names in a folder, "." and ".." left out, sorted.
inline std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Writes an executable script.
inline std::string Script(const TempDir& tmp, const std::string& relative, const std::string& text) {
  const std::string path = tmp.write(relative, text);
  ::chmod(path.c_str(), 0755);
  return path;
}

// The word after " key " in text, up to a blank, line end or backslash ("" when none).
inline std::string WordAfter(const std::string& text, const std::string& key) {
  const size_t at = text.find(" " + key + " ");
  if (at == std::string::npos) return "";
  const size_t start = at + key.size() + 2;
  return text.substr(start, text.find_first_of(" \n\\", start) - start);
}

// What was written to a stream since it was opened (a tmpfile of the test).
inline std::string Drain(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
  return text;
}

// The lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

}  // namespace tooltest
