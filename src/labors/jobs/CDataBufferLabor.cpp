// CDataBufferLabor: construction and set-up.
#include "labors/jobs/CDataBufferLabor.h"

#include <cstdio>
#include <cstring>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/LogCall.h"

CDataBufferLabor::CDataBufferLabor() : CLaborPlaceholder("4.60", 1, 0) {}

int CDataBufferLabor::fSetPropManager(CPropManager* pm) {
  m_pclPropManager = pm;
  std::memset(m_strHomePath, 0, sizeof(m_strHomePath));
  CConfManager* conf = pm != nullptr ? pm->fGetConfManager("TAVAgent.conf") : nullptr;
  const char* home = conf != nullptr ? conf->fGetOpt("TAV_AGENT_HOME_PATH") : nullptr;
  if (home == nullptr) {
    ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE, "LAB", "[%s] TAV_AGENT_HOME_PATH not found",
                 fGetCode());
    return 1;
  }
  std::snprintf(m_strHomePath, sizeof(m_strHomePath), "%s", home);
  return 1;
}
