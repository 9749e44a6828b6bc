// File-system reader over the mount table and statfs64 (see CMM_FS_Info.h).
#include "metrics/CMM_FS_Info.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/FileIo.h"
#include "common/LogCall.h"
#include "common/NfsCheck.h"
#include "common/ProcessFlags.h"
#include "metrics/CSSUtil.h"
#include "metrics/MetricGlobals.h"

// Failures go to the log at error level under the reader's source name, and stay as the
// object's error text.
#define FS_LOGE(...)                                                                        \
  do {                                                                                      \
    fSetError(errno, __VA_ARGS__);                                                          \
    if (fgLogOn(LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE) == 1)                                \
      fgLogLine(LOG_ERROR, __LINE__, "MM_FS_Info.cpp", "%s", m_strErrorMsg);                 \
  } while (0)

namespace {
const char kNfsListFile[] = "../aproc/shell/NFSList.dat";
const char kVmwareFile[] = "../aproc/shell/vmware_fs_inv.dat";
const char kVmwareCmd[] = "../../utils/ETC/Runto 5 ./shell/LINUX/VMWare_FS.sh %s 2> /dev/null";
const unsigned long long kMinTotalKb = 1000000ULL;  // smaller file systems are left out
const size_t kTextMax = 1024;                       // texts of a record are cut here

std::atomic<unsigned> g_nNextSerial{0};

// The mount table's types that are left out while EXCLUDE_FILESYSTEM_TYPE is empty.
bool IsPseudoType(const char* type) {
  return std::strstr(type, "proc") != nullptr || std::strstr(type, "usbdevfs") != nullptr ||
         std::strstr(type, "devpts") != nullptr;
}

bool IsCdromOrRpc(const char* dir, const char* dev) {
  return std::strstr(dir, "cdrom") != nullptr || std::strstr(dir, "cdrecorder") != nullptr ||
         std::strstr(dev, "cdrom") != nullptr || std::strstr(dev, "cdrecorder") != nullptr ||
         std::strstr(dev, "sunrpc") != nullptr;
}

// Writes one row into a fixed buffer with a cursor; the row then goes into the table text
// in one append. Texts are cut to the record's width, so a row never exceeds kRowMax.
const size_t kPctMax = 320;  // the widest double in fixed notation with two decimals
const size_t kRowMax = 3 * kTextMax + 2 * kPctMax + 1024;
class CRowWriter {
 public:
  explicit CRowWriter(char* buf) : m_p(buf) {}
  void Sep(const char* sep) {
    std::memcpy(m_p, sep, 3);
    m_p += 3;
  }
  void Text(const char* text) {
    size_t n = strnlen(text, kTextMax);
    std::memcpy(m_p, text, n);
    m_p += n;
  }
  void U64(unsigned long long v) { m_p = std::to_chars(m_p, m_p + 24, v).ptr; }
  // Two decimals, as printf's "%.2f" gives them.
  void Pct(double v) {
    auto r = std::to_chars(m_p, m_p + kPctMax, v, std::chars_format::fixed, 2);
    m_p = r.ec == std::errc() ? r.ptr : m_p;
  }
  char* End() const { return m_p; }

 private:
  char* m_p;
};

int SystemStatfs(const char* path, struct statfs64* out) { return ::statfs64(path, out); }
int SystemNfsCheck(const char* device) { return chknfsmnt(device); }

}  // namespace

CMM_FS_Info::CMM_FS_Info()
    : m_uFSTotalSizeTotal(0),
      m_uFSUseTotal(0),
      m_uFSFreeTotal(0),
      m_uFSAvailTotal(0),
      m_uINTotalSizeTotal(0),
      m_uINUseTotal(0),
      m_uINFreeTotal(0),
      m_uINAvailTotal(0),
      m_pclObjectBuffer(new CObjectBuffer()),
      m_nNFs(0),
      m_nCurIndex(0),
      m_nNFSFlag(0),
      m_nVMFlag(0),
      m_nIsVMWare(0),
      m_nFirstFlag(0),
      m_nRows(0),
      m_nSerial(g_nNextSerial.fetch_add(1, std::memory_order_relaxed)),
      m_fnStatfs(SystemStatfs),
      m_fnNfsCheck(SystemNfsCheck) {
  m_strResultData.reserve(10240);
}

