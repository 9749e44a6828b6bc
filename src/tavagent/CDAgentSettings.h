// CDAgentSettings: the monitoring agent's configuration at start. It registers the three files
// the agent reads ("TAVAgent.conf" under ../conf, "MasterAgent.conf" and "ManagerInfo.conf"
// under ../../Orvane/conf, all relative to the bin directory the agent runs in), loads the keys
// of TAVAgent.conf into the process-wide values and into its own fields, derives the working
// paths from TAV_AGENT_HOME_PATH, creates the logger, and reads the list-valued keys.
//
// The agent's top unit CDUnitManagerUnit takes these fields and operations over (it derives
// from this class), so their names are the unit's.
#pragma once

#include <string>

class CPropManager;
class CConfManager;

// Owns: the registry (and through it the configuration objects). The logger it creates goes to
// g_pclVellLog and is owned by the process from then on. Used by the main thread at start.
class CDAgentSettings {
 public:
  CDAgentSettings();
  virtual ~CDAgentSettings();
  CDAgentSettings(const CDAgentSettings&) = delete;
  CDAgentSettings& operator=(const CDAgentSettings&) = delete;

  // Builds the registry of the three files from the working directory and runs the loader
  // and fSaveOrvaneName. The registry (kept in m_pclPropManager), or null when the working
  // directory can't be read or a file can't be loaded or registered (nothing is kept then).
  CPropManager* fDMakeConfManager();
  CPropManager* fGetPropManager() { return m_pclPropManager; }

  // The loader. 1 when it ran through; 0 when "TAVAgent.conf" is not registered or has no
  // TAV_AGENT_HOME_PATH (nothing is read then and no logger is made).
  int fMakeVellLog();
  // Reads PROCNAME of "MasterAgent.conf" (reloaded when changed) into m_strOrvaneName,
  // "ORVANE" without it. Non-zero when the key exists.
  int fSaveOrvaneName();
  // What the main loop reads when it starts: the TCP unit's drop check of aged requests
  // (DROP_CHECK_TIME, default 10 seconds; DROP_EXECUTE_CHECK, default 0) and the list keys
  // (file-system lists and the manager keys exempt from the connection check) into their
  // tables, each cleared first. 1, or 0 without "TAVAgent.conf".
  int fReadListKeys();

 protected:
  CPropManager* m_pclPropManager = nullptr;
  std::string m_pstrStatus;             // "<H>bin/tavagent_status_<pid>"
  std::string m_pstrInvGatherTime;      // INV_GATHER_TIME
  std::string m_pstrMasterStart;        // H
  std::string m_pstrRestart;            // "<H>bin/restartall"
  std::string m_pstrTAVAgentTouchPath;  // "<H>aproc/shell/4_alive"
  std::string m_pstrOrvaneTouchPath;    // "<H>../Orvane/aproc/shell/masalive"
  std::string m_pstrReAgStartPath;      // "<H>aproc/shell/reagstart"
  std::string m_pstrRstPath;            // "<H>aproc/shell"
  int m_nCheckInterval = -1;            // CHECK_INTERVAL
  int m_nCheckUDPBind = 1;              // UDP_BIND_CHECK
  char m_strOrvaneName[32];             // the master agent's process name

  // Values the loader reads for its own steps (the logger's settings, the scheduler's kind).
  std::string m_strLogPath;
  std::string m_strLogMode;
  bool m_bLogMode = false;
  int m_nLogValidDay = 7;
  int m_nLogSize = 100;
  int m_nLogSizeType = 1;
  int m_nLogThread = 1;
  int m_nLogCompress = 1;
  int m_nLogWriteThread = 0;
  int m_nCmdScheduleMode = 0;
  int m_nCmdScheduleType = 0;

 private:
  CConfManager* fConf(const char* name);
  void fRemoveStatusFiles(const std::string& home);
  void fMakeLogger(const std::string& home);
  void fVMWareCheck();
};
