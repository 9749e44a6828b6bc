// CServerLabor: construction.
#include "labors/host/CServerLabor.h"

CServerLabor::CServerLabor() : CLaborPlaceholder("4.1", 1, 0) {}
