// The module agent's watch over its master agent: the alive-file check and the process-list
// check, each of which restarts the whole agent set through the restart tool, with restarts
// in quick succession limited by marker files.
#pragma once

#include <ctime>
#include <string>

// Held by the agent's unit manager; every field is touched only by the main loop's thread.
// Paths are set once by fSetWatchdogHome; the defaults switch both checks off.
class CMasterWatchdog {
 public:
  CMasterWatchdog();
  virtual ~CMasterWatchdog() = default;

  // Sets the paths below the agent home (ends with "/"), the master agent's process name and
  // the alive-file interval (CHECK_INTERVAL; 0 or less switches that check off).
  void fSetWatchdogHome(const char* l_pstrHome, const char* l_pstrOrvaneName, int l_nCheckInterval);

  // The alive-file check: counts checks that find the master agent's alive file more than 60
  // seconds old and restarts at m_nCheckInterval. Always 1; lines go to the log (error level).
  int fProcessCheck();
  // The process-list check: counts checks whose "./shell/Orvane_ps_check.sh" (run from the
  // working directory, the agent's bin) reports no master-agent process, and restarts at
  // g_nCheckPSInterval. Always 1.
  int fPSProcessCheck();

  int m_nCheckInterval;
  int m_nCheckCount;
  int m_nCheckFirstFlag;
  int m_nCheckPSCount;
  int m_nCheckPSFirstFlag;
  time_t m_nRunTime;
  char m_strOrvaneName[32];
  std::string m_pstrOrvaneTouchPath;  // H../Orvane/aproc/shell/masalive
  std::string m_pstrReAgStartPath;    // Haproc/shell/reagstart
  std::string m_pstrRstPath;          // Haproc/shell
  std::string m_pstrRestart;          // Hbin/Restartall
  std::string m_pstrMasterStart;      // H
  std::string m_pstrMasterRestartMark;  // H../Orvane/bin/restart

 private:
  // The restart limit shared by both checks: 1 when the restart may go ahead (a marker made or
  // none needed), 0 when three markers exist and the check must switch itself off.
  int fRestartLimit(const char* l_pstrMarker, const char* l_pstrLinePrefix);
  // Removes every marker "<prefix>*" in the marker directory once the agent has run for more
  // than 600 seconds and "<prefix>1" exists.
  void fCleanMarkers(const char* l_pstrPrefix);
  // Recreates "reagstart", logs "<tag>[command]" and runs the restart tool, waiting for it;
  // "<fail tag>[error]" when it cannot be started.
  void fRunRestart(const char* l_pstrTag, const char* l_pstrFailTag);
};
