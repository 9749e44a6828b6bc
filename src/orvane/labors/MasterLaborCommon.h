// Pieces the master's own labors share: the look-up of an identifier in a labor's table, the
// reading of one SET binding, which goes back in the reply as it came, and the status event
// that the agent monitor labor and the unit manager send to every manager.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "messaging/CVBList.h"

class CConfManager;
class CDTCPManagerUnit;
class CLaborAbstract;
class CQapData;

// 1 with *rec pointing at the record when table holds oid; 0 with *rec null otherwise (also
// for a null oid). rec may be null.
int fgFindOwnOID(CVBList* table, const char* oid, ST_VB_LNKLST_** rec);

// 1 with *rec when table holds oid; 0 with *rec null when oid is one of the count items or a
// leading part of one (a GET of it is answered without value); -1 otherwise.
int fgCheckTableOID(CVBList* table, const char* oid, const char* const* items, int count, ST_VB_LNKLST_** rec);

// Enters text under oid in labor's table as an OCTET STRING with gather flag 1; the text
// "UNKNOWN" (a value the host did not give) goes in without value and with gather flag 0, so
// that it is answered empty.
void fgEnterInventoryText(CLaborAbstract* labor, const char* oid, const std::string& text);

// One binding of a SET: identifier, type, the value's length as the message gives it and the
// value as text (empty for an N_PACKET value, whose bytes only go back in the reply).
struct ST_SET_BINDING {
  char oid[256] = {};
  char type = 0;
  int length = 0;
  std::vector<char> buffer;
  char* value() { return buffer.data(); }
};

// Reads binding index of request into *vb and appends it unchanged to reply.
void fgTakeSetBinding(CQapData* request, int index, CQapData* reply, ST_SET_BINDING* vb);

// Moves the file from (open read-only as in, mode its mode bits) to to: a rename on one file
// system; across file systems a whole copy beside to, on disk before it takes to's name (so to
// is never seen half written), then from is deleted. tag names the copy ("<to><tag><pid>").
// 1 moved; 0 not (errno set), from and to as they were.
int fgMoveWhole(int in, mode_t mode, const char* from, const char* to, const char* tag);

// Fills msg with the status event and serialises it: an EVENT (PDU type 9) to process id 1,
// manager id 0, error status and index 0, version 1, system time and request id the clock's
// seconds, and the bindings "4.27.1.0" (id), "4.27.2.0" (level, UNSIGNED32) and "4.27.3.0"
// (text); both texts cut at 127 characters.
void fgMakeStatusEvent(CQapData* msg, const char* id, int level, const char* text);

// Hands a copy of msg to tmu for the manager session with that key ("SEND|MANAGER_KEY|<key>"
// on path "TMU"). True when tmu took it; false for a null tmu or msg too. Logs nothing.
bool fgHandToManagerKey(CDTCPManagerUnit* tmu, CQapData* msg, const char* key);

// fgHandToManagerKey, logging "AgentMonitorLabor evsend TCP send success" or "... failed". 1.
int fgSendToManagerKey(CDTCPManagerUnit* tmu, CQapData* msg, const char* key);

// Sends the status event to every manager that has a MANAGER<n>_KEY (n 1 to 50) in managers,
// which is reloaded first: send(msg, key) per manager, each outcome logged with the event text
// ("CAgentMonitorLabor evsend send success[...]"), never with the key. Without managers logs
// "<code> AgentMonitorLabor open failed : ManagerInfo.conf is not found". The last send's
// result; 0 when nothing was sent.
int fgSendStatusEvent(CConfManager* managers, const char* code, const char* id, int level, const char* text,
                      const std::function<int(CQapData*, const char*)>& send);
