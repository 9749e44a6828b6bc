// CClusterInfoLabor: the cluster labor, code "4.41". While CPU_STR_GATHER is on, a gather thread
// runs the cluster script once per gather interval; the performance gather serves the marked
// lines of its output as "4.41.5.0".
#pragma once

#include <string>

#include "labors/netweb/CNetwebLabor.h"

// Appends to text what the marked lines of a cluster script output give: for each line holding
// "ZARV|", everything after its first marker (line end included); other lines are logged and
// skipped. The last line end of the result is removed. Returns the number of marked lines.
int fgClusterText(const char* path, std::string* text);

// Owns the cluster text and the hand-over between its gather thread and the main thread.
// Threads: the gather thread writes m_strClusterInfo only while it holds a cycle of
// m_clHandOver; the main thread reads it only while it holds the copy.
class CClusterInfoLabor : public CNetwebLabor {
 public:
  CClusterInfoLabor();
  ~CClusterInfoLabor() override;

  // The labor has no inventory items: 0.
  int fINVGatherStart(CQapData* msg) override;
  // With CPU_STR_GATHER on: starts the gather thread on the first call and serves a finished
  // text (1); 0 when nothing is finished, the thread could not start or the setting is off.
  int fTAVGatherStart(CQapData* msg) override;
  // 1 with the record when the table holds oid; 0 for "4.41.5.0" and its leading parts; -1
  // otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // The cluster text is read-only: 0 for every SET.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Runs the cluster command and rebuilds the text from its output (empty when the output
  // can't be opened or holds no marked line). 0.
  int fGetClusterList();

  // The command that writes the cluster output, and that output (relative to the agent's
  // working directory).
  char m_strClusterNCmd[128];
  char m_strClusterOUT[128];

 private:
  static void fClusterGatherTh(CHostLabor* base);
  static void fReadCluster(CHostLabor* base);

  std::string m_strClusterInfo;
};
