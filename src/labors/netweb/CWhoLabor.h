// CWhoLabor: the login labor, code "4.42". A gather thread rebuilds the login table from utmp
// once per gather interval; the performance gather serves it as "4.42.1.0".
#pragma once

#include <memory>

#include "labors/netweb/CNetwebLabor.h"
#include "labors/netweb/WhoInfo.h"

// Owns the login reader and the hand-over between its gather thread and the main thread.
// Threads: the gather thread uses m_pclWho only while it holds a cycle of m_clHandOver; the main
// thread reads the reader's text only while it holds the copy.
class CWhoLabor : public CNetwebLabor {
 public:
  CWhoLabor();
  ~CWhoLabor() override;

  // Nothing to gather: 1.
  int fINVGatherStart(CQapData* msg) override;
  // Starts the gather thread on the first call and serves a finished table as "4.42.1.0". 1 when
  // the item was refreshed; 0 otherwise (no table finished, or the thread could not start).
  int fTAVGatherStart(CQapData* msg) override;
  // 1 with the record when the table holds oid; 0 for "4.42.1.0" and its leading parts; -1
  // otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // The login table is read-only: 0 for every SET.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

 private:
  static void fWhoGatherTh(CHostLabor* base);
  static void fReadWho(CHostLabor* base);

  std::unique_ptr<CMM_WHO_Info> m_pclWho;
};
