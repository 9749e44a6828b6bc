// CFileMonitorLabor: the performance pass: each row's name converted, its file found (the
// newest match or the dated name), guarded against dead NFS servers, read and published.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/Clock.h"
#include "common/NfsCheck.h"
#include "labors/filemon/CFileMonitorLabor.h"
#include "labors/filemon/FileMonLog.h"
#include "labors/logmon/CLogFollow.h"
#include "messaging/QapTypes.h"

namespace {

constexpr size_t kNameOut = 512;

// Appends text to out (kNameOut bytes) as far as it fits.
void Append(char* out, const char* text, size_t length) {
  const size_t used = std::strlen(out);
  if (used + length >= kNameOut) length = kNameOut - 1 - used;
  std::memcpy(out + used, text, length);
  out[used + length] = '\0';
}

// The previous values a change is judged against.
bool Changed(const _ST_FILEMON_INFO& before, const _ST_FILEMON_INFO& now) {
  return before.m_nFileSize != now.m_nFileSize || std::strcmp(before.m_strFileType, now.m_strFileType) != 0 ||
         before.m_nModifyTime != now.m_nModifyTime || before.m_nChangeTime != now.m_nChangeTime ||
         before.m_nUserID != now.m_nUserID || before.m_nGrpID != now.m_nGrpID ||
         std::strcmp(before.m_strMode, now.m_strMode) != 0;
}

bool HasLetter(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) return true;
  }
  return false;
}

}  // namespace

int CFileMonitorLabor::fFileNameConvert(const char* pattern, char createType, char* out) {
  FM_LOGN("fFileNameConvert start(%s)", pattern);
  if (pattern == nullptr || pattern[0] == '\0') return 1;
  bool wildcard = createType == 0;
  const char* lastSlash = std::strrchr(pattern, '/');
  if (lastSlash != nullptr) {
    const std::string dir(pattern, static_cast<size_t>(lastSlash - pattern));
    if (dir.find('[') != std::string::npos && dir.find(']') != std::string::npos) {
      FM_LOGN("(FileMonitor) Middle Pattern Convert need(%s)", pattern);
      wildcard = false;
    }
  }
  for (const char* p = pattern; *p != '\0';) {
    if (*p != '[') {
      const char* next = std::strchr(p, '[');
      const size_t length = next != nullptr ? static_cast<size_t>(next - p) : std::strlen(p);
      Append(out, p, length);
      p += length;
      continue;
    }
    const char* close = std::strchr(p + 1, ']');
    if (close == nullptr) {
      FM_LOGE("%s labor [fFileNameCheck] FileName is invalid Pattern(Pattern[%s][-3])", fGetCode(), pattern);
      return -1;
    }
    const time_t now = fgClockNow();
    struct tm tmv {};
    localtime_r(&now, &tmv);
    for (const char* q = p + 1; q < close;) {
      const int token = fgNameTokenAt(q, close);
      if (token < 0) {
        FM_LOGE("%s labor [fFileNameCheck] FileName is invalid Pattern(Pattern[%s][-4])", fGetCode(), pattern);
        return -1;
      }
      const size_t length = std::strlen(fgNameTokenText(token));
      if (wildcard) {
        Append(out, "????", length);
      } else {
        char value[16];
        fgNameTokenValue(token, tmv, value, sizeof(value));
        Append(out, value, std::strlen(value));
      }
      q += length;
    }
    p = close + 1;
  }
  return 1;
}

void CFileMonitorLabor::fReadNfsList() {
  m_stNfsList = NfsList();
  m_stNfsList.m_bRead = true;
  FILE* list = std::fopen(fBinPath("../aproc/shell/NFSList.dat").c_str(), "re");
  if (list == nullptr) return;
  m_stNfsList.m_bFound = true;
  char line[2048];
  while (std::fgets(line, sizeof(line), list) != nullptr) {
    line[std::strcspn(line, "\r\n")] = '\0';
    char* bar = std::strchr(line, '|');
    if (bar == nullptr || bar == line || bar[1] == '\0') continue;
    *bar = '\0';
    m_stNfsList.m_vMounts.emplace_back(line, bar + 1);
  }
  std::fclose(list);
}

