// The control object of pagelogctl, which starts, stops and kills the web logger "./pagelog",
// a program outside the suite that keeps a status file "pagelog_status*" in the current
// folder. Every message goes to standard error; there is no log file.
#pragma once

#include <string>
#include <vector>

// Most arguments passed on to pagelog.
constexpr size_t D_PAGELOG_MAX_ARGS = 3;

// The control object of one run. Single-threaded: one command per process.
class CPageLogCtl {
 public:
  // The host root for /proc (empty in production): where -kill looks for "pagelog".
  void fSetHostRoot(const std::string& root) { m_strHostRoot = root; }

  // Removes the status files of an earlier run and starts "./pagelog" detached with the one
  // to three arguments (none or more than three: the daemon runs nothing). Returns 1 when
  // the daemon's process exists, 0 when it could not be made.
  int fStart(const std::vector<std::string>& args);

  // Asks pagelog to stop through its status file in up to 15 tries a second or two apart;
  // nothing is killed. Returns 1 when it answered or removed the file, 0 otherwise.
  int fStop();

  // SIGKILL to every process whose program name is exactly "pagelog" (never this one).
  // Returns the number killed, -1 when /proc can't be read.
  int fKill();

  // Writes the usage text to standard error.
  void fPrintTitle();

 private:
  std::string m_strHostRoot;
};
