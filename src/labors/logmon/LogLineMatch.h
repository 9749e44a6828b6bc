// LogLineMatch: matching one log line against a monitor row's graded patterns, and the event
// text made from a matching line (system-log stamp cut, carriage return, grade prefix).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "labors/logmon/CLogRULFileList.h"

// Tries one slot of row on text. 1 match; 0 no match or no text; -1 no row, a slot out of
// range or a slot without compiled pattern.
int fPattComp(_ST_LOGFILE_RUL_INFO* row, int slot, const char* text);

// Matches lines against the rows of one monitor thread. Owns the lowering buffer, reused from
// line to line so that matching allocates nothing once it has grown. One thread at a time.
class CLogLineMatcher {
 public:
  // Matches line (len bytes, no NUL needed inside the range; a NUL ends it early) against the
  // row's slots 0 to 5 in order: a slot without text is passed over, a slot with an empty text
  // ends the slots, every other slot is tried (not only up to the first match). With the row's
  // case flag 0 a lowered copy (ASCII capitals only) of at most lowerMax bytes is matched
  // (lowerMax 0: no bound). 1 with *grade the highest grade of the matching slots (-1 when none
  // of them has a grade); 0 no slot matched; -1 no row.
  int fMatchRow(_ST_LOGFILE_RUL_INFO* row, const char* line, size_t len, size_t lowerMax, int* grade);

 private:
  std::vector<char> m_vchLower;  // lowered copy, NUL-ended
  std::string m_strLine;         // NUL-ended copy when the caller's line is not
};

// Bytes cut from the front of a line read from openedName: 16 when the name is a system log
// (noPathFlag 0: exactly "/var/log/messages"; otherwise any name containing "messages" or
// "syslog.log") and the line starts with a classic stamp "Mmm dd hh:mm:ss " and has at least
// one byte after it; 0 otherwise (other stamps, such as RFC 3339, stay whole).
size_t fSyslogCutLen(const char* openedName, int noPathFlag, const char* line, size_t len);

// The event text of a matching line: text (len bytes) without a carriage return at its end;
// with a grade of 0 or more (any grade but -1) the grade, 03 1F '|' and the text. Replaces *out.
void fFormatEventText(int grade, const char* text, size_t len, std::string* out);
