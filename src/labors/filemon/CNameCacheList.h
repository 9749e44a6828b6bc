// CUidToNameList and CGidToNameList: the file monitor's caches that turn owner and group ids
// into names, filled from the account files once per gather pass.
#pragma once

#include <functional>
#include <map>

#include "common/CLinkedList.h"

// One user: id and name (at most 63 characters).
struct _ST_UIDTONAME_INFO {
  long m_lUID;
  char m_strUserName[64];
  _ST_UIDTONAME_INFO* m_pstNext;
  _ST_UIDTONAME_INFO* m_pstPrev;
};

// One group: id (the field keeps the user record's name) and name (at most 63 characters).
struct _ST_GIDTONAME_INFO {
  long m_lUID;
  char m_strGroupName[64];
  _ST_GIDTONAME_INFO* m_pstNext;
  _ST_GIDTONAME_INFO* m_pstPrev;
};

// The list of one cache: ascending by id, the first name of an id wins (duplicates refused),
// maximum 100 recorded but not enforced. Beside the links it keeps an id index, so filling
// from an account file of n lines and looking up ids cost O(n log n), not O(n^2). Owned and
// used by the file monitor labor on the agent's main thread only; no locking.
template <class Rec, char (Rec::*Name)[64]>
class CIdNameList : public CLinkedList<Rec, TFieldKey<Rec, long, &Rec::m_lUID>, long> {
  using Base = CLinkedList<Rec, TFieldKey<Rec, long, &Rec::m_lUID>, long>;

 public:
  CIdNameList() : Base(D_LIST_ASCENDING, 100, 0, D_LIST_ASCENDING) {}

  // Inserts the id with a copy of the name (cut to 63 characters). 1; 0 when the id is
  // present; -1 when memory runs out (error code and "[%d] %s" text set).
  int fAddIdName(long id, const char* name) {
    if (m_index.count(id) != 0) return 0;
    Rec record{};
    record.m_lUID = id;
    std::snprintf(record.*Name, sizeof(record.*Name), "%s", name != nullptr ? name : "");
    auto next = m_index.upper_bound(id);
    Rec* position = next != m_index.end() ? next->second : nullptr;
    const int result = this->fInsertAt(&record, position);
    if (result != 1) return result;
    Rec* fresh = position != nullptr ? position->m_pstPrev : this->fGetEndNode();
    try {
      m_index.emplace_hint(next, id, fresh);
    } catch (...) {
      Base::fRemoveNode(fresh);
      this->fSetError(ENOMEM, nullptr);
      return -1;
    }
    return 1;
  }

  // The record of the id, or null.
  Rec* fGetNode(long id) const {
    auto it = m_index.find(id);
    return it != m_index.end() ? it->second : nullptr;
  }
  // The first record (in id order) whose name equals name exactly, or null.
  Rec* fGetNode(const char* name) const {
    if (name == nullptr) return nullptr;
    for (Rec* node = this->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
      if (std::strcmp(node->*Name, name) == 0) return node;
    }
    return nullptr;
  }
  using Base::fGetNode;
  // The id of the record named name, as int, or -1.
  int fGetIndex(const char* name) const {
    const Rec* node = fGetNode(name);
    return node != nullptr ? static_cast<int>(node->m_lUID) : -1;
  }
  // The name of the id, or null.
  const char* fGetName(long id) const {
    const Rec* node = fGetNode(id);
    return node != nullptr ? node->*Name : nullptr;
  }
  // Removes the id's record: 1, or 0 when absent.
  int fDeleteNode(long id) {
    auto it = m_index.find(id);
    if (it == m_index.end()) return 0;
    Base::fRemoveNode(it->second);
    m_index.erase(it);
    return 1;
  }
  int fDelFile(long id) { return fDeleteNode(id); }
  // Frees every record; the number freed.
  long fFreeAll() {
    m_index.clear();
    return Base::fFreeAll();
  }
  long fGetFileCount() const { return this->fGetNodeCnt(); }

 private:
  std::map<long, Rec*> m_index;
};

class CUidToNameList : public CIdNameList<_ST_UIDTONAME_INFO, &_ST_UIDTONAME_INFO::m_strUserName> {
 public:
  int fAddUidName(long id, const char* name) { return fAddIdName(id, name); }
  _ST_UIDTONAME_INFO* fGetUserNode(long id) const { return fGetNode(id); }
  const char* fGetUserName(long id) const { return fGetName(id); }
  long fClearUidList() { return fFreeAll(); }
};

class CGidToNameList : public CIdNameList<_ST_GIDTONAME_INFO, &_ST_GIDTONAME_INFO::m_strGroupName> {
 public:
  int fAddGidName(long id, const char* name) { return fAddIdName(id, name); }
  _ST_GIDTONAME_INFO* fGetGroupNode(long id) const { return fGetNode(id); }
  const char* fGetGroupName(long id) const { return fGetName(id); }
  long fClearGidList() { return fFreeAll(); }
};

// Reads an account file ("/etc/passwd" or "/etc/group" form) and calls add(name, id) for each
// line of three fields or more: fields are split at every ":" (empty fields count), the first
// is the name, the third the id, which must be a decimal number (a line whose third field is
// not one adds nothing). Whole lines are read, however long. 1, or -1 when the file cannot be
// opened.
int fgReadAccountFile(const char* path, const std::function<void(const char* name, long id)>& add);
// The same into a cache: the first name of an id wins.
int fgReadAccountFile(const char* path, CUidToNameList* list);
int fgReadAccountFile(const char* path, CGidToNameList* list);
