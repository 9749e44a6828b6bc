// CHBALabor: the host-bus-adapter labor "4.62": the Fibre Channel cards and ports of the host as
// three table texts (card inventory, port inventory, port statistics).
#pragma once

#include "labors/host/CHostLabor.h"
#include "metrics/CMM_HBA_Info.h"

// The inventory tables come from the inventory tool, which the reader starts and whose two
// files it reads: the first inventory gather runs the tool and waits for it, every later one
// starts it in the background and the first performance gather after both files exist reads
// them. The statistics table comes from a gather thread that runs the reader's passes; the main
// thread copies each finished pass.
//
// Owns its reader m_pclHBA. Threads: the main thread calls every slot, runs the inventory cycle
// (the reader's inventory files, texts and counts) and alone changes the binding table; the
// gather thread alone runs the reader's statistics passes, whose count and text the main thread
// reads only while it holds a finished cycle (m_clGather). The two sides of the reader share no
// field.
class CHBALabor : public CHostLabor {
 public:
  CHBALabor();
  ~CHBALabor() override;

  int fTAVGatherStart(CQapData* msg) override;
  // The inventory cycle: 1 when both inventory texts were published (or the background run
  // was started), -1 when a text was missing.
  int fINVGatherStart(CQapData* msg) override;
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Nothing is settable: 0.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Points the reader at a host root (tests; empty for the real host).
  void fSetRoot(const char* root);

  static const char* const kKnownOids[];
  static const size_t kKnownOidCount;

  CMM_HBA_Info* m_pclHBA;
  int m_nINVExecuteCheck;  // 1 when both inventory files exist and are to be read
  int m_nINVShellExecute;  // inventory cycle state: 1 before the first inventory gather, then 2
  CGatherHandOver m_clGather;

 private:
  // Reads both inventory files, removes them and publishes their texts: 1, or -1 when a text
  // was missing (the item keeps its value).
  int fPublishInventory();
  static void fHBAGatherTh(CHostLabor* labor);
};
