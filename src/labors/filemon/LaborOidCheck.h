// The identifier check shared by the user-event and system-log labors.
#pragma once

#include <cstddef>

#include "messaging/CVBList.h"

// 1 with *rec when table holds oid; 0 when oid is one of items (count of them) or a leading part
// of one, compared over at most `compared` characters; -1 otherwise (and for a null oid). *rec
// is null unless 1.
int fgCheckLaborOID(CVBList* table, const char* oid, ST_VB_LNKLST_** rec, const char* const* items, size_t count,
                    size_t compared);