CMM_FS_Info::~CMM_FS_Info() {
  m_pclObjectBuffer->fFreeObjects();
  delete m_pclObjectBuffer;
}

void CMM_FS_Info::fSetStatfs(FSTATFS fn) { m_fnStatfs = fn ? std::move(fn) : FSTATFS(SystemStatfs); }

void CMM_FS_Info::fSetNfsCheck(FNFSCHECK fn) { m_fnNfsCheck = fn ? std::move(fn) : FNFSCHECK(SystemNfsCheck); }

int CMM_FS_Info::fGetFSTokCount(const char* l_pstrFSName) const {
  return l_pstrFSName != nullptr ? fgFsSlashCount(l_pstrFSName) : 0;
}

int CMM_FS_Info::fFilter(const ST_MNT_ENT& e, bool table, ST_FS* fs) {
  if (g_nExcludeFilesystemCnt > 0) {
    if (fgFsListHas(e.m_pType, g_strExcludeFilesystem, g_nExcludeFilesystemCnt)) return 0;
  } else if (IsPseudoType(e.m_pType)) {
    return 0;
  }
  if (table) {
    if (g_nIncludeFilesystemCnt > 0 && !fgFsListHas(e.m_pDir, g_strIncludeFilesystem, g_nIncludeFilesystemCnt)) {
      return 0;
    }
    if (g_nFSTokenCount > 0 && fgFsSlashCount(e.m_pDir) > g_nFSTokenCount) return 0;
  }
  if (std::strstr(e.m_pType, "nfs") != nullptr) {
    m_strNfsList.append(e.m_pDir).append("|").append(e.m_pFsname).append("\n");
    if (m_nNFSFlag != 1) return 0;
    if (g_nNfsStatusCheckFlag == 1 && m_fnNfsCheck(e.m_pFsname) < 1) {
      FS_LOGE("NFS Server connect failed(%s)", e.m_pFsname);
      return 0;
    }
  }
  struct statfs64 st;
  std::memset(&st, 0, sizeof st);
  errno = 0;
  if (m_fnStatfs(e.m_pDir, &st) != 0) {
    FS_LOGE("statfs failed(%d)", errno);
    return 0;
  }
  if (IsCdromOrRpc(e.m_pDir, e.m_pFsname)) return 0;
  fgFsFigures(st, g_nFsFreeUsedFlag, fs);
  return fs->l_ulTotDskSize > kMinTotalKb ? 1 : 0;
}

void CMM_FS_Info::fKeepRecord(const ST_MNT_ENT* e, const ST_FS& fs) {
  if (static_cast<size_t>(m_nNFs) == m_vRecords.size()) m_vRecords.emplace_back(new ST_FS());
  ST_FS* rec = m_vRecords[static_cast<size_t>(m_nNFs)].get();
  *rec = fs;
  if (e != nullptr) {
    CSSUtil::fStr2Str(rec->l_strFSname, e->m_pDir, sizeof rec->l_strFSname);
    CSSUtil::fStr2Str(rec->l_strDEVname, e->m_pFsname, sizeof rec->l_strDEVname);
    CSSUtil::fStr2Str(rec->l_strFSType, e->m_pType, sizeof rec->l_strFSType);
  }
  m_pclObjectBuffer->fObjectPut(rec->l_strFSname, rec);
  ++m_nNFs;
}

