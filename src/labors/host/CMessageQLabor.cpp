// CMessageQLabor: construction.
#include "labors/host/CMessageQLabor.h"

CMessageQLabor::CMessageQLabor() : CLaborPlaceholder("4.22", 0, 0) {}
