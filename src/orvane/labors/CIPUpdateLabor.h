// CIPUpdateLabor: labor "2.12", the address update labor: address settings of a network
// interface, named by its MAC address, changed by ip_update.sh and kept by ip_backup.sh.
#pragma once

#include "unit/CLaborAbstract.h"

class CQapData;

// Result file ip_update.sh leaves, seen from the master's bin folder.
constexpr char D_IP_UPDATE_EXIT[] = "../aproc/shell/ip_update.exit";

// Owns nothing beyond the base; its table stays empty. fSetOID runs on the main thread,
// fIPUpdate also on the virtual-agent thread (configuration download): it keeps no state.
class CIPUpdateLabor : public CLaborAbstract {
 public:
  // Code "2.12", gather type 0.
  CIPUpdateLabor();

  // Gather nothing: 1.
  int fTAVGatherStart(CQapData* msg) override;
  int fINVGatherStart(CQapData* msg) override;
  // Never 1 (empty table); 0 for "2.12.1.0" to "2.12.7.0" or a leading part of one; -1
  // otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Takes up to seven bindings "2.12.1.0" to "2.12.7.0" (OCTET STRING) from pos on, each
  // answered unchanged in reply. With exactly seven taken, the result of fIPUpdate with the
  // values in identifier order; 0 with fewer or after a wrongly typed binding (no script
  // run); -1 for a RESPONSE or a missing argument.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Checks the values (MAC six hex pairs joined by ":" or "-"; protocol "DHCP", "STATIC" or
  // "NONE"; each address "-", empty or dotted IPv4; none over its field, 31 bytes, 15 for the
  // protocol), removes the result file, runs ip_update.sh and then ip_backup.sh under the
  // timed runner with the seven values as seven arguments of their own (no shell). The
  // number ip_update.sh left in the result file, 0 read as 1; 0 when a check failed (nothing
  // run) or the file is missing or holds no line.
  virtual int fIPUpdate(char* mac, char* proto, char* ip, char* netmask, char* gateway, char* dns1, char* dns2);

  char m_strLogMsg[1024] = {};
};
