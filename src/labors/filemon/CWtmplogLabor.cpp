// CWtmplogLabor: construction.
#include "labors/filemon/CWtmplogLabor.h"

CWtmplogLabor::CWtmplogLabor() : CLaborPlaceholder("4.100", 0, 0) {}
