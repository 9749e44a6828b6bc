// CFileSystemLabor: construction.
#include "labors/host/CFileSystemLabor.h"

CFileSystemLabor::CFileSystemLabor() : CLaborPlaceholder("4.7", 1, 1) {}
