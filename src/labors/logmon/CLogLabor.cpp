// CLogLabor: construction.
#include "labors/logmon/CLogLabor.h"

CLogLabor::CLogLabor() : CLaborPlaceholder("4.16", 1, 0) {}
