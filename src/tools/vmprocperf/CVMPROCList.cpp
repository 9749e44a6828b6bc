// The resource groups of a hypervisor sample (see CVMPROCList.h for the contracts).
#include "tools/vmprocperf/CVMPROCList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

void CopyText(char* dest, size_t size, const char* src) { std::snprintf(dest, size, "%s", src); }

}  // namespace

_ST_VM_PROC* CVMPROCList::Find(const char* name) {
  auto it = m_index.find(name);
  return it == m_index.end() ? nullptr : &m_nodes[it->second];
}

const _ST_VM_PROC* CVMPROCList::fFindNode(const char* name) const {
  auto it = m_index.find(name);
  return it == m_index.end() ? nullptr : &m_nodes[it->second];
}

int CVMPROCList::fAddNode(const _ST_VM_PROC* rec) {
  if (rec == nullptr) {
    m_nErrorCode = -1;
    std::snprintf(m_strErrorMsg, sizeof(m_strErrorMsg), "[-1] Add node is NULL");
    return -1;
  }
  try {
    if (!m_index.emplace(rec->l_strPname, m_nodes.size()).second) return -1;
    try {
      m_nodes.emplace_back();
    } catch (const std::bad_alloc&) {
      m_index.erase(rec->l_strPname);
      throw;
    }
  } catch (const std::bad_alloc&) {
    m_nErrorCode = ENOMEM;
    std::snprintf(m_strErrorMsg, sizeof(m_strErrorMsg), "[%d] %s", ENOMEM, std::strerror(ENOMEM));
    return -1;
  }
  _ST_VM_PROC& node = m_nodes.back();
  std::memset(&node, 0, sizeof(node));
  CopyText(node.l_strPname, sizeof(node.l_strPname), rec->l_strPname);
  node.l_nPid = rec->l_nPid;
  node.l_dPCPU = rec->l_dPCPU;
  return 1;
}

int CVMPROCList::fUpdateMemTotNode(const char* name, int memTot) {
  _ST_VM_PROC* node = Find(name);
  if (node == nullptr) return -1;
  node->l_nMemTot = memTot;
  return 1;
}

int CVMPROCList::fGetMemTot(const char* name) const {
  const _ST_VM_PROC* node = fFindNode(name);
  if (node == nullptr || node->l_nMemTot < 1) return -1;
  return node->l_nMemTot;
}

int CVMPROCList::fUpdateMemEtcNode(const char* name, const _ST_VM_PROC* rec) {
  _ST_VM_PROC* node = Find(name);
  if (node == nullptr) return -1;
  node->l_chGtrCheckFlag = 1;
  node->l_ulVSZ = rec->l_ulVSZ;
  node->l_ulRSS = rec->l_ulRSS;
  node->l_dPMEM = rec->l_dPMEM;
  node->l_nPPid = rec->l_nPPid;
  node->l_chStatus = rec->l_chStatus;
  // Set, not appended: a second estimate column of a group must not print "rootroot".
  CopyText(node->l_strUname, sizeof(node->l_strUname), rec->l_strUname);
  return 1;
}
