// A temporary run-time tree for the control programs' tests: the agents' folders, the control
// programs linked into their bin folders with the stand-in agent as the agent's program file,
// runs of a control program with its standard error captured (in a file or on a terminal),
// and the stand-in agent's records of what it was started with and what it saw.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/Clock.h"
#include "support/Processes.h"
#include "support/TempDir.h"

// One finished run of a control program.
struct CtlRun {
  int status = -1;  // exit status, -1 when it did not end in time (then killed)
  std::string err;  // what it wrote to standard error (and output)
  std::string errFile;  // where standard error went (empty for a terminal); daemons it
                        // started may still write there
};

// How a run's standard error is given.
enum class ErrTo { kFile, kTerminal };

class CtlTree {
 public:
  // Makes <tmp>/tree with TAVAgent, Orvane and utils folders; agents that the programs under
  // test start come back to this process (child subreaper) so the tree can end them.
  CtlTree();
  // Kills every stand-in agent that was started in the tree and reaps what came back.
  ~CtlTree();
  CtlTree(const CtlTree&) = delete;
  CtlTree& operator=(const CtlTree&) = delete;

  const std::string& Root() const { return m_root; }
  // <root>/<agent>/bin, for agent "TAVAgent" or "Orvane".
  std::string Bin(const std::string& agent) const { return m_root + "/" + agent + "/bin"; }
  // Writes <root>/<relative> with mode (parent folders made).
  std::string Write(const std::string& relative, const std::string& content, mode_t mode = 0644) const;
  // Writes an executable shell script that appends "$0 <count of args>:<args>" to
  // <root>/scripts.log (a recording stand-in), with extra lines before that.
  void WriteRecorder(const std::string& relative, const std::string& extra = "") const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

  // Links the control program of agent ("TAVAgent": tavagentctl, "Orvane": orvanectl) into
  // the bin folder and the stand-in agent as the agent's default program file there.
  void InstallCtl(const std::string& agent);
  // Writes the stand-in agent's testagent.conf into the bin folder.
  void AgentConf(const std::string& agent, const std::string& mode, const std::string& prefix, long pid = 0) const;

  // Runs ./<program> args in dir (absolute) with standard error to err, waiting up to seconds.
  CtlRun RunIn(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
               ErrTo err = ErrTo::kFile, int seconds = 60) const;
  // Runs the control program of agent in its bin folder.
  CtlRun Run(const std::string& agent, const std::vector<std::string>& args, ErrTo err = ErrTo::kFile,
             int seconds = 60) const;

  // The control program's log lines (every *_ctl.log of <agent>/log).
  std::string CtlLog(const std::string& agent) const;
  // The stand-in agent's start lines in a folder ("pid|sid|fds|argv0|argv1...").
  std::vector<std::string> Starts(const std::string& dir) const;
  // The pid of the n-th start in a folder (0 when there is none), waiting up to 10 s for it.
  pid_t StartedPid(const std::string& dir, size_t n = 0) const;
  // The echo and log-mode records the stand-in agent saw in a folder.
  std::string Seen(const std::string& dir) const;
  // What the recording stand-in scripts wrote.
  std::string Scripts() const { return Read("scripts.log"); }

 private:
  TempDir m_dir;
  std::string m_root;
};

// Control code run in this process the way its program runs: in a folder, with standard
// error going to a file, on a process clock whose sleeps take a fiftieth of what is asked (a
// one-second wait of a stop takes 20 ms; the stand-in agent looks at its file every 5 ms).
// Everything is put back when the object goes.
class InProcessRun {
 public:
  InProcessRun(const std::string& dir, const std::string& errFile);
  ~InProcessRun();
  InProcessRun(const InProcessRun&) = delete;
  InProcessRun& operator=(const InProcessRun&) = delete;

 private:
  class FastClock : public CClockSource {
   public:
    void now(struct timeval* tv) override;
    void sleepUs(long us) override;
  };
  FastClock m_clock;
  std::string m_cwd;
  int m_savedErr = -1;
};

// The fields of a "|"-separated line.
std::vector<std::string> SplitBar(const std::string& line);
// True while the process runs (a zombie counts as ended).
inline bool Alive(pid_t pid) { return ProcessRunning(pid); }
// Pid 0 when none.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir);
