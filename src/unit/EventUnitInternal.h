// What the event unit's source files share: the reading handlers' modes, identifier parts,
// the guard over a labor's tables and the log call sites.
#pragma once

#include <optional>

#include "common/LogCall.h"
#include "messaging/CVBList.h"
#include "unit/CEventUnit.h"
#include "unit/CLaborAbstract.h"

// Event-unit lines: written when the level's masks hold module UNI and the event unit's item.
#define ORV_EVU_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_UNI, LOG_ITEM_EVU_UNI, "UNI", __VA_ARGS__)
#define ORV_EVU_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_UNI, LOG_ITEM_EVU_UNI, "UNI", __VA_ARGS__)
#define ORV_EVU_LOGD(...) ORV_LOG_CODE(LOG_DEBUG, LOG_DEBUG, LOG_MOD_UNI, LOG_ITEM_EVU_UNI, "UNI", __VA_ARGS__)

// Source name of the event unit's crash breadcrumbs (steps 30000 to 30099).
constexpr const char* kEvuSource = "EVENTUNIT/EventUnit";

// Longest identifier the record buffers hold.
constexpr size_t kEvuMaxOid = 127;

struct CEventUnit::ReadMode {
  enum Kind { kGet, kGetNext, kWalk };
  const char* word;    // the word of the log texts ("GET", "REAL GET", ...)
  char pdu;            // the PDU type the handler accepts
  Kind kind;
  bool gatherAlways;   // false: gathers only while CPU_STR_GATHER is 0 (GET)
  bool realGtr;        // the labor's m_nRealGtrFlag is 1 during its gather (RGET)
  bool cpuReal;        // g_nRUL6CPURealGather is 1 while labor 3 is asked (RGET)
  bool flag2HasValue;  // a binding of gather flag 2 is answered with its stored value
  bool quorix;         // refuses another PDU type with a line of its own
  char rule;           // reply header rule, 'A' or 'B'
};

// An identifier cut at its dots: the process part, the labor part and how many dots.
struct CEventUnit::OidParts {
  int dots;            // number of "." in the text
  long long process;   // the text before the first "." as a number
  long long labor;     // the text between the first and second "." as a number
};

// Holds the locks of a labor's binding tables (the main one, then the real-time one) while
// the event unit reads records out of them.
class LaborTablesGuard {
 public:
  explicit LaborTablesGuard(CLaborAbstract* labor) {
    if (labor->fGetVBList() != nullptr) m_main.emplace(*labor->fGetVBList());
    if (labor->m_pclVBListRPM != nullptr) m_rpm.emplace(*labor->m_pclVBListRPM);
  }

 private:
  std::optional<CVBList::Guard> m_main;
  std::optional<CVBList::Guard> m_rpm;
};
