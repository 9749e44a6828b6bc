// CGathrix: the driver of the inventory collector gathrix: configuration, logger, the
// interface filter settings, and the dispatch of one gather to the inventory classes.
#pragma once

#include <memory>

#include "common/CConfManager.h"

namespace gathrix {

// The log module name of an inventory kind: "cpu", "disk", "interface", "hba"; "" for any
// other option.
const char* fgKindName(int option);

// Owns the configuration manager; used by the program's one thread.
class CGathrix {
 public:
  // Loads the configuration file (no section): keeps the manager and returns 1 when it was
  // read, else holds none and returns 0.
  int fSetConfManager(const char* path);
  CConfManager* fGetConfManager() const { return m_pclConfManager.get(); }
  // Sets up the process logger g_pclVellLog from the configuration (LOG_PATH after
  // TAV_AGENT_HOME_PATH, LOG_VALIDDAY, LOG_SIZE, LOG_SIZETYPE, LOG_COMPRESS, LOG_MODE) and
  // fills the interface filter settings (NETWORK_EXT_GATHER, INCLUDE_NETWORK_NAME). 0 done,
  // 1 when there is no configuration or either path key is missing.
  int fMakeVellLog(CConfManager* conf, const char* module);
  // Runs the gather of the option and gather type, then publishes its file(s). Runs of one
  // kind are serialised by an exclusive lock on "../aproc/shell/.gathrix_<kind>.lock", held
  // from before the script until after the rename. 1 ran, 0 nothing to run, -1 the lock could
  // not be had (logged; nothing gathered, the old files stay).
  int fStartInvGather(int option, int gatherType);

 private:
  std::unique_ptr<CConfManager> m_pclConfManager;
};

// The log days of a LOG_VALIDDAY value: 1 to 1000 as they are, above 1000 gives 5, else 3.
int fgLogValidDays(long value);
// Fills the include names from an INCLUDE_NETWORK_NAME value (null: none). Names split at ","
// (a run counts as one, a "," at either end gives one empty name), each cut at 31 bytes, at
// most 100. Returns the number of names that did not fit (0 when all were stored).
int fgSetIncludeNames(const char* value);

// Installs the signal handler: SIGSEGV and SIGBUS log "Catched SIG... signal" and end the
// program with status 1; the others that it catches are recorded and logged by
// fgSignalLogPending.
void fgSignal_Setup();
void fgSignal_Catch(int signo);
// Logs the signals caught since the last call. Returns how many.
int fgSignalLogPending();

}  // namespace gathrix
