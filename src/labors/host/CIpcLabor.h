// CIpcLabor: what the System V IPC labors share: a script writes the host's listing of one kind
// of IPC object into a file, and each line of it with enough columns becomes one table row.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/LogMode.h"
#include "labors/host/CHostLabor.h"

// One kind of IPC object: where its listing comes from and how a line maps to the items
// 4.N.1.1 (row number) to 4.N.1.7.
struct ST_IPC_KIND {
  const char* code;     // "4.21"
  int logItem;          // LOG_ITEM_LAB(n)
  const char* command;  // run by the shell, from the agent's bin directory
  const char* outFile;  // the listing the command writes
  int minColumns;       // a line with fewer columns is skipped
  int item6Column;      // the numeric column of item 6 (5 or 6)
  int item7Column;      // the numeric column of item 7; 0: the kind has no item 7
  size_t lineBuffer;    // a line keeps at most lineBuffer - 1 characters
  // fTAVGatherStart's result when the command could not run, the listing is missing, or it is
  // empty.
  int failCommand, failMissing, failEmpty;
  int setResult;     // what a SET is answered with (1: success that changes nothing)
  int printCommand;  // 1: in print mode the command is echoed to standard error
  const char* const* known;  // the item columns, answered 0 without a row
  size_t knownCount;
};

// One line of a listing split into columns: key, identifier, owner, permissions, then two
// numbers. Texts point into the line; numbers beyond UNSIGNED32 are its largest value.
struct ST_IPC_ROW {
  int columns;            // columns found, further ones included
  const char* text[4];    // columns 1 to 4 ("" where missing)
  unsigned int number[7]; // numeric value of columns 1 to 6 (index = column); 0 where missing
};

// Gathers the listing on the direct pattern: at most once per minimum time (599 s in the
// agent), every time for a real-time request, rebuilding the whole table from the file.
// Owns the base's table and the lines of the gather in progress. Main thread only.
class CIpcLabor : public CHostLabor {
 public:
  explicit CIpcLabor(const ST_IPC_KIND& kind);

  // Runs the listing script and rebuilds the table from its file: 1 done (also for a listing
  // without rows); 0 when the minimum time has not passed (and no real-time request is
  // served); the kind's failure result when the script can't run or its file is missing or
  // empty, the table then unchanged. Every run restarts the minimum time.
  int fTAVGatherStart(CQapData* msg) override;
  // No inventory: 0.
  int fINVGatherStart(CQapData* msg) override;
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Takes nothing: the kind's SET result.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Splits line (changed in place: spaces become ends of text) into row. Returns the number
  // of columns, or 0 for a line without any digit (headers and separators).
  static int fParseLine(char* line, ST_IPC_ROW* row);
  // The leading decimal digits of text as an UNSIGNED32; 0 when text does not start with a
  // digit; 4294967295 for anything larger.
  static unsigned int fNumber(const char* text);

 private:
  // One accepted line, kept until the table is rebuilt: its texts as offsets into m_strTexts.
  struct ST_IPC_SAVED {
    size_t key, perms, owner;
    unsigned int id, item6, item7;
  };
  // Keeps an accepted line.
  void fSaveRow(const ST_IPC_ROW& row);
  // Rebuilds the table from the kept lines. Returns the number of items not added.
  int fAddRows();
  void fStamp();

  const ST_IPC_KIND& m_stKind;
  std::vector<ST_IPC_SAVED> m_vRows;  // capacity kept from gather to gather
  std::string m_strTexts;
};
