// CGatherSetLabor: the master's gather-set labor "2.9": managers switch the gathering of the
// master's listed labors off and on and read the switches; they are kept across restarts in
// "./GatherStatusFile.txt" (in the master's bin folder) and applied at start.
#pragma once

#include "orvane/labors/CGatherStatusList.h"
#include "unit/CLaborAbstract.h"

class CObjectList;
class CQapData;

// Longest settings text answered for "2.9.2.0" (m_strGatherInfo less its ending zero).
constexpr int D_GATHER_INFO_MAX = 511;

// Owns the switch list. Not owned: the labor list. Main thread only: start-up and the event
// unit's SETs.
class CGatherSetLabor : public CLaborAbstract {
 public:
  // Code "2.9", gather type 0, the bindings "4.32.1.0" and "4.32.2.0" (OCTET_STRING "2.9",
  // gather flag 1), the file name, an empty switch list.
  CGatherSetLabor();
  ~CGatherSetLabor() override;

  // Gather nothing: 1.
  int fTAVGatherStart(CQapData* msg) override;
  int fINVGatherStart(CQapData* msg) override;
  // 1 with the record when the table holds oid; 0 with no record for "4.32.1.0" and
  // "4.32.2.0"; -1 otherwise (so nothing under "2.9" is read by a GET).
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Up to two bindings from pos on: "2.9.1.0" (OCTET_STRING "code~status~...") changes the
  // switches, writes the file and applies them; "2.9.2.0" answers the switches as such a text
  // (the whole records that fit in 511 characters) in a binding of reply. Another identifier
  // ends the call. *count: the bindings taken. 1 when one was taken; 0 when a binding of the
  // wrong type (or a switch text that can't be saved) ended the call; -1 when nothing was
  // taken (no binding at pos, an identifier of none of the two), for a RESPONSE or a missing
  // argument.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Stores the labor list (not owned); 1.
  int fSetLaborList(CObjectList* list) {
    m_pclObjectList = list;
    return 1;
  }
  CObjectList* fGetLaborList() { return m_pclObjectList; }
  // Start-up: reads the file into the list and applies every switch. 1 when the file exists,
  // else 0 ("[2.9]Gather File Not Exist" logged).
  int fGatherFileChk();
  // Reads the file into the list: every whole line "code=status" (a repeated code keeps its
  // first line). 1 when a record was added; -1 when none was or the file can't be opened.
  int fAddLinkedList();
  // Changes the switches by a text of alternating codes and settings separated by "~" (a
  // code without a setting is dropped), then rewrites the file and applies every switch,
  // also for an empty text. 1; -1 when a code or setting holds a line end or a code holds
  // "=" (nothing changed, logged), or when the file can't be written (the switches are
  // applied all the same, but hold only until the master restarts).
  int fChkLinkedList(const char* text);
  // Replaces the file whole with one "code=status" line per record (a copy written beside it,
  // then renamed). 1, or -1 with the file as it was.
  int fFileWrite();
  // Fills m_strGatherInfo with "code~status~" for every record in order, as many whole
  // records as fit in 511 characters. 1.
  int fSetGatherRunGet();
  // Applies every record's setting (decimal) to the listed labor of its code. 1.
  int fSetGatherRunSet();
  // One labor's switch: 0 empties its table; a labor that was switched off gathers once at
  // once; then its run type becomes value. 1 (also when no listed labor has that code); -1
  // for a null code or an empty labor list.
  int fSetGatherRunSet(const char* code, unsigned int value);

  CObjectList* m_pclObjectList = nullptr;
  int m_nIsLnkList = 1;
  char m_strFilePath[512];
  char m_strGatherInfo[D_GATHER_INFO_MAX + 1] = {};
  CGatherStatusList* m_pclGatherInfoList;

 private:
  // Adds or changes one record; logs which.
  void fKeepSwitch(const char* code, const char* status);
};
