// HBA reader over /sys/class/fc_host (see CMM_HBA_Info.h).
#include "metrics/CMM_HBA_Info.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Clock.h"
#include "common/LogCall.h"
#include "metrics/CSSUtil.h"
#include "metrics/InvFile.h"
#include "metrics/MetricGlobals.h"
#include "metrics/TableText.h"

namespace {

const char kHeader[] = "INDEX" ORV_TAB_FIELD "PORT_WWN" ORV_TAB_FIELD "NAME" ORV_TAB_FIELD "PORT_STATUS" ORV_TAB_FIELD
                       "INPUT_REQUESTS" ORV_TAB_FIELD "OUTPUT_REQUESTS" ORV_TAB_FIELD "INPUT_MEGABYTES" ORV_TAB_FIELD
                       "OUTPUT_MEGABYTES" ORV_TAB_FIELD "IO_MEGABYTES" ORV_TAB_FIELD "IOPS" ORV_TAB_FIELD;

// Copies text cut to size - 1 characters, terminated.
void CopyCut(char* out, size_t size, const char* text) {
  const size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// Reads at most 256 bytes of a file's start into buf (terminated): the byte count, or -1 with
// errno set when the file can't be opened or read.
long ReadHead(const char* path, char (&buf)[257]) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t got = 0;
  while (got < 256) {
    ssize_t n = read(fd, buf + got, 256 - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  buf[got] = '\0';
  return static_cast<long>(got);
}

}  // namespace

CMM_HBA_Info::CMM_HBA_Info()
    : m_const_pstrHBATavInfo(nullptr),
      m_nInsertFirst(0),
      m_stOldIoTime{0, 0},
      m_dElapsedTime(0.0),
      m_pstIO(new ST_HBA_IO()),
      m_nHBACount(0),
      m_strCardDataPath("../aproc/shell/HBACardINVStrInfo.dat"),
      m_strPortDataPath("../aproc/shell/HBAPortINVStrInfo.dat"),
      m_nHBAINVCardCnt(0),
      m_nHBAINVPortCnt(0) {
  m_pStrHBACardINV.reserve(10240);
  m_pStrHBAPortINV.reserve(10240);
  fSetElapsedTime();
}

CMM_HBA_Info::~CMM_HBA_Info() { delete m_pstIO; }

int CMM_HBA_Info::fSetElapsedTime() {
  m_dElapsedTime = CSSUtil::fElapsedSince(&m_stOldIoTime);
  return 1;
}

int CMM_HBA_Info::fGetFileInfoChar(const char* path, char* out, size_t size) {
  if (out == nullptr || size < 1) return -1;
  out[0] = '\0';
  char buf[257];
  const long n = ReadHead(path, buf);
  if (n < 0) {
    fLogError("fGetFileInfoChar open failed[%s]", path);
    return -1;
  }
  if (n == 0) return -1;
  char* nl = std::strchr(buf, '\n');
  if (nl != nullptr) *nl = '\0';
  CopyCut(out, size, buf);
  return 1;
}

int CMM_HBA_Info::fGetFileInfoLong(const char* path, unsigned long long* out) {
  char buf[257];
  const long n = ReadHead(path, buf);
  if (n < 0) {
    fLogError("fGetFileInfoLong open failed[%s]", path);
    return -1;
  }
  if (n == 0) return -1;
  const char* p = buf;
  while (*p == ' ' || *p == '\t') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  unsigned long long v = 0;
  const char* digits = p;
  for (;; ++p) {
    unsigned d;
    if (*p >= '0' && *p <= '9') {
      d = static_cast<unsigned>(*p - '0');
    } else if (*p >= 'a' && *p <= 'f') {
      d = static_cast<unsigned>(*p - 'a' + 10);
    } else if (*p >= 'A' && *p <= 'F') {
      d = static_cast<unsigned>(*p - 'A' + 10);
    } else {
      break;
    }
    if (v >> 60 != 0) {
      fLogError("fGetFileInfoLong too large[%s]", path);
      return -1;
    }
    v = (v << 4) | d;
  }
  const bool none = p == digits;
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  if (none || (*p != '\0' && *p != '\n')) {  // only the first line counts
    fLogError("fGetFileInfoLong not a number[%s]", path);
    return -1;
  }
  *out = v;
  return 1;
}

void CMM_HBA_Info::fWWNtoString(const char* wwn, char* out, size_t size) {
  if (out == nullptr || size < 1) return;
  size_t len = strnlen(out, size - 1);
  auto put = [&](char c) {
    if (len + 1 < size) out[len++] = c;
  };
  const char* hex = std::strstr(wwn, "0x");
  if (hex == nullptr) {
    for (const char* p = wwn; *p != '\0'; ++p) put(*p);
  } else {
    int i = 0;
    for (const char* p = hex + 2; *p != '\0'; ++p) {
      put(static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
      ++i;
      if (i % 2 == 0 && i <= 14) put('-');
    }
  }
  out[len] = '\0';
}

int CMM_HBA_Info::fReadPort(const std::string& dir, const char* name, ST_HBA_OLD_LIST* rec) {
  struct Counter {
    const char* file;
    unsigned long long* value;
  } counters[] = {{"statistics/fcp_input_megabytes", &rec->l_ulInputMB},
                  {"statistics/fcp_output_megabytes", &rec->l_ulOutputMB},
                  {"statistics/fcp_input_requests", &rec->l_ulInputCnt},
                  {"statistics/fcp_output_requests", &rec->l_ulOutputCnt}};
  auto path = [&](const char* file) -> const char* {
    m_strPath.assign(dir).append("/").append(name).append("/").append(file);
    return m_strPath.c_str();
  };
  std::memset(rec, 0, sizeof(*rec));
  CopyCut(rec->l_strDevName, sizeof(rec->l_strDevName), name);
  char wwn[257];
  const char* failed = nullptr;
  if (fGetFileInfoChar(path("port_name"), wwn, sizeof(wwn)) != 1) {
    failed = "port_name";
  } else {
    fWWNtoString(wwn, rec->l_strPWWN, sizeof(rec->l_strPWWN));
    for (const Counter& c : counters) {
      if (fGetFileInfoLong(path(c.file), c.value) != 1) {
        failed = c.file;
        break;
      }
    }
  }
  if (failed == nullptr && fGetFileInfoChar(path("port_state"), rec->l_strState, sizeof(rec->l_strState)) != 1) {
    failed = "port_state";
  }
  if (failed == nullptr) return 1;
  fLogError("HBA port %s skipped: %s can't be read", name, failed);
  return -1;
}

int CMM_HBA_Info::fGatherHBATav() {
  m_nHBACount = 0;
  m_stringHBATav.clear();
  m_stringHBATav.append(kHeader);
  fSetElapsedTime();
  const std::string dir = fHostPath("/sys/class/fc_host");
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    fLogError("%s open failed(%d)", dir.c_str(), errno);
    return -1;
  }
  m_vPorts.clear();
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) m_vPorts.emplace_back(e->d_name);
  }
  closedir(d);
  // Rows in host-number order (host2 before host10), whatever order the directory lists.
  std::sort(m_vPorts.begin(), m_vPorts.end(),
            [](const std::string& a, const std::string& b) { return strverscmp(a.c_str(), b.c_str()) < 0; });
  // An interval that is not above 0 gives no rates: the pass only lays readings down.
  const bool layDown = !(m_dElapsedTime > 0.0);
  ST_HBA_OLD_LIST now;
  for (const std::string& name : m_vPorts) {
    if (fReadPort(dir, name.c_str(), &now) != 1) continue;
    auto it = m_HBA_Map.find(name);
    if (m_nInsertFirst == 0 || it == m_HBA_Map.end() || layDown) {
      m_HBA_Map[name] = now;
      continue;
    }
    ST_HBA_OLD_LIST& old = it->second;
    auto rate = [this](unsigned long long cur, unsigned long long prev) {
      return cur >= prev ? static_cast<double>(cur - prev) / m_dElapsedTime : 0.0;
    };
    ST_HBA_IO* r = m_pstIO;
    std::memcpy(r->l_strDevName, now.l_strDevName, sizeof(r->l_strDevName));
    std::memcpy(r->l_strState, now.l_strState, sizeof(r->l_strState));
    std::memcpy(r->l_strPWWN, now.l_strPWWN, sizeof(r->l_strPWWN));
    r->l_fInputMB = rate(now.l_ulInputMB, old.l_ulInputMB);
    r->l_fOutputMB = rate(now.l_ulOutputMB, old.l_ulOutputMB);
    r->l_fInputCnt = rate(now.l_ulInputCnt, old.l_ulInputCnt);
    r->l_fOutputCnt = rate(now.l_ulOutputCnt, old.l_ulOutputCnt);
    r->l_fIOMega = r->l_fInputMB + r->l_fOutputMB;
    r->l_fIOPS = r->l_fInputCnt + r->l_fOutputCnt;
    old = now;
    const double values[] = {r->l_fInputCnt, r->l_fOutputCnt, r->l_fInputMB,
                             r->l_fOutputMB, r->l_fIOMega,    r->l_fIOPS};
    m_stringHBATav.append(ORV_TAB_ROW);
    fgAppendInt(&m_stringHBATav, ++m_nHBACount);
    for (const char* text : {r->l_strPWWN, r->l_strDevName, r->l_strState}) {
      m_stringHBATav.append(ORV_TAB_FIELD);
      m_stringHBATav.append(text);
    }
    m_stringHBATav.append(ORV_TAB_FIELD);
    for (double v : values) {
      fgAppendFixed2(&m_stringHBATav, v);
      m_stringHBATav.append(ORV_TAB_FIELD);
    }
  }
  m_nInsertFirst = 1;
  m_const_pstrHBATavInfo = m_stringHBATav.c_str();
  return -1;
}

