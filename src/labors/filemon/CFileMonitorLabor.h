// CFileMonitorLabor: the file monitor labor, code "4.18". Managers register files by SET (a
// row: index, name or directory with a pattern and date tokens, create type, optional backup
// directory); every performance pass reads each row's file attributes, its owner and group
// names, optionally the totals below the path and an MD5 digest, and copies a changed file
// into the backup directory. Answers come from the labor's binding table "4.18.1.k.n".
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "labors/filemon/CFileMonitor.h"
#include "labors/filemon/CNameCacheList.h"
#include "unit/CLaborAbstract.h"

// Owns the row list and both name caches. Every operation runs on the agent's main thread
// (called by the unit framework); the only outside work is the background checksum job,
// which meets the labor through its result files.
class CFileMonitorLabor : public CLaborAbstract {
 public:
  CFileMonitorLabor();
  ~CFileMonitorLabor() override;
  CFileMonitorLabor(const CFileMonitorLabor&) = delete;
  CFileMonitorLabor& operator=(const CFileMonitorLabor&) = delete;

  // The timed runner's limit in seconds for the checksum job; the runner kills the job 5
  // seconds after it, so no job outlives kMd5Limit + 5 seconds.
  static constexpr int kMd5Limit = 300;

  // The performance pass over every row: 1 when it ran to the end or there are no rows; 0
  // when the minimum-time guard skipped it or it was cut short.
  int fTAVGatherStart(CQapData* msg) override;
  // Nothing to gather: 1.
  int fINVGatherStart(CQapData* msg) override;
  // 1 with *rec set when the table holds oid; 0 (null *rec) for a column identifier of items
  // 1 to 17 or a leading part of one; -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // One SET from binding pos on: registers, changes or deletes a row. 1 done; 0 the SET failed
  // (the failing binding is answered as received); -1 missing arguments or a RESPONSE.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Converts a registered name (date tokens in brackets) and appends it to out (512 bytes):
  // create type 0 gives a wildcard pattern ("?" per token character), another type the
  // current local date and time; a directory part holding a group always converts for real.
  // 1, or -1 for an unclosed bracket or a character that begins no token.
  int fFileNameConvert(const char* pattern, char createType, char* out);
  // Create type 0: the newest entry of the directory whose name matches the pattern, read
  // without following a final link. 1 (m_chIsFile says whether the read succeeded) or -1.
  int fSunGetRecentFileInfo(const char* fileName, char type, _ST_FILEMON_INFO* row);
  // Create type 1: the converted name itself. 1 or -1 as above.
  int fGetFileInfoOld(const char* fileName, char type, _ST_FILEMON_INFO* row);

  // Fill the name caches from the account files: 1, or -1 when the file cannot be opened.
  int fUserNameSave();
  int fGroupNameSave();
  void fUserNameDelete() { m_pclUidToNameList->fClearUidList(); }
  void fGroupNameDelete() { m_pclGidToNameList->fClearGidList(); }

  // Starts the row's checksum job unless one is in progress. 1.
  int fMD5CmdJob(_ST_FILEMON_INFO* row);
  // 0 with the digest (33 bytes) when a finished valid result was picked up; -1 otherwise.
  int fGetMD5CmdResult(int index, char* digest);
  // Makes the backup directory, copies the source into it under a dated name and removes the
  // labor's old copies. 1 when the directory was ready, 0 when it cannot be made, -1 when the
  // source has no base name.
  int fBackupCopy(const char* fileName, const char* backupPath);
  // Removes the labor's copies dated before now less two days from the backup directory.
  void fOldLogFileCheck(long now, const char* backupPath);
  // Local time of now as "YYYYMMDD-hhmmss"; returns now.
  long fGetDayTime(char* text, size_t size);
  // Local time of when as "YYYYMMDD" (type 0) or "YYYYMMDD-hhmmss" (type 1); returns when.
  long fGetDayTime(long when, char* text, size_t size, int type);
  // The entry count and total kilobytes below a path, from the tree-total script or, when it
  // cannot be started, the built-in walk. 1 from the script, 2 from the walk, 0 when the
  // script was stopped for time (count and size 0).
  int fGetPathInfo(const char* fileName, unsigned int* count, unsigned int* kilobytes);

  // Where the agent's bin directory is (the labor's relative files and programs hang off it)
  // and the host root the account files are read under. Set before the first pass.
  void fSetBinDir(const std::string& dir) { m_strBinDir = dir; }
  void fSetHostRoot(const std::string& root) { m_strHostRoot = root; }
  CFileMonitor* fGetFileMonitor() { return m_pclFileMonitor; }

  int m_nDepthLimit = 30;          // depth limit of the built-in tree walk
  int m_nGetSubPathInfoFlag = 0;   // 1: items 15 and 16 are gathered
  int m_nMd5GatherFlag = 0;        // 1: item 17 is gathered
  int m_nRegFMCount = 0;           // registered rows, for the log lines

 private:
  struct SetRequest;
  int fSetRead(CQapData* request, int pos, int* count, CQapData* reply, SetRequest* set);
  int fSetDelete(const SetRequest& set);
  int fSetUpdate(_ST_FILEMON_INFO* row, const SetRequest& set);
  int fSetAdd(int pos, int count, const SetRequest& set);

  // The table's binding "item.index": replaced when present, added otherwise.
  void fPutItem(int item, int index, char type, const void* value, int length, int flag);
  void fPutNumber(int item, int index, char type, unsigned int value, int flag = 3);
  void fPutText(int item, int index, const char* text, int flag = 3);
  void fPutEmpty(int item, int index, int flag = 2);
  // The pass for one row after its name converted; 0 when a failed backup copy ends the pass.
  int fGatherRow(_ST_FILEMON_INFO* row, const char* converted);
  // The NFS guard for a directory: 1 local or alive, -1 on a mount whose server is down. The
  // mount list is read once and each server asked once per pass.
  int fNfsGuard(const char* dir, const char* prefix);
  // Reads NFSList.dat into m_stNfsList: its "mount|server" lines, in order.
  void fReadNfsList();
  // The reads of both create types: dated 1 reads the converted name itself.
  int fReadFile(const char* fileName, bool dated, _ST_FILEMON_INFO* row);
  // Item 12 or 13: the cached name, or the id in decimal when there is none.
  void fPutIdName(int item, int index, long id, const char* name);
  // Items 15 and 16: the totals when they are gathered, else empty.
  void fPutTotals(int index, unsigned int count, unsigned int kilobytes);
  // The built-in walk below a directory at depth, adding files and bytes.
  void fGetCountSize(const std::string& dir, int depth, unsigned long long* count, unsigned long long* bytes);
  std::string fBinPath(const char* relative) const;

  CFileMonitor* m_pclFileMonitor;
  CUidToNameList* m_pclUidToNameList;
  CGidToNameList* m_pclGidToNameList;
  std::string m_strBinDir = ".";
  std::string m_strHostRoot;
  std::map<std::string, int> m_nfsAnswers;  // server field -> chknfsmnt's answer, this pass
  // NFSList.dat as this pass read it: mount prefix and server of each line.
  struct NfsList {
    bool m_bRead = false;   // read in this pass
    bool m_bFound = false;  // the file opened
    std::vector<std::pair<std::string, std::string>> m_vMounts;
  };
  NfsList m_stNfsList;
};

// Built-in count and total size of the files below dir, as the tree-total script gives them:
// names beginning with "." are neither counted nor entered, links are counted and never
// followed, directories deeper than depthLimit (dir's own entries being depth 1) are skipped.
void fgFileMonWalk(const std::string& dir, int depthLimit, unsigned long long* count, unsigned long long* bytes);
