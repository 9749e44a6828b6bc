// Pieces the master's own labors share: the look-up of an identifier in a labor's table and
// the reading of one SET binding, which goes back in the reply as it came.
#pragma once

#include <vector>

#include "messaging/CVBList.h"

class CDTCPManagerUnit;
class CQapData;

// 1 with *rec pointing at the record when table holds oid; 0 with *rec null otherwise (also
// for a null oid). rec may be null.
int fgFindOwnOID(CVBList* table, const char* oid, ST_VB_LNKLST_** rec);

// 1 with *rec when table holds oid; 0 with *rec null when oid is one of the count items or a
// leading part of one (a GET of it is answered without value); -1 otherwise.
int fgCheckTableOID(CVBList* table, const char* oid, const char* const* items, int count, ST_VB_LNKLST_** rec);

// Hands msg to the TCP manager unit for the manager session with key (command
// "SEND|MANAGER_KEY|<key>", path "TMU"): true when the unit took it.
bool fgSendToManagerKey(CDTCPManagerUnit* unit, CQapData* msg, const char* key);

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