void CMM_FS_Info::fKeepRow(const char* name, const char* dev, const char* type, const ST_FS& fs) {
  char buf[kRowMax];
  CRowWriter w(buf);
  ++m_nRows;
  w.Sep(ORV_TAB_ROW);
  w.U64(static_cast<unsigned long long>(m_nRows));
  w.Sep(ORV_TAB_FIELD);
  w.Text(name);
  w.Sep(ORV_TAB_FIELD);
  w.Text(dev);
  w.Sep(ORV_TAB_FIELD);
  for (unsigned long long v : {fs.l_ulTotDskSize, fs.l_ulUsdDskSize, fs.l_ulFreDskSize}) {
    w.U64(v);
    w.Sep(ORV_TAB_FIELD);
  }
  w.Pct(fs.l_dDskUsage);
  w.Sep(ORV_TAB_FIELD);
  for (unsigned long long v : {fs.l_ulAvaDskSize, fs.l_ulTotIndSize, fs.l_ulUsdIndSize, fs.l_ulFreIndSize}) {
    w.U64(v);
    w.Sep(ORV_TAB_FIELD);
  }
  w.Pct(fs.l_dIndUsage);
  w.Sep(ORV_TAB_FIELD);
  w.U64(fs.l_ulAvaIndSize);
  w.Sep(ORV_TAB_FIELD);
  w.Text(type);
  w.Sep(ORV_TAB_FIELD);
  m_strResultData.append(buf, static_cast<size_t>(w.End() - buf));
  if (g_nVAGENT_type > 0 && !fgFsListHas(type, g_strTotExcludeFilesystem, g_nTotExcludeFilesystemCnt)) {
    m_uFSTotalSizeTotal += fs.l_ulTotDskSize;
    m_uFSUseTotal += fs.l_ulUsdDskSize;
    m_uFSFreeTotal += fs.l_ulFreDskSize;
    m_uFSAvailTotal += fs.l_ulAvaDskSize;
    m_uINTotalSizeTotal += fs.l_ulTotIndSize;
    m_uINUseTotal += fs.l_ulUsdIndSize;
    m_uINFreeTotal += fs.l_ulFreIndSize;
    m_uINAvailTotal += fs.l_ulAvaIndSize;
  }
}

int CMM_FS_Info::fPass(bool table) {
  errno = 0;
  if (CSSUtil::fFile2Str(fHostPath("/etc/mtab").c_str(), &m_strMtab) < 1 && errno != 0) {
    FS_LOGE("setmntent failed(%d)", errno);
    return -1;
  }
  m_strNfsList.clear();
  if (table) {
    m_nRows = 0;
    m_uFSTotalSizeTotal = m_uFSUseTotal = m_uFSFreeTotal = m_uFSAvailTotal = 0;
    m_uINTotalSizeTotal = m_uINUseTotal = m_uINFreeTotal = m_uINAvailTotal = 0;
    m_strResultData.assign("INDEX" ORV_TAB_FIELD "FSNAME" ORV_TAB_FIELD "DISKNAME" ORV_TAB_FIELD "TOTSIZE" ORV_TAB_FIELD
                           "USEDSIZE" ORV_TAB_FIELD "FREESIZE" ORV_TAB_FIELD "USAGE" ORV_TAB_FIELD
                           "AVAILSIZE" ORV_TAB_FIELD "ITOTSIZE" ORV_TAB_FIELD "IUSEDSIZE" ORV_TAB_FIELD
                           "IFREESIZE" ORV_TAB_FIELD "IUSAGE" ORV_TAB_FIELD "IAVAILSIZE" ORV_TAB_FIELD
                           "FSTYPE" ORV_TAB_FIELD);
  } else {
    m_pclObjectBuffer->fFreeObjects();
    m_nNFs = 0;
    m_nCurIndex = 0;
  }
  char* cursor = &m_strMtab[0];
  int line = 0;
  ST_MNT_ENT e;
  ST_FS fs;
  for (;;) {
    int r = fgMntNextEntry(&cursor, &line, &e);
    if (r == 0) break;
    if (r < 0) {
      errno = 0;
      FS_LOGE("mtab line %d malformed, left out", e.m_nLine);
      continue;
    }
    if (fFilter(e, table, &fs) != 1) continue;
    if (table) {
      fKeepRow(e.m_pDir, e.m_pFsname, e.m_pType, fs);
    } else {
      fKeepRecord(&e, fs);
    }
  }
  if (m_nVMFlag == 1 && m_nIsVMWare == 1) fAddVmwareVolumes(table);
  fWriteNfsList();
  return table ? m_nRows : m_nNFs;
}

