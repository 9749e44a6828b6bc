// What the job labors (remote commands, file transfers) share around their unasked answers:
// the requester's manager key, the manager id an answer goes to, the RESPONSE header and the
// hand-over to the master agent.
#pragma once

#include <string>

class CDTCPManagerUnit;
class CPropManager;
class CQapData;

namespace jobs {

// The MANAGER<id>_KEY of ManagerInfo.conf (refreshed first), or "EMPTY" when the key or the
// file is missing (logged with the labor's code). The key is never logged.
std::string fgRequesterKey(CPropManager* pm, const char* code, int managerID);
// The first manager id n of 1..50 whose MANAGER<n>_KEY equals key; a key holding "EMPTY"
// stops at the first configured key with 1; 1 without a match or without ManagerInfo.conf.
int fgAnswerManagerID(CPropManager* pm, const char* code, const char* key);
// Makes msg a RESPONSE of ours: process id 1, version 1, error status and index 0, the current
// time, the request id and the manager id.
void fgAnswerHeader(CQapData* msg, unsigned int requestID, int managerID);
// Hands msg to the TCP manager unit as "SEND|AGENT_ID|2" on "TMU", logging the outcome with
// the labor's code. 1 sent, -1 not.
int fgSendToMaster(CDTCPManagerUnit* unit, const char* code, CQapData* msg);

}  // namespace jobs
