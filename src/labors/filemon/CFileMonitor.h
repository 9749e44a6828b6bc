// CFileMonitor: the rows of the file monitor labor, one per registered file, and the tables
// that turn a file's status into the row's type text and permission string.
#pragma once

#include <sys/stat.h>

#include "common/CLinkedList.h"

// One registered file: what the manager set and what the last read found.
struct _ST_FILEMON_INFO {
  int m_nIndex;                  // the row index, the last arc of its identifiers; 1 or more
  char m_strFileName[512];       // the name as set: a path whose last component may be a pattern
  char m_strRealFileName[1024];  // the path read last; empty until then
  char m_strBackupPath[512];     // backup directory as set; empty when none
  char m_chType;                 // create type: 0 newest match, 1 dated name
  char m_chIsFile;               // 1 when the last read found the file
  int m_nFileSize;               // size in bytes, low 32 bits
  int m_nLnkCnt;
  char m_strFileType[64];        // "REGULAR", "DIRECTORY", "CHARACTER", "BLOCK", "LINK" or "-"
  int m_nModifyTime;
  int m_nAccessTime;
  int m_nChangeTime;
  int m_nUserID;
  int m_nGrpID;
  char m_strMode[32];            // nine permission characters
  char m_strMD5Value[128];       // last digest, or "-"
  _ST_FILEMON_INFO* m_pstNext;
  _ST_FILEMON_INFO* m_pstPrev;
};

using CFileMonitorKey = TFieldKey<_ST_FILEMON_INFO, int, &_ST_FILEMON_INFO::m_nIndex>;

// The rows, ascending by index, one row per index (a second add is refused), maximum 100
// recorded but not enforced. Owned by the file monitor labor; main thread only.
class CFileMonitor : public CLinkedList<_ST_FILEMON_INFO, CFileMonitorKey, long> {
 public:
  CFileMonitor() : CLinkedList(D_LIST_ASCENDING, 100, 0, D_LIST_ASCENDING) {}

  // Builds a new row (not found, zero values, type "-", mode "---------", digest "-") and
  // inserts it. Texts longer than their fields are cut. 1; 0 when the index exists; -1 when
  // memory runs out ("[%d] %s" error text).
  int fAddFile(int index, const char* fileName, const char* backupPath, char type);
  int fAddFile(int index, const char* fileName, char type) { return fAddFile(index, fileName, "", type); }
  // Removes the row of an index: 1, or 0 when absent.
  int fDelFile(int index) { return fDeleteNode(index); }
  using CLinkedList::fGetNode;
  // The first row whose registered name equals name, or null.
  _ST_FILEMON_INFO* fGetNode(const char* name) const;
  // The index of the row registered under name, or -1.
  int fGetIndex(const char* name) const;
  // The registered name of an index, or null.
  const char* fGetFileName(int index) const;
  long fGetFileCount() const { return fGetNodeCnt(); }
  long fClearFile() { return fFreeAll(); }
};

// Clears the values a read fills (found flag, size, link count, type, times, ids, mode) to
// those of a new row; the names, the create type and the digest stay.
void fgFileMonClearAttributes(_ST_FILEMON_INFO* row);
// Fills the row's read values from a status taken without following a final link: found 1.
void fgFileMonSetAttributes(const struct stat& st, _ST_FILEMON_INFO* row);
// The type text of a file mode: "REGULAR", "DIRECTORY", "CHARACTER", "BLOCK", "LINK" or "-".
const char* fgFileMonTypeText(mode_t mode);
// The nine-character permission string of a mode (10 bytes with the terminator): read, write
// and execute per class, "s" for set-id with execute, "t"/"T" for sticky.
void fgFileMonModeString(mode_t mode, char out[10]);
