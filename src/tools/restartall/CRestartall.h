// Restartall: restarts the whole agent set of an install. The monitoring agent runs it from its
// bin folder with its home when the master agent has stopped answering; it stops the master
// agent with orvanectl, kills whatever agent process is left and starts the master agent again.
#pragma once

#include <sys/types.h>

#include <string>

#include "tools/shared/AgentSetStop.h"

// One restart. Owns (through its base) the master agent's configuration and the process-name
// list. Single-threaded; the pass ends the process.
class CRestartall : public CAgentSetStop {
 public:
  CRestartall();

  // Forks: the parent returns 0 at once, the child carries out fRunRestart and returns 1. -1
  // when no process could be made.
  int fStartRestart(const char* home);
  // The pass in this process, home being the monitoring agent's home with its final "/": the
  // log in home's bin folder, the master agent's configuration and process names, the stop,
  // 10 seconds, the kill of every listed name, 2 seconds, the start. The stop and the start
  // run whatever became of the other. 1 when the pass reached its end, 0 when it ended early
  // (logged).
  int fRunRestart(const char* home);

  // The property manager over home + "../Orvane/conf/MasterAgent.conf". 1, or -1 (logged).
  int fMakeConf(const char* home);
  // Runs "./orvanectl <option>" in home + "../Orvane/bin" as a child that changes into that
  // folder itself, no shell in between; this process keeps its own folder. Returns the wait
  // status, or -1 when the child could not be started.
  int fRunCtl(const char* home, const char* option);

  // Kills every process named ORVANE, TAVAGENT, TRENAGENT or WEVAGENT (exact program names,
  // in that order) and removes file, a process list a former run may have left. Closes the
  // descriptors 3 to 1023 first when m_nCloseInherited is 1. 1, or -1 when the process table
  // can't be read.
  int fKillProcess(const char* file);
  // The number of processes named ORVANE; -1 when the process table can't be read. Removes
  // file as fKillProcess does.
  int fCheckProc(const char* file);

  // Sends SIGKILL to pid: 1 sent, -1 not (errno set). Tests record instead.
  virtual int fKill(pid_t pid);

  // The host root the process table is read under (empty in production).
  void fSetHostRoot(const std::string& root) { m_strHostRoot = root; }

  int m_nCloseInherited;  // 1: fKillProcess closes every inherited descriptor above 2

 private:
  std::string m_strHostRoot;
};

// The program: Restartall <home>. Another argument count prints "usage error". Returns the
// exit status, 0.
int fgRestartallMain(int argc, char** argv);
