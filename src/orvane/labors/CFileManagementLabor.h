// CFileManagementLabor: labor "2.10", the file management labor: from a manager's SET it lists
// a folder or describes one file, and deletes a file or a folder tree. The master creates it
// but does not list it, so no request reaches it there.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <unordered_map>

#include "unit/CLaborAbstract.h"

class CQapData;

// Owns the rows and the result text of the current request and the name caches of one listing.
// Main thread only: the event unit would hand it one SET at a time.
class CFileManagementLabor : public CLaborAbstract {
 public:
  // Code "2.10", gather type 0, the bindings "2.10.1.0" to "2.10.6.0" as empty OCTET_STRINGs
  // (gather flag 0).
  CFileManagementLabor();
  ~CFileManagementLabor() override;

  // No gathering: -1.
  int fTAVGatherStart(CQapData* msg) override;
  int fINVGatherStart(CQapData* msg) override;
  // 1 with the (empty) record for the six bindings; 0 with no record for a leading part of one;
  // -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Handles the bindings from pos on, each an OCTET_STRING "kind<F>path" or texts separated by
  // F: "2.10.1.0" lists ("file": one row, "directory": a row per entry), "2.10.3.0" removes
  // (a file, or a folder tree and the folder), "2.10.2.0", "2.10.4.0" to "2.10.6.0" do nothing.
  // Each is answered by one OCTET_STRING of its identifier in reply. A binding of another
  // labor after the first ends the reading. *count: the bindings handled. 1; 0 when a binding
  // is no OCTET_STRING; -1 for a RESPONSE, a missing argument or a first binding of no item.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Operations no item calls. Each sets m_strReturnMsg ("success<F>-<F>" or "faile<F>reason<F>")
  // and returns 1 when it worked, -1 when not.
  // Lines first to last (or to the end of the file with "end") into the rows, lines of up to
  // 511 characters; when line m_nMaxViewLineCnt of the file is in the range, none after it.
  int fFileView(const char* path, const char* first, const char* last);
  // Copies the file to copyName first unless copyName holds "N/A", writes "./editfile" with the
  // lines before first, text in place of lines first to last, and the rest, then copies it over
  // the file.
  int fFileEdit(const char* path, const char* first, const char* last, const char* copyName, const char* text);
  // A new empty file, mode 0770; refused when it exists.
  int fCreateFile(const char* path);
  // A new folder, mode 0770.
  int fCreateDirectory(const char* path);
  // Removes an empty folder.
  int fDeleteDirectory(const char* path);
  // Owner and group from m_strUserName and m_strGroupName (names, or ids in decimal).
  int fChangeUserGroup(const char* path);
  // The mode from the nine-character permission text m_strMode.
  int fChangeMode(const char* path);

  // One listing row of the file st describes, named name, appended to *out.
  void fAppendRow(std::string* out, const char* name, const struct stat& st);

  const std::string& fGetResultData() const { return m_strResultData; }
  const char* fGetReturnMsg() const { return m_strReturnMsg; }

  int m_nIsLnkList = 1;
  char m_strBar[4] = {0x03, 0x1F, '|', 0};
  char m_strTilde[4] = {0x03, 0x1F, '~', 0};
  char m_strUserName[16] = {};
  char m_strGroupName[16] = {};
  char m_strMode[16] = {};
  int m_nMaxViewLineCnt = 50;
  int m_nMaxViewLineByte = 512;

 private:
  // "success<F>-<F>" into m_strReturnMsg; 1.
  int fSuccess();
  // "faile<F><what><F>" (what holds the reason); -1.
  int fFail(const std::string& what);
  // Item "2.10.1.0": rows for kind and path into the rows (or the result text on failure).
  void fList(const char* kind, const char* path);
  // Item "2.10.3.0": removes by kind.
  void fRemove(const char* kind, const char* path);
  // Removes every entry of the open folder dirFd (taken over and closed) and its subfolders,
  // never following a link; each removal sets the result text.
  void fRemoveEntries(int dirFd);
  // The user and group names of the ids, cached for one request.
  const std::string& fUserName(uid_t uid);
  const std::string& fGroupName(gid_t gid);

  std::string m_strResultData;
  char m_strReturnMsg[512] = {};
  std::unordered_map<uid_t, std::string> m_mUsers;
  std::unordered_map<gid_t, std::string> m_mGroups;
};
