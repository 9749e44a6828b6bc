// CFileSystemLabor: the file-system labor, code "4.7". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CFileSystemLabor : public CLaborPlaceholder {
 public:
  CFileSystemLabor();
};
