// What a labor that runs a manager's command needs around the child: the script-name and
// account checks, the script file, the command lines (plain and under an account), the start
// of the child as the leader of its own session, the group kill and the reading of the
// output and exit-code files. Shared by the command labors of both agents.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cmdjob {

// Longest output read from the output file, in bytes.
constexpr long kMaxOutput = 1048476;

// 1 when name is a script name a manager may give: "./<base>" or "<base>", base not empty,
// holding no other "/" and not ".." or "."; else 0.
int fgScriptNameOk(const char* name);
// The base of a name that fgScriptNameOk accepted (name without its leading "./").
const char* fgScriptBase(const char* name);

// Writes len bytes of body to path, created or truncated, never through a symbolic link, and
// leaves it with mode 0755. 1; -1 when it cannot be opened or written (errno set, *step
// "open" or "write"), or its mode not set (*step "chmod").
int fgWriteScript(const char* path, const char* body, int len, const char** step);

// 1 when account names an entry of the password database and does not begin with "-"; its
// uid and gid then in *uid and *gid. 0 otherwise.
int fgAccountOk(const char* account, uid_t* uid, gid_t* gid);

// Single-quotes text as one shell word.
std::string fgShellQuote(const std::string& text);

// The program and arguments of a job: the shell runs the command line (the manager's command,
// which is the job) with its output and exit code sent to the two files.
std::vector<std::string> fgPlainArgv(const std::string& command, const std::string& outPath,
                                     const std::string& retPath);
// The same under an account: su runs sessionCommand as the account and stays in the job's
// session (--session-command, so one group kill ends su and all below it). The account, the
// command and both paths reach the shell as arguments of their own, never as shell text.
std::vector<std::string> fgAccountArgv(const std::string& account, const std::string& sessionCommand,
                                       const std::string& outPath, const std::string& retPath);
// The line fgPlainArgv or fgAccountArgv runs, for the log.
std::string fgArgvText(const std::vector<std::string>& argv);

// Forks the child that runs argv (argv[0] an absolute program path): the child leads a new
// session and process group, has no controlling terminal and reads /dev/null, waits
// delayMs milliseconds and execs. The child's pid (its group id as well), or -1 when the fork
// failed (errno set).
pid_t fgStartChild(const std::vector<std::string>& argv, int delayMs);

// True once the child pid has ended (or is no child of ours). It is left a zombie, not
// reaped, so its pid and group id stay ours until the caller reaps it.
bool fgChildEnded(pid_t pid);

// Waits up to ms milliseconds (below 0: none) for watch (a process descriptor of
// fgProcessWatch) or for stopFd (-1: none) to turn readable. 1 the watched process ended, 2
// stopFd is readable, 0 the time passed or a signal came, -1 the wait failed (errno set).
int fgWaitEnd(int watch, int stopFd, long ms);

// SIGKILL to every process of the group that the child pid leads (to the child alone when it
// has not made its session yet). The child must not have been reaped. 1 sent, 0 no process
// left, -1 when pid is below 2 (which would name our own group or every process).
int fgKillGroup(pid_t pid);

// What the output and exit-code files of a job say.
struct Outcome {
  int status = 3;          // 3 ended, 4 failed
  int errCode = 0;         // 2 output unreadable, 3 failed with output
  int returnCode = 0;      // 666 without an exit-code file
  std::string output;      // at most kMaxOutput bytes, one trailing newline removed
  std::string errorText;   // at most 511 characters
};

// Reads the files of a job whose command is command. 1 when the output file was read, -1
// when it could not be opened ("shell script execute failed", status 4, error code 2).
int fgReadOutcome(const char* outPath, const char* retPath, const char* command, Outcome* o);

// Runs program (a path) with arg as its one argument (no argument when arg is null), without
// a shell, and waits for it. Its exit status, or -1 when it could not be run or did not exit.
int fgRunWaited(const char* program, const char* arg);
// Runs the shipped check script "./ProcCheck.sh" with name as its one argument (fgRunWaited):
// its exit status, or -1 when it is missing or not executable (nothing is started then).
int fgRunProcCheck(const char* name);

}  // namespace cmdjob
