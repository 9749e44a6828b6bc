// CServerLabor: the server labor "4.1": vendor, model and host name (inventory, from the
// dmidecode script's system record, uname and optionally the hostname command) and uptime and
// boot time (performance, from /proc/uptime or the uptime script).
#pragma once

#include <sys/utsname.h>

#include "labors/host/CHostLabor.h"

// Owns its binding table, built once in the constructor and updated in place after. No
// threads: every slot runs on the main thread.
class CServerLabor : public CHostLabor {
 public:
  CServerLabor();

  // Vendor, model and host name into 4.1.1.0 to 4.1.3.0: 1.
  int fINVGatherStart(CQapData* msg) override;
  // Uptime and boot time into 4.1.4.0 and 4.1.5.0 on the minimum-time rule: 1 gathered, 0
  // skipped.
  int fTAVGatherStart(CQapData* msg) override;
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Nothing settable: 0.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;
  // Clears the table and adds the five items empty (the inventory items with gather flag 0,
  // uptime and boot time with 2); sets m_nIsLnkList. Returns the sort's result.
  int fInitInvVb();

  // The uptime in seconds: from /proc/uptime (under the host root) with UPTIME_GTR_FLAG set,
  // else from the uptime script. 0 when unknown.
  unsigned int fReadUptime();

  // The uname call (a seam: tests replace it to see the failure path).
  int (*m_pfnUname)(struct utsname*);

  // Items that answer 0 without a record (and every leading part of them).
  static const char* const kKnownOids[];
  static const size_t kKnownOidCount;

  int m_nIsLnkList;
  unsigned int m_uUpTime;
  int m_nFirstFlag;
  char m_strForeCmd[64];
  char m_strBackCmd[64];
  char m_strCmd1Path[64];
};
