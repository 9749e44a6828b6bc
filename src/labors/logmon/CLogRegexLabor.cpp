// CLogRegexLabor: construction.
#include "labors/logmon/CLogRegexLabor.h"

CLogRegexLabor::CLogRegexLabor() : CLaborPlaceholder("4.58", 1, 0) {}
