// The control object of tavagentctl, which starts, stops and tunes the monitoring agent.
#pragma once

#include "tools/shared/AgentCtl.h"

// What tavagentctl does differently from orvanectl: the monitoring agent's names and files,
// its start clean-up, its kill list, and a logged stop that ends with a kill.
extern const ST_AGENT_CTL_PROFILE g_stTAVAgentCtlProfile;

// The control object of one run of tavagentctl (see CAgentCtl).
class CTAVAgentCtl : public CAgentCtl {
 public:
  CTAVAgentCtl() : CAgentCtl(g_stTAVAgentCtlProfile) {}
};
