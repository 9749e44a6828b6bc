// CMessageQLabor: the message-queue labor, code "4.22". For now a placeholder: it carries the labor's code,
// gather type and always-gather setting; it gathers and answers nothing yet.
#pragma once

#include "unit/CLaborPlaceholder.h"

class CMessageQLabor : public CLaborPlaceholder {
 public:
  CMessageQLabor();
};
