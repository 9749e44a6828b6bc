// CWhoLabor: construction.
#include "labors/netweb/CWhoLabor.h"

CWhoLabor::CWhoLabor() : CLaborPlaceholder("4.42", 1, 1) {}
