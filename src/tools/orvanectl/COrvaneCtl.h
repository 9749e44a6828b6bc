// The control object of orvanectl, which starts, stops and tunes the master agent.
#pragma once

#include "tools/shared/AgentCtl.h"

// What orvanectl does differently from tavagentctl: the master agent's names and files, its
// start clean-up and restored configuration, a silent stop without kill, and "-re".
extern const ST_AGENT_CTL_PROFILE g_stOrvaneCtlProfile;

// The control object of one run of orvanectl (see CAgentCtl).
class COrvaneCtl : public CAgentCtl {
 public:
  COrvaneCtl() : CAgentCtl(g_stOrvaneCtlProfile) {}
};
