// The main of the agent control programs: the set-user-id step, argument parsing and the one
// command of the run.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/StdDescriptors.h"
#include "tools/shared/AgentCtl.h"

namespace {

// The environment of a run that became root: a caller's PATH, IFS, BASH_ENV, ENV or LD_
// variables must not choose what runs under root.
const char kFixedPath[] = "/usr/sbin:/usr/bin:/sbin:/bin";

// 1 when the file at path is, by itself and not through a link, the program this process runs.
int fIsOwnProgram(const char* path) {
  struct stat file;
  struct stat self;
  if (::lstat(path, &file) != 0 || !S_ISREG(file.st_mode)) return 0;
  if (::stat("/proc/self/exe", &self) != 0) return 0;
  return file.st_dev == self.st_dev && file.st_ino == self.st_ino ? 1 : 0;
}

// The set-user-id step. A caller who is not root runs a root-owned set-user-id copy of the
// program that lies in the current folder (the agent's bin folder): the real user becomes
// root and the environment the fixed one. Any other run that borrowed rights from a
// set-user-id bit gives them back, since the current folder then is the caller's choice.
// own is the stat of the program's file in the current folder (null when it failed).
// Returns 1 when the real user became root.
int fTakeRights(const char* ctlFile, const struct stat* own) {
  const uid_t real = ::getuid();
  if (real == 0) return 0;
  const bool eligible = own != nullptr && own->st_uid == 0 && (own->st_mode & S_ISUID) != 0 &&
                        ::geteuid() == 0 && fIsOwnProgram(ctlFile) == 1;
  if (eligible && ::setuid(0) == 0) {
    ::clearenv();
    ::setenv("PATH", kFixedPath, 1);
    return 1;
  }
  if (::geteuid() != real && ::setresuid(real, real, real) != 0) std::_Exit(1);
  return 0;
}

// The command of the arguments (D_CTL_*), 0 for a form that is not one.
int fParse(const ST_AGENT_CTL_PROFILE& p, int argc, char** argv) {
  if (argc == 2) {
    const char* a = argv[1];
    if (std::strlen(a) > D_CTL_COMMAND_MAX) return 0;
    if (std::strcmp(a, "-start") == 0) return D_CTL_START;
    if (std::strcmp(a, "-stop") == 0) return D_CTL_STOP;
    if (std::strcmp(a, "-kill") == 0) return D_CTL_KILL;
    if (std::strcmp(a, "-log") == 0) {
      g_strARG2[0] = '\0';
      return D_CTL_LOGMODE;
    }
    if (p.m_nAcceptRe == 1 && std::strcmp(a, "-re") == 0) return D_CTL_RE;
    return 0;
  }
  if (std::strcmp(argv[1], "-log") == 0) {
    if (std::strlen(argv[2]) > D_CTL_MODE_MAX) return 0;
    std::snprintf(g_strARG2, sizeof(g_strARG2), "%s", argv[2]);
    return D_CTL_LOGMODE;
  }
  const std::string joined = std::string(argv[1]) + " " + argv[2];
  if (joined.size() > D_CTL_COMMAND_MAX) return 0;
  if (joined == "-r on") return D_CTL_PRINT_ON;
  if (joined == "-r off") return D_CTL_PRINT_OFF;
  return 0;
}

}  // namespace

int fgAgentCtlMain(CAgentCtl* ctl, int argc, char** argv) {
  fgKeepStdDescriptors();
  const ST_AGENT_CTL_PROFILE& p = ctl->fProfile();
  const uid_t real = ::getuid();
  struct stat own;
  const bool statOk = ::stat(p.m_pstrCtlFile, &own) == 0;
  // Rights are settled before anything is written, the control log included.
  const int switched = fTakeRights(p.m_pstrCtlFile, statOk ? &own : nullptr);

  ctl->fWrite_Msg(p.m_pstrStartMsg, static_cast<int>(::getppid()));
  if (!statOk) {
    ctl->fWrite_Msg("%s", p.m_pstrStatFailedMsg);
    return 0;
  }
  ctl->fWrite_Msg("getuid[%d], fileid[%d], mode[%d]\n", static_cast<int>(real), static_cast<int>(own.st_uid),
                  static_cast<int>(own.st_mode & S_ISUID));
  if (switched == 1) ctl->fWrite_Msg("setuid 0 set\n");

  if (argc != 2 && argc != 3) {
    ctl->fPrintTitle();
    ctl->fWrite_Msg("print usage-, normal exit\n");
    return 0;
  }
  const int command = fParse(p, argc, argv);
  if (command == 0) {
    ctl->fPrintTitle();
    return 0;
  }
  ctl->fGetProcName();
  ctl->fWrite_Msg("fStartCtl [%d]\n", command);
  ctl->fStartCtl(command);
  return 0;
}
