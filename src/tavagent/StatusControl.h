// The module agent's status file: the record it writes at start and stop, and the look the
// main loop takes at it to obey the control program (stop, echo on a terminal or off, log
// masks).
#pragma once

#include <ctime>
#include <string>

// Modification time of the status file when the main loop last read it (0 before).
extern time_t g_tmtime;

// Owned by the main loop and touched by its thread only.
class CStatusControl {
 public:
  // Sets the status file and the process id written into the records.
  void fSetStatusPath(const std::string& l_strPath, int l_nPid);
  const std::string& fGetStatusPath() const { return m_strPath; }
  // Writes (process id, 1, empty): 1, or -1 after logging "BFileWrite init failed".
  int fWriteIdle();
  // One look at the file: 1 when the agent runs on after reading a changed record (and obeying
  // its command), 2 when it runs on with the file unchanged since the last read, 0 when it must
  // stop (file missing or unreadable, or a record whose state is not 1).
  int fStatusLook();

  int m_nLastCommand = 0;
  int m_nLastState = 1;  // 1 before the first read
  char m_strLastText[256] = "";

 private:
  // Echo on a terminal, echo off, or no change for the empty text; then (pid, 1, empty).
  void fEchoCommand();

  std::string m_strPath;
  int m_nPid = 0;
};

// 1 when path names a terminal device the echo may go to: under "/dev/pts/" or "/dev/tty",
// without any ".." component.
int fgIsTerminalPath(const char* l_pstrPath);