int CFileMonitorLabor::fNfsGuard(const char* dir, const char* prefix) {
  if (!m_stNfsList.m_bRead) fReadNfsList();
  if (!m_stNfsList.m_bFound) {
    FM_LOGN("%sFM - NFS Check debug_3(%s:file not found)", prefix, dir);
    return 1;
  }
  std::string server;
  for (const auto& mount : m_stNfsList.m_vMounts) {
    if (std::strncmp(mount.first.c_str(), dir, mount.first.size()) == 0) {
      server = mount.second;
      break;
    }
  }
  if (server.empty()) {
    FM_LOGN("%sFM - NFS Check debug_6(%s%s:nonNFS)", prefix, dir, "");
    return 1;
  }
  // One answer per server and pass: rows on the same mount do not wait for it again.
  auto known = m_nfsAnswers.find(server);
  const int alive = known != m_nfsAnswers.end() ? known->second : chknfsmnt(server.c_str());
  m_nfsAnswers[server] = alive;
  if (alive < 1) {
    FM_LOGE("%sFM - NFS Check debug_4(%s:NFS Down)", prefix, server.c_str());
    return -1;
  }
  FM_LOGN("FM - NFS Check debug_5(%s:NFS Alive)", server.c_str());
  return 1;
}

// The newest-file and dated-file reads share every step but the log texts and what becomes
// the path read.
int CFileMonitorLabor::fReadFile(const char* fileName, bool dated, _ST_FILEMON_INFO* row) {
  const char* prefix = dated ? "" : "4.18(FileMonitor) ";
  const char* slash = std::strrchr(fileName, '/');
  if (slash == nullptr) {
    row->m_chIsFile = 0;
    FM_LOGE("%s labor [fGetFileInfo] File not Found[FileName:%s]", fGetCode(), fileName);
    return -1;
  }
  const std::string dir(fileName, static_cast<size_t>(slash - fileName) + 1);
  const char* pattern = slash + 1;
  if (fNfsGuard(dir.c_str(), prefix) != 1) {
    row->m_chIsFile = 0;
    return -1;
  }
  // The directory keeps its "/": a link to a directory stands for the directory, and a file
  // in its place fails as "not a directory".
  struct stat st {};
  const int statResult = lstat(dir.c_str(), &st);
  const int statError = errno;
  if (statResult != 0 && statError != ENOTDIR) {
    row->m_chIsFile = 0;
    if (dated) {
      FM_LOGE("%s labor [fGetFileInfo] Stat Error (GtrFile[%s], ErrMsg[%s])", fGetCode(), dir.c_str(),
              std::strerror(statError));
    } else {
      FM_LOGE("%s labor [fGetFileInfo] lstat Error[ErrMsg[%s]]", fGetCode(), std::strerror(statError));
    }
    return -1;
  }
  if (statResult != 0 || !S_ISDIR(st.st_mode)) {
    row->m_chIsFile = 0;
    FM_LOGE("%s labor [fGetFileInfo] Directory not found(Dir[%s],ErrMsg[%s])", fGetCode(), dir.c_str(),
            std::strerror(ENOTDIR));
    return -1;
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    row->m_chIsFile = 0;
    FM_LOGE("%s labor [fGetFileInfo] Can't open Diretory([Dir[%s],ErrMsg[%s])", fGetCode(), dir.c_str(),
            std::strerror(errno));
    return -1;
  }
  // One status per matching entry; the first of equally new ones wins.
  std::string chosen;
  long long newest = 0;
  std::string path = dir;
  while (struct dirent* entry = readdir(d)) {
    if (entry->d_name[0] == '.') continue;
    if (fnmatch(pattern, entry->d_name, 0) != 0) continue;
    path.resize(dir.size());
    path += entry->d_name;
    struct stat est {};
    if (stat(path.c_str(), &est) != 0) continue;
    if (static_cast<long long>(est.st_mtime) > newest) {
      newest = est.st_mtime;
      chosen = entry->d_name;
    }
  }
  closedir(d);
  if (chosen.empty()) {
    row->m_chIsFile = 0;
    FM_LOGE("%s labor [fGetFileInfo] Can't find file(Filename[%s])", fGetCode(), pattern);
    return -1;
  }
  const std::string read = dated ? std::string(fileName) : dir + chosen;
  if (dated) {
    FM_LOGN("GtrName[%s]", (dir + chosen).c_str());
    FM_LOGN("file exists");
  }
  std::snprintf(row->m_strRealFileName, sizeof(row->m_strRealFileName), "%s", read.c_str());
  if (lstat(read.c_str(), &st) != 0) {
    FM_LOGE("%s labor [fGetFileInfo] Stat Error (GtrFile[%s], ErrMsg[%s])", fGetCode(), read.c_str(),
            std::strerror(errno));
    row->m_chIsFile = 0;
  } else {
    fgFileMonSetAttributes(st, row);
  }
  if (!dated) FM_LOGN("fGetRecentFileInfo(%s)", row->m_strRealFileName);
  return 1;
}

