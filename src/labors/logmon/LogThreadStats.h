// LogThreadStats: a monitor row's read statistics: one slot per pass (lines read, seconds taken)
// and the summary published in the row's status items.
#pragma once

#include "labors/logmon/CLogRULFileList.h"

// Puts one pass (lines read, seconds) into the row's next statistics slot. 1 recorded; 0 when
// all slots are used (the pass is not counted) or row is null.
int fRecordPassStat(_ST_LOGFILE_RUL_INFO* row, int lines, float seconds);

// Builds the row's summary and starts a new period: the gather-update flag becomes 1; over the
// used slots the largest line count, the longest time, the average line count and the average
// time (all four -1 when no slot is used); then every slot is emptied and the slot index is 0.
void fSumCntTime(_ST_LOGFILE_RUL_INFO* row);
