// CFileMonitorLabor: the file monitor labor, code "4.18". For now a placeholder: besides the
// labor's code and gather type it carries the sub-path search settings that the registry
// writes; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CFileMonitorLabor : public CLaborPlaceholder {
 public:
  CFileMonitorLabor();

  // 1 searches the sub-paths of a monitored path, down to m_nDepthLimit levels.
  int m_nGetSubPathInfoFlag = 0;
  int m_nDepthLimit = 30;
};
