// The resource groups (virtual machines) of a hypervisor sample, in the order of their CPU
// columns, with the figures vmprocperf prints for each.
#pragma once

#include <deque>
#include <string>
#include <unordered_map>

// One group, in the shape of a process-table row.
struct _ST_VM_PROC {
  char l_strPname[4097];  // group name, the list key
  char l_strUname[33];    // "root" once the memory figures are set
  char l_strCTime[22];    // not filled
  char l_strStart[22];    // not filled
  int l_nPid;             // group id
  int l_nPPid;            // 1 once the memory figures are set
  int l_nNice;
  int l_nPriority;
  char l_chStatus;        // 'R' once the memory figures are set
  unsigned long l_ulVSZ;  // KB
  unsigned long l_ulRSS;  // KB, equal to l_ulVSZ
  float l_dPCPU;          // CPU used, percent of one CPU
  float l_dPMEM;          // active memory estimate, percent
  int l_nThreads;
  int l_nCTime;
  int l_nStart;
  int l_nMemTot;          // group memory size in MB
  char l_chGtrCheckFlag;  // 1 once the memory figures are set; only such groups are printed
};

// Owns the groups (one per name, appended). One thread only.
class CVMPROCList {
 public:
  CVMPROCList() = default;
  CVMPROCList(const CVMPROCList&) = delete;
  CVMPROCList& operator=(const CVMPROCList&) = delete;

  // Appends a group with the name, id and CPU figure of rec. 1; -1 when the name is already
  // listed or rec is null (m_strErrorMsg then says so).
  int fAddNode(const _ST_VM_PROC* rec);
  // Sets the memory size (MB) of the named group: 1, or -1 when it is not listed.
  int fUpdateMemTotNode(const char* name, int memTot);
  // The memory size (MB) of the named group, or -1 when it is not listed or below 1.
  int fGetMemTot(const char* name) const;
  // Sets the memory figures of the named group from rec (VSZ, RSS, %MEM, parent id, status,
  // user name) and its print flag: 1, or -1 when it is not listed.
  int fUpdateMemEtcNode(const char* name, const _ST_VM_PROC* rec);
  // The named group, or null.
  const _ST_VM_PROC* fFindNode(const char* name) const;
  // The groups in list order.
  const std::deque<_ST_VM_PROC>& fNodes() const { return m_nodes; }
  long fGetNodeCnt() const { return static_cast<long>(m_nodes.size()); }

  int m_nErrorCode = 0;
  char m_strErrorMsg[256] = {};

 private:
  _ST_VM_PROC* Find(const char* name);

  std::deque<_ST_VM_PROC> m_nodes;
  std::unordered_map<std::string, size_t> m_index;  // name to position in m_nodes
};
