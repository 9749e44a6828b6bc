// Pieces the master's own labors share: the look-up of an identifier in a labor's table and
// the reading of one SET binding, which goes back in the reply as it came.
#pragma once

#include <vector>

#include "messaging/CVBList.h"

class CQapData;

// 1 with *rec pointing at the record when table holds oid; 0 with *rec null otherwise (also
// for a null oid). rec may be null.
int fgFindOwnOID(CVBList* table, const char* oid, ST_VB_LNKLST_** rec);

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
