// The agent control programs tavagentctl and orvanectl are one design: this is their control
// object and their main, driven by a profile that holds every difference between the two.
// Each runs in its agent's bin folder and talks to the running agent only through the
// agent's status file there.
#pragma once

#include <string>

// Commands of CAgentCtl::fStartCtl.
constexpr int D_CTL_START = 1;
constexpr int D_CTL_STOP = 2;
constexpr int D_CTL_KILL = 3;
constexpr int D_CTL_PRINT_ON = 4;
constexpr int D_CTL_PRINT_OFF = 5;
constexpr int D_CTL_LOGMODE = 6;
constexpr int D_CTL_RE = 7;  // orvanectl's "-re": accepted, does nothing

// Longest command text and log mode taken from the command line.
constexpr size_t D_CTL_COMMAND_MAX = 31;
constexpr size_t D_CTL_MODE_MAX = 1023;

// The mode of "-log <MODE>", set by the main before fStartCtl(D_CTL_LOGMODE).
extern char g_strARG2[D_CTL_MODE_MAX + 1];

// Kinds of a start clean-up step.
constexpr int D_STEP_REMOVE = 1;        // remove the entries of m_pstrPath matching m_pstrPattern
constexpr int D_STEP_CLEAR = 2;         // empty the folder m_pstrPath
constexpr int D_STEP_SCRIPT = 3;        // run the script m_pstrPath, its output kept
constexpr int D_STEP_QUIET_SCRIPT = 4;  // run the script m_pstrPath, its output to /dev/null

struct ST_CTL_STEP {
  int m_nKind;
  const char* m_pstrPath;
  const char* m_pstrPattern;
};

// Everything in which the two control programs differ.
struct ST_AGENT_CTL_PROFILE {
  const char* m_pstrCtlFile;          // the program's own file in the bin folder ("./tavagentctl")
  const char* m_pstrStartMsg;         // first log line, with the parent's process id
  const char* m_pstrStatFailedMsg;    // log line when m_pstrCtlFile can't be examined
  const char* m_pstrDefaultName;      // the agent's default program name ("TAVAGENT")
  const char* m_pstrConfPath;         // the agent's configuration file, holding PROCNAME
  const char* m_pstrStatusPrefix;     // the agent's status file is this prefix and its pid
  const ST_CTL_STEP* m_pstCleanUp;    // start clean-up, in order
  int m_nCleanUp;
  const char* const* m_ppstrRestore;  // files restored from "<file>_b" when missing or empty
  int m_nRestore;
  const char* const* m_ppstrKillList;  // scripts run quietly before -stop and -kill
  int m_nKillList;
  const char* m_pstrKillScript;       // run by -kill with the program name as its argument
  int m_nStopTries;                   // tries of the stop exchange
  int m_nStopReports;                 // 1: the stop is logged and ends with a kill of the agent
  int m_nAcceptRe;                    // 1: "-re" is a command
  const char* m_pstrLogFormat;        // the log file, with year, month and day
};

// The control object of one run. Single-threaded: one command per process.
class CAgentCtl {
 public:
  explicit CAgentCtl(const ST_AGENT_CTL_PROFILE& profile);

  const ST_AGENT_CTL_PROFILE& fProfile() const { return *m_pstProfile; }
  const char* fGetName() const { return m_strProcName; }
  // The host root for /proc (empty in production): where the kill looks up program names.
  void fSetHostRoot(const std::string& root) { m_strHostRoot = root; }

  // Sets the agent's program name from the first whole line of the configuration file that
  // holds "PROCNAME=" (the text after the line's first "="), when that is one plain word
  // (letters, digits, "_", "." and "-", not "." or "..", at most 127 characters); otherwise,
  // with a log line when a value was refused, the default name. When the name is not the
  // default, "./<default>" is renamed to it. Returns 1 when the configured name is used, 0
  // for the default.
  int fGetProcName();

  // Carries out one command (D_CTL_*). Returns 1 when it was carried out, 0 when it found
  // nothing to do or gave up (the reason is logged or on standard error), -1 for an unknown
  // command. The process's exit status does not depend on it.
  int fStartCtl(int command);

  // Writes the usage text to standard error.
  void fPrintTitle();

  // Appends "[HH:MM:SS]-" and the formatted message to the log file of the local date.
  // Nothing is written when the file can't be opened.
  void fWrite_Msg(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // SIGKILL to the agent process whose id is the text pid, only when it is a whole decimal
  // number above 1, not this process, and its program name is the agent's (logged when
  // refused); the process first gets up to two seconds to end by itself. Returns 1 when
  // sent, 0 when refused (also when it ended), -1 when kill failed.
  int fKillProc(const char* pid);

 protected:
  char m_strProcName[128];  // the agent's program name

 private:
  int fStart();
  int fStop();
  int fKill();
  // Writes (command, 1, text) to the status file in up to three tries a second apart.
  // 1 written, 0 no status file, -1 every write failed.
  int fWriteCommand(int command, const char* text);
  void fRunKillList();

  const ST_AGENT_CTL_PROFILE* m_pstProfile;
  std::string m_strHostRoot;
};

// The main of both programs: rights check, argument parsing, program name, one command.
// Returns the exit status, always 0.
int fgAgentCtlMain(CAgentCtl* ctl, int argc, char** argv);