int CFileMonitorLabor::fSunGetRecentFileInfo(const char* fileName, char type, _ST_FILEMON_INFO* row) {
  FM_LOGN("4.18(FileMonitor) fGetFileInfo(%s,%d)", fileName, type);
  return fReadFile(fileName, false, row);
}

int CFileMonitorLabor::fGetFileInfoOld(const char* fileName, char type, _ST_FILEMON_INFO* row) {
  FM_LOGN("fGetFileInfoOld(%s,%d)", fileName, type);
  return fReadFile(fileName, true, row);
}

void CFileMonitorLabor::fPutIdName(int item, int index, long id, const char* name) {
  if (name != nullptr) {
    fPutText(item, index, name);
    return;
  }
  char text[32];
  std::snprintf(text, sizeof(text), "%ld", id);
  fPutText(item, index, text);
}

void CFileMonitorLabor::fPutTotals(int index, unsigned int count, unsigned int kilobytes) {
  if (m_nGetSubPathInfoFlag == 1) {
    fPutNumber(15, index, D_VB_UNSIGNED32, count);
    fPutNumber(16, index, D_VB_UNSIGNED32, kilobytes);
  } else {
    fPutEmpty(15, index);
    fPutEmpty(16, index);
  }
}

int CFileMonitorLabor::fGatherRow(_ST_FILEMON_INFO* row, const char* converted) {
  const int n = row->m_nIndex;
  const _ST_FILEMON_INFO before = *row;
  unsigned int count = 0, kilobytes = 0;
  if (m_nGetSubPathInfoFlag == 1) fGetPathInfo(converted, &count, &kilobytes);
  int read = 1;  // another create type reads nothing and reports what the row holds
  if (row->m_chType == 1) {
    read = fGetFileInfoOld(converted, row->m_chType, row);
  } else if (row->m_chType == 0) {
    read = fSunGetRecentFileInfo(converted, row->m_chType, row);
  }
  if (m_nMd5GatherFlag == 1) fMD5CmdJob(row);
  if (read == -1) {
    fPutItem(5, n, D_VB_BOOLEAN, &row->m_chIsFile, 1, 3);
    for (int item = 6; item <= 14; ++item) fPutEmpty(item, n);
    fPutTotals(n, count, kilobytes);
    fPutEmpty(17, n);
    fPutNumber(18, n, D_VB_UNSIGNED32, 0);
    return 1;
  }
  if (row->m_strBackupPath[0] != '\0' && std::strncmp(row->m_strBackupPath, "null", 4) != 0 &&
      std::strncmp(row->m_strBackupPath, "NULL", 4) != 0 && row->m_chIsFile == 1 && Changed(before, *row)) {
    char backup[kNameOut] = "";
    if (fFileNameConvert(row->m_strBackupPath, row->m_chType, backup) == 1 && HasLetter(backup)) {
      if (fBackupCopy(converted, backup) == -1) {
        FM_LOGE("%s labor backup failed : Original File Path[%s], BackupPath[%s]", fGetCode(), row->m_strFileName,
                backup);
        return 0;
      }
    }
  }
  fPutItem(5, n, D_VB_BOOLEAN, &row->m_chIsFile, 1, 3);
  if (row->m_chIsFile == 1) {
    fPutNumber(6, n, D_VB_UNSIGNED32, static_cast<unsigned int>(row->m_nFileSize));
    fPutNumber(7, n, D_VB_UNSIGNED32, static_cast<unsigned int>(row->m_nLnkCnt));
    fPutText(8, n, row->m_strFileType);
    fPutNumber(9, n, D_VB_TIMETICKS, static_cast<unsigned int>(row->m_nModifyTime));
    fPutNumber(10, n, D_VB_TIMETICKS, static_cast<unsigned int>(row->m_nAccessTime));
    fPutNumber(11, n, D_VB_TIMETICKS, static_cast<unsigned int>(row->m_nChangeTime));
    fPutIdName(12, n, row->m_nUserID, m_pclUidToNameList->fGetUserName(row->m_nUserID));
    fPutIdName(13, n, row->m_nGrpID, m_pclGidToNameList->fGetGroupName(row->m_nGrpID));
    fPutText(14, n, row->m_strMode);
    fPutNumber(18, n, D_VB_UNSIGNED32, 1);
  } else {
    for (int item = 6; item <= 14; ++item) fPutEmpty(item, n);
    fPutNumber(18, n, D_VB_UNSIGNED32, 0);
  }
  fPutTotals(n, count, kilobytes);
  if (m_nMd5GatherFlag == 1) {
    char digest[128] = "";
    if (fGetMD5CmdResult(n, digest) == 0) {
      std::snprintf(row->m_strMD5Value, sizeof(row->m_strMD5Value), "%s", digest);
    }
    FM_LOGN("MD5[%s][%s]", converted, row->m_strMD5Value);
    fPutText(17, n, row->m_strMD5Value);
  } else {
    fPutEmpty(17, n);
  }
  return 1;
}

