// Text rules of the host identity labors (OS, server, PCI): the lines their scripts and files
// give, turned into values by pure functions, and the inventory-item rule for "UNKNOWN".
#pragma once

#include <cstddef>

class CLaborAbstract;

// Cuts one trailing newline from line, in place; a line without one keeps all its text.
// Returns the new length.
size_t fgCutNewline(char* line);

// The time-synchronisation result of a script line: the text after the first "ZARV|", without
// a trailing newline, cut to size - 1 characters, into out. 1 when the line holds the marker
// (out may then be empty), 0 otherwise (out emptied).
int fgNtpQueryResult(const char* line, char* out, size_t size);

// The version of an OS-version script line: the text between the first "ZARV|" and the next
// "|", cut to size - 1 characters, into out. 1 found; 0 when the line lacks the marker or the
// closing "|" (out emptied).
int fgOsVersionText(const char* line, char* out, size_t size);

// What the system-information record of dmidecode's text gives. Texts of at most 127
// characters, empty when not found.
struct ST_DMI_SYSTEM {
  char m_strVendor[128];
  char m_strModel[128];
  char m_strSerial[128];
};

// Reads the "System Information" record of dmidecode's text (len bytes, need not end in a
// zero byte): its "Manufacturer:", "Product Name:" and "Serial Number:" values without the
// label, leading blanks or trailing blanks. A "Handle " line starts the next record, so labels
// after one count only under a new "System Information" line. Returns the found parts (2
// vendor, 4 model, 8 serial, plus 1 for the record's heading): 15 when all were found.
int fgParseDmiSystem(const char* text, size_t len, ST_DMI_SYSTEM* out);

// The uptime of an uptime script line "days|hours|minutes" (a trailing newline allowed) in
// seconds into *seconds (saturated at 2^32-1; negative parts count as 0). 1 done; 0 when the
// line is empty or holds a letter (*seconds 0).
int fgParseUptimeLine(const char* line, unsigned int* seconds);

// One device line of the PCI list, "number::type::third::name" (no newline), split in place.
// Texts of one character or none read "UNKNOWN"; each is cut to its field's width.
struct ST_PCI_ROW {
  unsigned int m_uNum;
  char m_strType[128];
  char m_strThird[16];
  char m_strName[256];
};
// 1 when the line has exactly four fields and a device number from 1 to 2^31-1; 0 otherwise
// (then *row holds what was read).
int fgParsePciLine(const char* line, ST_PCI_ROW* row);

// Stores an inventory text: "UNKNOWN" as the empty inventory item (OCTET_STRING of length 0,
// gather flag 0), any other text with gather flag 1. Returns fUpdateVBList's result.
int fgPutInvText(CLaborAbstract* labor, const char* oid, const char* text);