CObjectBuffer* CMM_FS_Info::fMGetFileSys() {
  if (fPass(false) < 0) return nullptr;
  m_nCurIndex = 1;
  return m_nNFs > 0 ? m_pclObjectBuffer : nullptr;
}

ST_FS* CMM_FS_Info::fMGetFileSysNext() {
  if (m_nCurIndex < 1 || m_nCurIndex > m_nNFs || static_cast<size_t>(m_nCurIndex) > m_vRecords.size()) return nullptr;
  return m_vRecords[static_cast<size_t>(m_nCurIndex++ - 1)].get();
}

int CMM_FS_Info::fGetFileSystem() {
  if (fPass(true) < 0) return -1;
  m_nCurIndex = 1;
  m_nNFs = m_nRows;
  if (m_nRows < 1) return -1;
  m_strResultData.append(ORV_TAB_ROW "zarv_token_end");
  return m_nRows;
}

void CMM_FS_Info::fAddVmwareVolumes(bool table) {
  if (m_nFirstFlag == 0) {
    char cmd[256];
    std::snprintf(cmd, sizeof cmd, kVmwareCmd, kVmwareFile);
    if (std::system(cmd) == -1) {
      // The file of an earlier run, if any, is read below.
    }
    m_nFirstFlag = 1;
  }
  std::string text;
  if (fgReadWholeFile(kVmwareFile, &text) != 1) {
    if (table) {
      FS_LOGE("VMWare file not found(%s)", kVmwareFile);
    } else {
      FS_LOGE("(FS) VMWare FS Gtr %s file not found", kVmwareFile);
    }
    return;
  }
  ST_FS fs;
  if (table) {
    fgParseVmwareFs(
        text.c_str(), &fs,
        [](const ST_FS* v, void* self) {
          static_cast<CMM_FS_Info*>(self)->fKeepRow(v->l_strFSname, v->l_strDEVname, v->l_strFSType, *v);
        },
        this);
  } else {
    fgParseVmwareFs(
        text.c_str(), &fs, [](const ST_FS* v, void* self) { static_cast<CMM_FS_Info*>(self)->fKeepRecord(nullptr, *v); },
        this);
  }
}

void CMM_FS_Info::fWriteNfsList() {
  // A list that already holds this pass's lines is left as it is: the NFS mounts rarely
  // change, and a pass then writes nothing to disk.
  if (fgReadWholeFile(kNfsListFile, &m_strNfsOld) == 1 && m_strNfsOld == m_strNfsList) return;
  // Replaced whole: the lines go to a temporary file of this object, which is then renamed
  // over the list, so a reader never sees half of it and two objects never share a temporary.
  char tag[32];
  std::snprintf(tag, sizeof tag, "_%u.", m_nSerial);
  std::string tmp;
  int fd = fgOpenPrivateTemp(kNfsListFile, tag, 0644, true, &tmp);
  if (fd < 0) {
    FS_LOGE("fopen failed(%s)", kNfsListFile);
    return;
  }
  int ok = fgWriteFull(fd, m_strNfsList.data(), m_strNfsList.size());
  if (::close(fd) != 0) ok = -1;
  if (ok != 1 || ::rename(tmp.c_str(), kNfsListFile) != 0) {
    FS_LOGE("fputs failed(%s)", kNfsListFile);
    ::unlink(tmp.c_str());
  }
}