int CMM_HBA_Info::fReadInvTable(const char* path, const char* marker, std::string* table, int* count) {
  *count = 0;
  int err = 0;
  const int r = fgReadInvTable(path, marker, &m_strBuf, table, &err);
  if (r != INV_LINE_OK) {
    // Kept in the inventory side's own error text: the statistics pass, which may run on
    // another thread, writes the reader's error text, and the two sides share no field.
    fgInvLineText(r, err, m_strInvErrorMsg, sizeof(m_strInvErrorMsg));
    ORV_LOG(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE, "%s", m_strInvErrorMsg);
    return -1;
  }
  *count = 1;
  return 1;
}

int CMM_HBA_Info::fGatherHBACardInv() {
  return fReadInvTable(m_strCardDataPath.c_str(), "ZARVHBACARD", &m_pStrHBACardINV, &m_nHBAINVCardCnt);
}

int CMM_HBA_Info::fGatherHBAPortInv() {
  return fReadInvTable(m_strPortDataPath.c_str(), "ZARVHBAPORT", &m_pStrHBAPortINV, &m_nHBAINVPortCnt);
}

int CMM_HBA_Info::fCommandINV(int l_nType) {
  if (l_nType == 1) return std::system("../../utils/ETC/Runto 600 ./gathrix 4 1") == 0 ? 1 : -1;
  return g_pfnCmdSave != nullptr ? g_pfnCmdSave("hba_inv_1", "../../utils/ETC/Runto 600 ./gathrix 4 1&") : -1;
}

int CMM_HBA_Info::fINVFileRemove() {
  std::remove(m_strCardDataPath.c_str());
  return std::remove(m_strPortDataPath.c_str());
}
