// CLIBVirtLabor: construction.
#include "labors/host/virt/CLIBVirtLabor.h"

CLIBVirtLabor::CLIBVirtLabor() : CLaborPlaceholder("4.49", 1, 0) {}
