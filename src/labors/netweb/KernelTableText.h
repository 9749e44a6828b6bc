// The result lines of the OS table and IPC summary scripts, parsed into their values.
#pragma once

// The kernel table values of one OS table line, in line order: process rate and overflows,
// inode rate and overflows, file rate and overflows, file lock rate, processes and their
// maximum, inodes and their maximum, files and their maximum.
struct ST_OS_TABLE {
  int m_nValue[13];
};

// The System V IPC values of one IPC summary line.
struct ST_IPCS_RESULT {
  float m_fMsgQRate, m_fShmRate, m_fSemRate;
  int m_nMsgQCur, m_nShmCur, m_nSemCur, m_nMsgQMax, m_nShmMax, m_nSemMax, m_nSemUsed;
};

// Parses the text after "ZARVZARV|" of line: exactly thirteen decimal integers, each ended by a
// single "|" except the last (its line end belongs to it). Fields are taken up to the first
// empty one or the first holding a letter. 0 parsed; -1 when the marker is missing or not
// exactly thirteen fields were taken (out's values are then those taken, the rest 0). The
// number of fields taken goes to *taken when it is given.
int fgParseOsTableLine(const char* line, ST_OS_TABLE* out, int* taken = nullptr);

// Parses ten fields separated by runs of "|": three decimal fractions, then seven integers,
// taken up to the first empty field or the first holding a letter (a line end after a last
// "|" counts as a field). On success the three rates become the counts' shares of their
// maxima in percent: 0 when the count is 0 or less, 100 when the maximum is 0 and the count
// is above 0. 0 parsed; -1 when not exactly ten fields were taken (the values then hold the
// fields taken; rates not taken are 0).
int fgParseIpcsLine(const char* line, ST_IPCS_RESULT* out);
