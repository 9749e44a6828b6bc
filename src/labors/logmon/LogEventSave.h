// LogEventSave: the line format of the text-log monitor's event save files: one event per line,
// "<encode type>++<event identifier>++<event text>" ended by a line feed.
#pragma once

#include <cstddef>
#include <string>

// One event read back from a save file line.
struct LogSavedEvent {
  int m_nEncode = 0;
  std::string m_strOID;
  std::string m_strText;
};

// Appends the line of one event ("%d++%s++%s" and a line feed) to *out. 1; -1 when oid or text
// is null or holds a line feed (such a line could not be read back as one event).
int fFormatSaveLine(int encode, const char* oid, const char* text, std::string* out);

// Splits one line (line feed already removed; len bytes) at "++": the encode type number, the
// identifier and the text up to a further "++". 1 with *event filled; 0 when the line does not
// hold the three fields (an empty identifier or text counts as missing).
int fParseSaveLine(const char* line, size_t len, LogSavedEvent* event);
