// The timed command runner: runs one shell command under a time limit as the leader of its
// own process group, and tells its starter through "../aproc/shell/runto_p_<key>" which group
// to stop ("<pid>end", no newline). At the limit the file goes, the job's check script runs
// for the master agent's wrapper scripts, and the whole group is killed, the runner included.
#pragma once

#include <string>

// The refusal of a job key: null when the key names files well, else the reason. A key must
// not be empty, longer than 243 characters (so "log_runto_p_<key>" stays a file name of at
// most 255) or hold "/".
const char* fgTimedRunKeyFault(const char* key);

// The time limit text read as a decimal number the way atoi does (leading blanks and a sign,
// digits up to the first other character, 0 without any), kept within the range of int.
int fgTimedRunLimit(const char* text);

// The command text: every word followed by one blank.
std::string fgTimedRunCommand(int count, char* const* words);

// The wrapper rule: the command's part after its first "/", cut at its first ".sh", when it
// holds both "zv_cmd_" and "all" (the master's "./zv_cmd_<job>_<usec>_all.sh" gives
// "zv_cmd_<job>_<usec>_all"). true with *stem set, false when the rule does not hold.
bool fgTimedRunWrapperStem(const std::string& command, std::string* stem);

// One run of the runner in the working directory (the starter's bin). Owns the self-pipe
// that the SIGCHLD handler writes to. One thread.
class CTimedRun {
 public:
  CTimedRun(const char* key, int limitSeconds, std::string command);
  ~CTimedRun();
  CTimedRun(const CTimedRun&) = delete;
  CTimedRun& operator=(const CTimedRun&) = delete;

  // Leads a new process group, writes the process-id file (a failure is reported on standard
  // error and the command runs all the same), waits a second, then runs the command with
  // /bin/sh -c: again up to four times in all while it ends with exit code 126, a second
  // apart, the third and fourth results logged. Returns 0 when the command ended in time;
  // at the limit it does not return (the group, the runner in it, is killed).
  int fRun();

 private:
  // Runs the command once and waits for it until the limit: true with *status (the wait
  // status, -1 with the error in *err when /bin/sh could not be started or waited for) when
  // it ended, false at the limit.
  bool fRunOnce(int* status, int* err);
  // Sleeps the seconds, or until the limit: false when the limit came first.
  bool fPause(long us);
  // The limit is reached: process-id file removed, check script, group killed.
  [[noreturn]] void fLimitReached(int child);
  void fLogLine(const char* tag, int status, int err);

  std::string m_strKey;
  std::string m_strPidFile;
  std::string m_strLogFile;
  std::string m_strCommand;
  int m_nLimit;
  long long m_llDeadlineNs = 0;  // CLOCK_MONOTONIC, set when the command starts
};

// The SIGCHLD side of the runner's wait: installs the handler that writes one byte to the
// self-pipe (created here, close-on-exec). Called once before the first command starts.
// 1, or -1 when the pipe can't be made (the wait then polls in short steps).
int fgTimedRunChildSignal();
