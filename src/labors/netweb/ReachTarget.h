// What the reachability labors share: the check of a target address given by SET, the reading
// of one binding of a SET, and running a check script with its values as separate arguments.
#pragma once

#include <cstddef>
#include <string>

class CQapData;

// Longest address a target keeps (its record holds 39 characters and the zero).
constexpr size_t kReachAddrMax = 39;

// 1 when text (length bytes) may be a target's address: a numeric IPv4 or IPv6 address, or a
// host name of letters, digits, '-' and '.' that does not begin with '-', at most 39
// characters. 0 for anything else (an option such as "-f", spaces, shell characters, a longer
// text). An empty text is not checked here: callers take it as no address.
int fgReachAddressOk(const char* text, size_t length);

// One binding of a SET request, read whole: its type (D_QAP_NO_VB past the last binding), its
// identifier and its value as text (empty for NULL).
struct ST_REACH_BINDING {
  char m_chType;
  char m_strOID[128];
  std::string m_strValue;
};
// Reads the binding at pos of request into *out; the value is sized from the message.
void fgReachReadBinding(const CQapData* request, int pos, ST_REACH_BINDING* out);

// The column of a SET binding's identifier oid in a target table whose items are
// "<table>.<column>.<index>" (table such as "4.20.1", columns 1 to columns, at most 9). The
// first binding (first true) sets *index from the number after oid's last '.'. -1 when the SET
// is refused: that index is below 1, or oid begins as a column's item but is not exactly
// "<table>.<column>.<*index>"; 0 when oid is no column's item (the reading stops there);
// else the column.
int fgReachColumn(const char* table, int columns, const char* oid, bool first, int* index);

// The opening of a reachability labor's SET: 1 when the request may be read (*count set to 0);
// -1 when an argument is missing ("%s labor SET failed : arg error(...)" logged under logItem
// with the labor's code) or the request is a RESPONSE.
int fgReachSetOpen(int logItem, const char* code, CQapData* request, int* count, CQapData* reply);
// Refuses a SET: echoes b (when a binding was read) with its type, logs "%s labor SET failed :
// unknown action type[%d]" with the action read so far, and answers 0.
int fgReachRefuse(int logItem, const char* code, CQapData* reply, const ST_REACH_BINDING& b, int action);

// Runs argv (argv[0] a path, no shell in between) with standard input from /dev/null. With
// line given, the standard output goes through a pipe and line(text, context) is called for
// each line read (at most 127 bytes a piece, the line feed removed); otherwise the output goes
// to /dev/null. Waits for the program. 1 when it ran (whatever its exit status), -1 when the
// pipe or the process could not be made.
int fgReachRun(const char* const* argv, void (*line)(const char* text, void* context), void* context);
