// CNetstatLabor: the socket table labor, code "4.12". A gather thread builds the host's table of
// TCP and UDP sockets from the socket script's output or from the kernel's socket files; the
// performance gather takes each finished table into "4.12.2.0" or "4.12.19.0".
#pragma once

#include <string>

#include "labors/netweb/CNetwebLabor.h"

// Owns the table texts and the hand-over between its gather thread and the main thread.
// Threads: the main thread calls every slot and owns m_nProtocolMode, m_nThreadProtocolMode and
// m_nFirstFlag; the gather thread writes m_stringNetAllInfo, m_strNetstatList and
// m_pstrVBNetAllInfo only while it holds a cycle of m_clHandOver, and the main thread reads them
// only while it holds the copy (the hand-over's acquire and release order them).
class CNetstatLabor : public CNetwebLabor {
 public:
  CNetstatLabor();
  ~CNetstatLabor() override;

  // First call: adds "4.12.2.0" and "4.12.19.0" as empty items (gather flag 2). Always 1.
  int fINVGatherStart(CQapData* msg) override;
  // Starts the gather thread on the first call and takes a finished table. 1 table taken; 0
  // nothing to take or the thread could not start; -1 the table is missing or has no end mark
  // (the items keep their values).
  int fTAVGatherStart(CQapData* msg) override;
  // 1 with the record when the table holds oid; 0 for "4.12.2.0", "4.12.19.0" and leading parts
  // of them; -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // "4.12.18.0" with an UNSIGNED32 value sets the protocol mode and is echoed; any other binding
  // is logged and ignored. 1; -1 for missing arguments or a RESPONSE.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Script source: reads m_strFileName into m_stringNetAllInfo, ending it with the end mark.
  // The number of lines read; 0 for an empty file (no new table); -1 when the file can't be
  // opened or its status read, or the labor is stopping.
  int fGetNetstat(int unused);
  // Kernel-file source: the four socket files of the host root into m_strNetstatList, ending it
  // with the end mark. 1; -1 only when the labor is stopping.
  int fGetAPINetstat();
  // Empties each of the two table items that exists (gather flag 2).
  void fInitTavVBList();

  // Command the thread runs for the script source and the file it reads (relative to the
  // agent's working directory).
  char m_strVellnetCmd[512];
  char m_strFileName[512];

 private:
  static void fNetstatGatherTh(CHostLabor* base);
  // Sleeps the throttle's 0.5 s when the setting asks for it at this count; false when stopping.
  bool fThrottle(long count);

  int m_nProtocolMode = 0;
  int m_nThreadProtocolMode = 0;
  int m_nFirstFlag = 0;
  std::string m_stringNetAllInfo;
  std::string m_strNetstatList;
  std::string* m_pstrVBNetAllInfo = nullptr;
};
