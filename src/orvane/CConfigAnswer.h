// CConfigAnswer: one reading of the update server's configuration answer "config_info.txt":
// the grammar of its lines and what each key changes (agent key, interface addresses, host
// name, update interval, whether agents 4 and 26 run, static routes), with the result codes
// and messages the master reports back to the server.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class CDUnitManagerUnit;

// Owns the result lists and the route table of one reading. Used on the virtual-agent thread
// only; what it needs of the labors and the module-agent table it asks the unit manager to
// run on the main thread.
class CConfigAnswer {
 public:
  // The route table: 20 entries, texts of at most 19 characters.
  static constexpr int kRoutes = 20;
  struct ST_ROUTE {
    char ip[20];
    char netmask[20];
    char gateway[20];
    char mac[20];
  };
  // Longest code list and message list; a failure that no longer fits is dropped.
  static constexpr size_t kCodesMax = 255;
  static constexpr size_t kMsgsMax = 1023;

  // pmvm: "PM" (only "H_AGENT_KEY=" counts), "VM" (the "V_" keys and the routes), anything
  // else (no line counts). vagentType: VAGENT_TYPE; addresses and host name only with 1.
  CConfigAnswer(CDUnitManagerUnit* unit, const char* pmvm, int vagentType);

  // Reads fp to its end in pieces of at most 510 characters, each taken as a line: its line
  // end and then a carriage return dropped, empty lines skipped, the others applied. The
  // number of lines applied.
  int fRead(FILE* fp);
  // Applies one line (without its line end; len its length, line may be changed).
  void fLine(char* line, size_t len);
  // Hands every route with an address to the scheduler, in index order, as
  // "ORVANE_StaticRoute_<n>"; a route with a value of another shape is logged and left out.
  // The number handed over.
  int fQueueRoutes();
  // Appends code and message to the result lists, joined by ",".
  void fAddFailure(const char* code, const char* message);

  int m_nKeyFound = 0;    // 1 once a line with an agent key was read
  std::string m_strCodes;  // the result codes so far
  std::string m_strMsgs;   // their messages
  ST_ROUTE m_stRoutes[kRoutes];

 private:
  void fAgentKey(const char* value);
  void fInterfaces(const char* line, const char* value);
  void fHostName(const char* line, const char* value);
  void fUpdateTime(const char* value);
  // "V_TAV_INSTALL=" (which 0) or "V_PLU_INSTALL=" (which 1).
  void fAutoRun(int which, const char* value);
  void fRoute(const char* line, const char* key, size_t keyLen, const char* value);

  enum Mode { kPM, kVM, kOther };
  CDUnitManagerUnit* m_pclUnit;
  Mode m_nMode;
  int m_nVAgentType;
};
