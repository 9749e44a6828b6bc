// What the inventory and performance gather units share: the per-labor ".inv"/".tav" file
// of "oid:type:length:value" lines, and the sending of a pass's event to the managers.
#pragma once

#include <cstddef>
#include <cstdio>

#include "unit/CInfoGatherUnit.h"
#include "unit/OidFile.h"

struct ST_VB_LNKLST_;
class CAbstractUnitIF;
class CConfManager;
class CLaborAbstract;
class CQapData;

// The module agent's line form: OCTET_STRING values longer than 511 bytes are cut to 512
// characters followed by "..."; 0xC1 values as unsigned decimals; lines of at most 1023
// characters.
constexpr ST_OID_LINE_FORM D_AGENT_OID_FORM = {511, 512, false, 1023};

// Formats one binding as a file line of the module agent's form (see fgFormatOidLine of
// unit/OidFile.h).
inline size_t fgFormatOidLine(const ST_VB_LNKLST_& rec, char* out, size_t size) {
  return fgFormatOidLine(rec, D_AGENT_OID_FORM, out, size);
}

// Writes the labor's file "<TAV_AGENT_HOME_PATH>aproc/inv/<code><ext>" from scratch: the
// bindings whose gather flag is 1 (when withInventory) or 3 (when withPerformance), in table
// order. In print mode every written line is echoed to standard error after "WRITE : ".
// 1 when the file was opened (also when a line could not be written: the file is closed
// there); 0 when the labor is missing or the file can't be created. Errors go to the log.
int fgGatherOidWrite(CLaborAbstract* labor, CConfManager* tavConf, const char* ext, bool withInventory,
                     bool withPerformance);

// Sends a gather pass's event through the unit's own routing to "TMU" and keeps the tally of
// sends that failed while the session to the master agent is down: the first failure of an
// outage and, when a send goes through again, the number lost during it, are each logged once.
// Used by one unit in the main thread.
class CGatherEventSender {
 public:
  // Stamps msg as an event (request id and time now, PDU 9, version 1), reloads the manager
  // file when it changed, and sends one copy, as "SEND|AGENT_ID|2" on path "TMU|TMU", to every
  // manager 1 to 49 with a MANAGER%d_ID and a non-zero MANAGER%d_EVENT_FLAG (process id that
  // id, manager id its number). Returns the number of managers that qualified.
  int fSendToManagers(CAbstractUnitIF* unit, CQapData* msg, CConfManager* managerInfo);
  // Sends msg once with process id 1 and manager id 1 (the stamp is kept).
  void fSendDefault(CAbstractUnitIF* unit, CQapData* msg);

 private:
  void fSendOne(CAbstractUnitIF* unit, CQapData* msg);
  int m_nFailed = 0;  // sends failed since the session was last seen working
};

// Counts the managers 1 to 49 of managerInfo (reloaded when it changed) with a MANAGER%d_ID
// and a MANAGER%d_EVENT_FLAG whose decimal value is not 0.
int fgEventManagerCount(CConfManager* managerInfo);
