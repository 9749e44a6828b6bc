// The per-labor object-identifier files of both agents' gather units (".inv", ".tav"): one
// "oid:type:length:value" line per binding, written from scratch after a gather.
#pragma once

#include <cstddef>

struct ST_VB_LNKLST_;
class CLaborAbstract;

// How the lines of one kind of file are formed.
struct ST_OID_LINE_FORM {
  // An OCTET STRING longer than textWhole bytes is cut to its first textCut bytes and "...";
  // -1 writes it whole.
  int textWhole;
  int textCut;
  // 0xC1 values as signed (true) or unsigned (false) 64-bit decimals.
  bool signedLong64;
  // Longest line, its line end included. An OCTET STRING that would make the line longer is
  // cut so that its first bytes, "..." and the line end fill exactly this many characters.
  size_t lineMax;
};

// Formats one binding as a file line ("oid:type:length:value\n", a length below 1 as
// "NULL") into out (size bytes). Returns the line's length, or 0 when the binding's type has
// no line form or the line does not fit out. A line feed inside a text value is written as a
// blank, so every binding stays on its own line.
size_t fgFormatOidLine(const ST_VB_LNKLST_& rec, const ST_OID_LINE_FORM& form, char* out, size_t size);

// Writes the labor's file "<home>/aproc/inv/<code><ext>" (one "/" after the home, whether it
// ends with one or not) from scratch: the bindings whose gather flag is 1 (when
// withInventory) or 3 (when withPerformance), in table order. In print mode every written
// line is echoed to standard error after echo. A line that cannot be written is logged
// ("msg(%s) oid file write failed : %s") and ends the file. 1 when the file was opened; 0
// when the labor is missing or the file can't be created (logged). A binding whose
// identifier hidden(oid) answers 1 for (a key the labor serves) is neither written nor
// echoed.
int fgOidFileWrite(CLaborAbstract* labor, const char* home, const char* ext, bool withInventory,
                   bool withPerformance, const ST_OID_LINE_FORM& form, const char* echo,
                   int (*hidden)(const char* oid) = nullptr);
