// COSLabor: labor "2.7", the master's OS labor: the operating system's name, and its kernel
// release or its distribution's version text.
#pragma once

#include <string>

#include "unit/CLaborAbstract.h"

class CQapData;

// Owns its first-pass flag; its bindings live in the base's table. Main thread only.
class COSLabor : public CLaborAbstract {
 public:
  // Code "2.7", gather type 0.
  COSLabor();

  // Nothing to gather per pass: 0.
  int fTAVGatherStart(CQapData* msg) override;
  // With CPU_STR_GATHER 0 the older pass (fOldINVGatherStart) on every call; otherwise the
  // newer one, which runs OSVersion.sh once after start. 1; 0 when uname fails.
  int fINVGatherStart(CQapData* msg) override;
  // 1 with *rec when the table holds oid; 0 for a known item (or a leading part of one) the
  // table does not hold; -1 for anything else.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Takes no SET: 0 with *count 0, answered with error status 8.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // "LINUX", the kernel release, the one-row table 2.7.3 and its table text "2.7.4.0". 1; 0
  // when uname fails (the table as it was).
  int fOldINVGatherStart(CQapData* msg);

  // The table text of release: header row "INDEX", "NAME" and row "1", release, each field
  // followed by the field mark, the rows parted by the row mark.
  static std::string fTableText(const char* release);
  // The version in one line of OSVersion.sh: 1 with the text between "ZARV|" and the next
  // "|" (at most 255 bytes), 0 when the line holds none.
  static int fVersionOfLine(const char* line, std::string* version);

  int m_nINVFirstFlag = 0;
};
