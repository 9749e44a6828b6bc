// CMM_ROUTER_Info: the route table, from the route script's `route -n` columns.
#pragma once

#include <string>

// Appends to out the row of one `route -n` line: the row separator, then INDEX (index),
// DESTINATION (field 0), GATEWAY (1), FLAG (3), INTERFACE (7) and NETMASK (2), each cut to 31
// characters, "UNKNOWN" when missing, and followed by the column separator. line may end in a
// newline and is cut into fields in place. 1 when a row was appended; 0 for a title or heading
// line (it holds "table", "Table", "Destination", "Protocol Family " or "-------") or a line of
// at most one character.
int fgRouteRow(char* line, int index, std::string* out);

// Owns the route table text. Used by the main thread only.
class CMM_ROUTER_Info {
 public:
  // command: what writes the route lines to file (run by the shell from the working directory).
  CMM_ROUTER_Info(const std::string& command, const std::string& file);
  // Runs the command, waits for it and rebuilds the table from the file: the header row alone
  // when the file is missing. Returns the table.
  const char* fMGetRouterInfo();
  const char* fMReturnRouterInfo() const { return m_strRouterInfo.c_str(); }
  size_t fLength() const { return m_strRouterInfo.size(); }

 private:
  std::string m_strCommand;
  std::string m_strFile;
  std::string m_strRouterInfo;
};
