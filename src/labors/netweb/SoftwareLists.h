// The software labor's two lists: the product rows of a pass and the entries of the path list.
#pragma once

#include "common/CLinkedList.h"

// One product row: name, version and install time, each cut to its field's width less one.
struct _ST_SW_INFO {
  char m_strSWName[257];
  char m_strSWVer[129];
  char m_strSWDate[257];
  _ST_SW_INFO* m_pstNext;
  _ST_SW_INFO* m_pstPrev;
};

// One path-list entry: product word (at most 15 characters) and install path (at most 1023).
struct _ST_FILE_PATH {
  char m_strSoftName[16];
  char m_strPath[1024];
  _ST_FILE_PATH* m_pstNext;
  _ST_FILE_PATH* m_pstPrev;
};

using CSWInfoKey = TTextKey<_ST_SW_INFO, 257, &_ST_SW_INFO::m_strSWName, false>;
using CFileFindKey = TTextKey<_ST_FILE_PATH, 16, &_ST_FILE_PATH::m_strSoftName, false>;

// Rows in the order they were added, one per product name (a second row of a name is not
// added); at most 10000 recorded, not enforced. One thread (the agent's main thread).
class CSWInfoList : public CLinkedList<_ST_SW_INFO, CSWInfoKey, long> {
 public:
  CSWInfoList() : CLinkedList(D_LIST_APPEND, 10000, 0, D_LIST_APPEND) {}
  // Adds a row of copies of the three texts (null counts as empty): 1 added, 0 the name is
  // already there, -1 no memory.
  int fAddLinkedList(const char* name, const char* version, const char* date);
  // Frees every row; the number freed.
  long fClearLinkedList() { return fFreeAll(); }
};

// Path-list entries in file order, the first entry of a product word kept. One thread.
class CFileFindList : public CLinkedList<_ST_FILE_PATH, CFileFindKey, long> {
 public:
  CFileFindList() : CLinkedList(D_LIST_APPEND, 10000, 0, D_LIST_APPEND) {}
  // Adds an entry of copies of word and path: 1 added, 0 the word is already there, -1 no
  // memory.
  int fAddLinkedList(const char* name, const char* path);
};
