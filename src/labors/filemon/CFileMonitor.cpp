// CFileMonitor: row construction, lookups by name, and the status tables of a read.
#include "labors/filemon/CFileMonitor.h"

#include <cstdio>
#include <cstring>

namespace {

struct TypeText {
  mode_t type;
  const char* text;
};
const TypeText kTypes[] = {
    {S_IFREG, "REGULAR"}, {S_IFDIR, "DIRECTORY"}, {S_IFCHR, "CHARACTER"}, {S_IFBLK, "BLOCK"}, {S_IFLNK, "LINK"},
};

// Per class: its read, write and execute bits, its special bit, and the execute character
// with and without execute when the special bit is set.
struct ModeClass {
  mode_t read, write, exec, special;
  char specialExec, specialNoExec;
};
const ModeClass kClasses[] = {
    {S_IRUSR, S_IWUSR, S_IXUSR, S_ISUID, 's', '-'},
    {S_IRGRP, S_IWGRP, S_IXGRP, S_ISGID, 's', '-'},
    {S_IROTH, S_IWOTH, S_IXOTH, S_ISVTX, 't', 'T'},
};

}  // namespace

const char* fgFileMonTypeText(mode_t mode) {
  for (const TypeText& t : kTypes) {
    if ((mode & S_IFMT) == t.type) return t.text;
  }
  return "-";
}

void fgFileMonModeString(mode_t mode, char out[10]) {
  char* p = out;
  for (const ModeClass& c : kClasses) {
    *p++ = (mode & c.read) != 0 ? 'r' : '-';
    *p++ = (mode & c.write) != 0 ? 'w' : '-';
    const bool exec = (mode & c.exec) != 0;
    if ((mode & c.special) != 0) {
      *p++ = exec ? c.specialExec : c.specialNoExec;
    } else {
      *p++ = exec ? 'x' : '-';
    }
  }
  *p = '\0';
}

void fgFileMonClearAttributes(_ST_FILEMON_INFO* row) {
  row->m_chIsFile = 0;
  row->m_nFileSize = 0;
  row->m_nLnkCnt = 0;
  row->m_nModifyTime = row->m_nAccessTime = row->m_nChangeTime = 0;
  row->m_nUserID = row->m_nGrpID = 0;
  std::snprintf(row->m_strFileType, sizeof(row->m_strFileType), "-");
  std::snprintf(row->m_strMode, sizeof(row->m_strMode), "---------");
}

void fgFileMonSetAttributes(const struct stat& st, _ST_FILEMON_INFO* row) {
  row->m_chIsFile = 1;
  row->m_nLnkCnt = static_cast<int>(st.st_nlink);
  row->m_nFileSize = static_cast<int>(static_cast<unsigned int>(st.st_size));
  row->m_nModifyTime = static_cast<int>(st.st_mtime);
  row->m_nAccessTime = static_cast<int>(st.st_atime);
  row->m_nChangeTime = static_cast<int>(st.st_ctime);
  row->m_nUserID = static_cast<int>(st.st_uid);
  row->m_nGrpID = static_cast<int>(st.st_gid);
  std::snprintf(row->m_strFileType, sizeof(row->m_strFileType), "%s", fgFileMonTypeText(st.st_mode));
  fgFileMonModeString(st.st_mode, row->m_strMode);
}

int CFileMonitor::fAddFile(int index, const char* fileName, const char* backupPath, char type) {
  _ST_FILEMON_INFO row{};
  row.m_nIndex = index;
  std::snprintf(row.m_strFileName, sizeof(row.m_strFileName), "%s", fileName != nullptr ? fileName : "");
  std::snprintf(row.m_strBackupPath, sizeof(row.m_strBackupPath), "%s", backupPath != nullptr ? backupPath : "");
  row.m_chType = type;
  fgFileMonClearAttributes(&row);
  std::snprintf(row.m_strMD5Value, sizeof(row.m_strMD5Value), "-");
  return fAddNode(&row);
}

_ST_FILEMON_INFO* CFileMonitor::fGetNode(const char* name) const {
  if (name == nullptr) return nullptr;
  for (_ST_FILEMON_INFO* row = fGetHeadNode(); row != nullptr; row = row->m_pstNext) {
    if (std::strcmp(row->m_strFileName, name) == 0) return row;
  }
  return nullptr;
}

int CFileMonitor::fGetIndex(const char* name) const {
  const _ST_FILEMON_INFO* row = fGetNode(name);
  return row != nullptr ? row->m_nIndex : -1;
}

const char* CFileMonitor::fGetFileName(int index) const {
  const _ST_FILEMON_INFO* row = fGetNode(index);
  return row != nullptr ? row->m_strFileName : nullptr;
}
