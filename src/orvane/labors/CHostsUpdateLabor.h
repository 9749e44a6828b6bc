// CHostsUpdateLabor: labor "2.17", the hosts file labor: one address-to-name entry of the
// host's hosts file, changed in the background by hosts_update.sh through the command
// scheduler.
#pragma once

#include <string>

#include "unit/CLaborAbstract.h"

class CQapData;

// Owns nothing beyond the base; its table stays empty. Main thread only.
class CHostsUpdateLabor : public CLaborAbstract {
 public:
  // Code "2.17", gather type 0.
  CHostsUpdateLabor();

  // Gather nothing: 1.
  int fTAVGatherStart(CQapData* msg) override;
  int fINVGatherStart(CQapData* msg) override;
  // Never 1 (empty table); 0 for "2.17.1.0", "2.17.2.0" or a leading part of either; -1
  // otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Takes up to seven bindings "2.17.1.0" (address) and "2.17.2.0" (host names), OCTET
  // STRING, a later one replacing an earlier, each answered unchanged in reply. With both
  // non-empty, the result of fHostsUpdate; 0 when one is missing or empty or a binding is
  // wrongly typed (nothing queued); -1 for a RESPONSE or a missing argument.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Checks the values (address: IPv4 or IPv6 text, at most 31 bytes; names: at most 511
  // bytes, host names parted by single blanks, no control character or "#"; never cut) and
  // queues "../../utils/ETC/Runto 60 ../../utils/ETC/hosts_update.sh '<address>' '<names>'"
  // under the key "2.17_hosts_update". 1 when queued; 0 when a value is empty or refused or
  // the scheduler did not take the command.
  int fHostsUpdate(const std::string& ip, const std::string& alias);

  char m_strLogMsg[1024] = {};
};