int CFileMonitorLabor::fTAVGatherStart(CQapData*) {
  const int timeOk = fCheckMinimumTime();
  // A skipped pass leaves the stamp as it was, so frequent requests cannot postpone every pass.
  if (timeOk != 1 && m_lRctGtrTimeTav != 0 && m_nRealGtrFlag == 0) return 0;
  if (m_pclFileMonitor->fGetNodeCnt() == 0) {
    FM_LOGD("fTAVGatherStart filemonitor Set is zero(return)[%d]", m_nRegFMCount);
    return 1;
  }
  FM_LOGN("TAV GATHER START(Time:%d,RealFlag:%d,RegCnt:%d)", timeOk, m_nRealGtrFlag.load(), m_nRegFMCount);
  m_pclFileMonitor->fMoveFirst();
  if (fTavGtrInit() != 1) {
    FM_LOGE("%s labor [fTAVGatherStart] fTavGtrInit() Failed", fGetCode());
    m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
    return 0;
  }
  fUserNameSave();
  fGroupNameSave();
  m_nfsAnswers.clear();
  m_stNfsList = NfsList();
  while (_ST_FILEMON_INFO* row = m_pclFileMonitor->fMoveNext()) {
    char converted[kNameOut] = "";
    if (fFileNameConvert(row->m_strFileName, row->m_chType, converted) != 1) {
      FM_LOGE("fFileNameConvert (%s) return -1", row->m_strFileName);
      continue;
    }
    if (fGatherRow(row, converted) == 0) {
      m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
      return 0;
    }
  }
  fUserNameDelete();
  fGroupNameDelete();
  m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
  FM_LOGN("TAV GATHER END");
  return 1;
}
