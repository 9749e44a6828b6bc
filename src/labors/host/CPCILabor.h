// CPCILabor: the PCI device labor "4.24": one inventory table of the host's PCI devices, a row
// per line of the PCI listing script's output file.
#pragma once

#include <cstddef>

#include "labors/host/CHostLabor.h"

// Owns its binding table, rebuilt by each inventory gather. No threads: every slot runs on the
// main thread. Gathered only for requests and in the inventory passes (gather type 0).
class CPCILabor : public CHostLabor {
 public:
  CPCILabor();

  // Does nothing: 1.
  int fTAVGatherStart(CQapData* msg) override;
  // Rebuilds the table from "../aproc/shell/pcilist.dat", running the listing script first
  // when it has not run or its file was missing last time: 1.
  int fINVGatherStart(CQapData* msg) override;
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Nothing settable: 0.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Adds the rows of a listing text (len bytes) to the table, in file order: lines longer than
  // a read piece of 255 characters, or cut off by the end of the text, are skipped whole and
  // logged, as are lines without exactly four fields. Returns the rows added.
  int fAddRows(const char* text, size_t len);

  // Items that answer 0 without a record (and every leading part of them).
  static const char* const kKnownOids[];
  static const size_t kKnownOidCount;

  int m_nSystemFlag;
};
