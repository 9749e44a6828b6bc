// CMM_WHO_Info: the login table, read from the system's utmp file.
#pragma once

#include <string>

// Owns the login table text. Used by one thread at a time (the login labor's gather thread
// builds it; the main thread reads it only after the hand-over).
class CMM_WHO_Info {
 public:
  // root is prefixed to "/var/run/utmp" (empty: the real host).
  explicit CMM_WHO_Info(const std::string& root = "");
  // Reads root + "/var/run/utmp" from the next rebuild on.
  void fSetRoot(const std::string& root) { m_strPath = root + "/var/run/utmp"; }

  // Rebuilds the table: the header row, then one row (INDEX, SNAME, USER, IP, LTIME) per
  // USER_PROCESS record whose line has 2 or more characters and whose user is not empty. IP is
  // "UNKNOWN" for an empty host; LTIME the login second in local time, "YYYY:MM:DD-hh:mm:ss".
  // Returns the table; null when utmp can't be opened (the text is then the header alone).
  const char* fMGetWhoInfo();
  // The current table text.
  const char* fMReturnWhoInfo() const { return m_strWhoInfo.c_str(); }
  size_t fLength() const { return m_strWhoInfo.size(); }

 private:
  std::string m_strPath;
  std::string m_strWhoInfo;
};
