// The command-file scheduler daemon after its fork: the status file, the passes that take the
// command files of the home directory and run them one after the other through the home's
// "cmd_exec.sh", the wait between idle passes, and the daemon's log.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The log "<home>jobsched.log": one line "YYYY/MM/DD HH:MM:SS <text>" per message, in local
// time of the clock seam. The first message of the process empties the file; every message
// opens it to append and closes it again. A message that finds more than an hour passed since
// the last backup (the first message counts as one) first makes the log "jobsched.log_b", the
// old backup removed. Write failures are ignored. One thread.
class CJobSchedLog {
 public:
  explicit CJobSchedLog(const std::string& home);
  void fWrite(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The crash path: appends "<date> <text>" to the log of the newest CJobSchedLog, in the
  // local time of the last message (wall clock, not the seam). Async-signal-safe.
  static void fCrashLine(const char* text);

 private:
  std::string m_strPath;
  std::string m_strBackup;
  bool m_bFirst = true;
  time_t m_tLastBackup = 0;
};

// Wakes an idle wait early when a command file is moved in or written, or the status file is
// removed (inotify on the home directory). Events of the daemon's own renames, its log and
// other names are passed over. One thread.
class CHomeWatch {
 public:
  CHomeWatch(const std::string& home, const std::string& statusName);
  ~CHomeWatch();
  CHomeWatch(const CHomeWatch&) = delete;
  CHomeWatch& operator=(const CHomeWatch&) = delete;

  // Forgets what happened so far (a pass is about to read the directory).
  void fDrain();
  // Returns once something that may give work happened, or after us microseconds.
  void fWait(long us);

 private:
  // Reads the events queued; true when one of them matters.
  bool fReadEvents();
  int m_nFd = -1;
  std::string m_strStatusName;
};

// One command file taken by a pass: its modification time, its name and the taken path
// "<home><name>_ing_<pid>".
struct ST_JOB_TAKEN {
  time_t m_tModified;
  std::string m_strName;
  std::string m_strTaken;
};

// Owns the home and status paths, the log, the queue of one pass and the home watch. One
// thread (the daemon's only one).
class CJobSched {
 public:
  static constexpr int kQueueMax = 99;            // files one pass takes at most
  static constexpr long kIdleWaitUs = 3000000;    // wait after a pass that ran nothing
  static constexpr time_t kIdleEndSec = 7200;     // the daemon ends after two idle hours
  static constexpr time_t kLogBackupSec = 3600;   // the log is backed up once an hour

  // program: the path the daemon was started as (for its status line); home: the directory,
  // "/" added when it does not end with one.
  CJobSched(const char* program, const char* home);
  ~CJobSched();

  // Replaces the wait after an idle pass (tests pass one over the clock seam); by default
  // the home watch waits, or the clock seam sleeps where inotify is not available.
  void fSetIdleWait(std::function<void(long us)> wait) { m_fnIdleWait = std::move(wait); }

  // The daemon's life: takes the home's lock "<home>jobsched.lock" for as long as it runs,
  // creates the status file "<home>jobsched.status.<pid>" (exclusively, 0600) holding
  // "[pid]start success:<program> <home>", runs the passes while it can and logs the end. 255
  // when another daemon holds the home's lock or the status file exists already ("<program>
  // daemon already running..." on standard error), otherwise 1 at the end.
  int fRun();

  // One pass: nothing when the status file is gone; otherwise takes up to 99 command files in
  // directory order, queued by modification time (equal times in the order found), removes
  // the files other daemons took, runs the queue, and waits when it ran nothing. Returns the
  // number of commands run, or -1 when the passes end (status file gone, home unreadable,
  // more than two hours since the last command).
  int fPass();

  const std::string& fHome() const { return m_strHome; }
  const std::string& fStatusPath() const { return m_strStatus; }

 private:
  void fTake(const char* name);
  void fExecute(const ST_JOB_TAKEN& job);
  void fIdle();

  std::string m_strProgram;
  std::string m_strHome;
  std::string m_strStatus;
  std::string m_strOwnTaken;  // pattern of this daemon's own taken files
  pid_t m_nPid;
  int m_nLockFd = -1;  // the home's lock, held while the daemon runs
  time_t m_tLastExec = 0;
  CJobSchedLog m_clLog;
  std::vector<ST_JOB_TAKEN> m_vQueue;
  std::function<void(long)> m_fnIdleWait;
  std::unique_ptr<CHomeWatch> m_pclWatch;
};

// The daemon after the fork: fRun of a CJobSched on the home, with the given idle wait when
// one is given. Returns the daemon's exit status.
int fgJobSchedRun(const char* program, const char* home, std::function<void(long us)> idleWait = {});
