// The inventory table files that the inventory tool writes (a marker word, "|" and a table
// string on one line): finding the line a reader takes.
#pragma once

#include <cstddef>
#include <string>

// Results of fgReadInvLine.
enum {
  INV_LINE_OK = 1,
  INV_LINE_OPEN_FAILED = -1,  // the file can't be opened or read (errno kept)
  INV_LINE_EMPTY = -2,        // the file holds nothing
  INV_LINE_NO_CONTENTS = -3,  // no complete line with a lower-case letter, or it lacks the marker
  INV_LINE_NO_TABLE = -4,     // the line has no "|" before the table
};

// Reads the file and puts into *line the first complete line (ended by a newline, which is
// dropped) that is not empty and holds a lower-case letter, when that line holds the marker.
// Later lines are not looked at; a last line without its newline counts as not written yet.
// *buf holds the file text (its capacity is kept between calls). Returns one of INV_LINE_*;
// *err takes errno for INV_LINE_OPEN_FAILED.
int fgReadInvLine(const char* path, const char* marker, std::string* buf, std::string* line, int* err);

// The same, then the table after the line's first "|" into *table (left alone on failure).
int fgReadInvTable(const char* path, const char* marker, std::string* buf, std::string* table, int* err);

// The failure text of a result of the two readers above ("fopen failed(%d)", "inv file size
// zero", "fgets not contents", "inv not contents") into out.
void fgInvLineText(int result, int err, char* out, size_t size);
