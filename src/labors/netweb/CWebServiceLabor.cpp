// CWebServiceLabor: construction.
#include "labors/netweb/CWebServiceLabor.h"

CWebServiceLabor::CWebServiceLabor() : CLaborPlaceholder("4.43", 1, 0) {}
