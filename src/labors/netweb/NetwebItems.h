// The single-item labors' way of serving their text: update the item, or add it on the first
// gather.
#pragma once

#include <cstddef>

class CLaborAbstract;

// Sets oid of the labor's table to the OCTET STRING text (length bytes) with gather flag flag,
// adding the item when the table does not hold it yet. 1 done; 0 refused by the table.
int fgServeText(CLaborAbstract& labor, const char* oid, const char* text, size_t length, int flag);
