// The inventory lists of the disk I/O and file-system labors: lists of the common list family
// in append order, keyed by a name text, that refuse a second node of the same name and hold
// at most 10000 nodes. A name index finds a node without a walk.
#pragma once

#include <cstring>
#include <string>
#include <unordered_map>

#include "common/CLinkedList.h"

// Copies text into a field of N bytes, cut to N - 1 characters; the rest of the field zeroed.
template <size_t N>
inline void fgCopyField(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  if (text != nullptr) std::memcpy(field, text, strnlen(text, N - 1));
}

// A list on Rec keyed by its text field Field of N bytes. Owns its nodes and the index; one
// thread uses it at a time.
template <class Rec, size_t N, char (Rec::*Field)[N]>
class CNamedList : public CLinkedList<Rec, TTextKey<Rec, N, Field, false>, long> {
  using Base = CLinkedList<Rec, TTextKey<Rec, N, Field, false>, long>;

 public:
  static constexpr long kMaxNodes = 10000;

  CNamedList() : Base(D_LIST_APPEND, kMaxNodes, 1, D_LIST_APPEND) {}

  // Appends a copy of rec unless a node of its name exists or the list is full. 1 added, 0
  // refused, -1 when memory can't be had.
  int fAddRecord(const Rec& rec) {
    if (this->fGetNodeCnt() >= kMaxNodes) return 0;
    auto placed = m_mIndex.emplace(std::string(rec.*Field), nullptr);
    if (!placed.second) return 0;
    const int added = this->fAddNode(&rec);
    if (added != 1) {
      m_mIndex.erase(placed.first);
      return added;
    }
    placed.first->second = this->fGetEndNode();
    return 1;
  }
  // The node of that name, or null.
  Rec* fGetNamed(const char* name) const {
    auto it = m_mIndex.find(name != nullptr ? name : "");
    return it != m_mIndex.end() ? it->second : nullptr;
  }
  // Frees every node; returns how many.
  long fClearLinkedList() {
    m_mIndex.clear();
    return this->fFreeAll();
  }

 private:
  std::unordered_map<std::string, Rec*> m_mIndex;
};

// A disk of the disk inventory.
typedef struct _ST_DISKIO_INFO {
  char m_strDEVName[257];  // device name ("/dev/sda"); the key
  char m_strVendor[129];
  char m_strType[129];
  unsigned long m_nTotalSize;  // as the reader gives it (1-KB blocks / 1000)
  char m_strSpeed[16];
  struct _ST_DISKIO_INFO* m_pstNext;
  struct _ST_DISKIO_INFO* m_pstPrev;
} ST_DISKIO_INFO;

// The disk inventory list (and the CD-ROM list, whose nodes carry the model as name).
class CDiskIOList : public CNamedList<ST_DISKIO_INFO, 257, &ST_DISKIO_INFO::m_strDEVName> {
 public:
  // Appends a disk, each text cut to its field. 1 added, 0 refused (a name already listed, or
  // the list full), -1 without memory.
  int fAddLinkedList(const char* name, const char* speed, const char* vendor, const char* type,
                     const unsigned long* totalSize) {
    ST_DISKIO_INFO rec{};
    fgCopyField(rec.m_strDEVName, name);
    fgCopyField(rec.m_strSpeed, speed);
    fgCopyField(rec.m_strVendor, vendor);
    fgCopyField(rec.m_strType, type);
    rec.m_nTotalSize = totalSize != nullptr ? *totalSize : 0;
    return fAddRecord(rec);
  }
};

// A file system of the file-system inventory.
typedef struct _ST_FILESYSTEM_INFO {
  char m_strDEVName[129];
  char m_strFSname[129];  // mount point; the key
  char m_strFSType[129];
  unsigned long long m_nFSTotalSize;
  unsigned long long m_nINTotalSize;
  struct _ST_FILESYSTEM_INFO* m_pstNext;
  struct _ST_FILESYSTEM_INFO* m_pstPrev;
} ST_FILESYSTEM_INFO;

// The file-system inventory list.
class CFileSystemList : public CNamedList<ST_FILESYSTEM_INFO, 129, &ST_FILESYSTEM_INFO::m_strFSname> {
 public:
  // Appends a file system, texts cut to 128 characters. Results as CDiskIOList's.
  int fAddLinkedList(const char* mountPoint, const char* device, const char* type, unsigned long long totalSize,
                     unsigned long long inodeTotal) {
    ST_FILESYSTEM_INFO rec{};
    fgCopyField(rec.m_strFSname, mountPoint);
    fgCopyField(rec.m_strDEVName, device);
    fgCopyField(rec.m_strFSType, type);
    rec.m_nFSTotalSize = totalSize;
    rec.m_nINTotalSize = inodeTotal;
    return fAddRecord(rec);
  }
  ST_FILESYSTEM_INFO* fGetNode(const char* mountPoint) const { return fGetNamed(mountPoint); }
};
