// CSwdLabor: the pieces of a manager's file, their temporary file and its install.
#include "orvane/labors/CSwdLabor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/CConfManager.h"
#include "common/CommonUtil.h"
#include "common/FileIo.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

const char* const kItems[] = {"2.5.1.0", "2.5.2.0", "2.5.3.0", "2.5.4.0", "2.5.5.0"};
constexpr int kItemCount = 5;
const char kDefaultTemp[] = "../aproc/temp/";

// What a SET carries, item by item.
struct SwdRequest {
  std::string dir;
  std::string name;
  long startFlag = 1;
  long action = 0;
  bool hasPiece = false;
  std::vector<char> piece;
};

// A file name is taken only as a name in the temporary and the target folder: not empty, no
// "/", not "." or "..", and short enough for its field.
bool NameOk(const std::string& name) {
  return !name.empty() && name.size() <= D_SWD_MAX_NAME && name.find('/') == std::string::npos && name != "." &&
         name != "..";
}

// Reads the binding at index into *req when it is one of the five items.
void TakeItem(CQapData* request, int index, SwdRequest* req) {
  int length = 0;
  const char type = request->get_vb_value_info(index, &length);
  std::vector<char> buf(static_cast<size_t>(length > 0 ? length : 0) + 64, '\0');
  char oid[256] = {};
  int raw = 0;
  if (type == D_VB_NPACKET) {
    request->get_vb(index, oid, sizeof(oid), buf.data(), buf.size(), &raw);
  } else {
    request->get_vb(index, oid, sizeof(oid), buf.data(), buf.size());
    raw = static_cast<int>(strnlen(buf.data(), buf.size()));
  }
  const char* text = buf.data();
  if (std::strcmp(oid, kItems[0]) == 0) {
    req->dir.assign(text);
  } else if (std::strcmp(oid, kItems[1]) == 0) {
    req->name.assign(text);
  } else if (std::strcmp(oid, kItems[2]) == 0) {
    req->startFlag = std::strtol(text, nullptr, 10);
  } else if (std::strcmp(oid, kItems[3]) == 0) {
    req->action = std::strtol(text, nullptr, 10);
  } else if (std::strcmp(oid, kItems[4]) == 0) {
    // The piece's bytes stay where they were read.
    req->hasPiece = true;
    buf.resize(static_cast<size_t>(raw));
    req->piece.swap(buf);
  }
}

// The answer bindings: the action's result and the items' marks.
void Answer(CQapData* reply, long action, const std::string& result) {
  reply->set_vb(kItems[0], D_VB_OCTETSTRING, "1");
  reply->set_vb(kItems[1], D_VB_OCTETSTRING, "1");
  if (action == 1) reply->set_vb(kItems[2], D_VB_UNSIGNED32, "1");
  reply->set_vb(kItems[3], D_VB_UNSIGNED32, result.c_str());
  if (action == 1) reply->set_vb_packet(kItems[4], "1", 1);
}

// 1 when the open file is a plain file of the master's own user with one name: a link, a
// device or a file another user made at the temporary name is not the labor's to write.
bool OwnPlainFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

}  // namespace

CSwdLabor::CSwdLabor() {
  fSetCode("2.5");
  m_nGatherType = 0;
  fInitSwdPath();
}

CSwdLabor::~CSwdLabor() = default;

int CSwdLabor::fTAVGatherStart(CQapData*) { return -1; }
int CSwdLabor::fINVGatherStart(CQapData*) { return -1; }

int CSwdLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fgCheckTableOID(m_pclVBList, oid, kItems, kItemCount, rec);
}

int CSwdLabor::fInitSwdPath() {
  CConfManager conf;
  char path[] = "../conf/MasterAgent.conf";
  conf.fFileInfoSet(path, nullptr);
  const char* temp = conf.fGetOpt("SWD_TEMP_PATH");
  const char* home = conf.fGetOpt("MASTER_AGENT_HOME_PATH");
  std::string chosen = kDefaultTemp;
  if (temp != nullptr && temp[0] == '/') {
    // The file name is joined to the folder: one without its "/" would name files beside it.
    chosen = fgDirPrefix(temp);
  } else if (temp != nullptr && home != nullptr && std::strlen(home) > 1) {
    chosen = fgDirPrefix(home) + "aproc/temp/";
  }
  if (chosen.size() > D_SWD_MAX_TEMP_DIR) {
    SWD_LOGE("%s labor temp path is too long(%zu) : default %s used", fGetCode(), chosen.size(), kDefaultTemp);
    chosen = kDefaultTemp;
  }
  std::snprintf(m_strTempDir, sizeof(m_strTempDir), "%s", chosen.c_str());
  return 1;
}

void CSwdLabor::fFreeAll() {
  m_pstrOriPath.clear();
  m_pstrFullPathNameOri.clear();
  m_pstrFullPathNameTemp.clear();
}

int CSwdLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  const char* code = fGetCode();
  if (request == nullptr || count == nullptr || reply == nullptr) {
    SWD_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)", code,
             static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  SWD_LOGN("%s labor set-oid start", code);
  fFreeAll();
  SwdRequest req;
  for (int i = pos; i < pos + kItemCount && i < request->getVBLength(); ++i) TakeItem(request, i, &req);
  *count = kItemCount;

  if (req.dir.empty() || req.name.empty()) {
    SWD_LOGE("%s labor SET failed : Path, FileName length is zero", code);
    return -1;
  }
  if (req.dir.size() > D_SWD_MAX_DIR || !NameOk(req.name)) {
    SWD_LOGE("%s labor SET failed : path or file name refused(path length %zu, name length %zu)", code,
             req.dir.size(), req.name.size());
    return -1;
  }
  m_pstrOriPath = req.dir;
  m_pstrFullPathNameOri = fgDirPrefix(req.dir.c_str()) + req.name;
  m_pstrFullPathNameTemp = std::string(m_strTempDir) + req.name;

  std::string result;
  switch (req.action) {
    case 1:
      result = fWritePiece(static_cast<int>(req.startFlag), req.piece.data(), static_cast<int>(req.piece.size()),
                           req.hasPiece);
      break;
    case 2:
      result = fTempSize();
      break;
    case 3:
      result = fMoveFile() == 1 ? "1" : "0";
      break;
    case 4:
      result = fRemoveTemp() == 1 ? "1" : "0";
      break;
    default:
      break;
  }
  if (req.action >= 1 && req.action <= 4) Answer(reply, req.action, result);
  fFreeAll();
  SWD_LOGN("%s labor set-oid end", code);
  return 1;
}

const char* CSwdLabor::fWritePiece(int startFlag, const char* piece, int length, bool hasPiece) {
  const char* path = m_pstrFullPathNameTemp.c_str();
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  if (startFlag != 0) flags |= O_APPEND;
  const int fd = ::open(path, flags, 0666);
  if (fd < 0) {
    SWD_LOGE("%s labor temp file open failed[%s] : %s", fGetCode(), path, std::strerror(errno));
    return "0";
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !OwnPlainFile(st)) {
    SWD_LOGE("%s labor temp file refused[%s] : not a plain file of this user", fGetCode(), path);
    ::close(fd);
    return "0";
  }
  int ok = 1;
  if (startFlag == 0 && ::ftruncate(fd, 0) != 0) ok = -1;
  if (ok == 1 && hasPiece && length > 0) ok = fgWriteFull(fd, piece, static_cast<size_t>(length));
  if (ok != 1) SWD_LOGE("%s labor temp file write failed[%s] : %s", fGetCode(), path, std::strerror(errno));
  if (::close(fd) != 0) ok = -1;
  return ok == 1 && hasPiece ? "1" : "0";
}

std::string CSwdLabor::fTempSize() {
  struct stat st;
  if (::lstat(m_pstrFullPathNameTemp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "0";
  return std::to_string(static_cast<unsigned long long>(st.st_size));
}

int CSwdLabor::fRemoveTemp() {
  if (::unlink(m_pstrFullPathNameTemp.c_str()) == 0) return 1;
  SWD_LOGE("%s labor temp file remove failed[%s] : %s", fGetCode(), m_pstrFullPathNameTemp.c_str(),
           std::strerror(errno));
  return 0;
}

int CSwdLabor::fMoveFile() {
  const char* from = m_pstrFullPathNameTemp.c_str();
  const char* to = m_pstrFullPathNameOri.c_str();
  fMakeDirectory(m_pstrOriPath.c_str());
  const int in = ::open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (in < 0 || ::fstat(in, &st) != 0 || !OwnPlainFile(st)) {
    SWD_LOGE("%s labor install failed[%s] : no temp file of this user", fGetCode(), from);
    if (in >= 0) ::close(in);
    return 0;
  }
  const int moved = fgMoveWhole(in, st.st_mode, from, to, ".swd");
  if (moved == 0) SWD_LOGE("%s labor install failed[%s] : %s", fGetCode(), to, std::strerror(errno));
  ::close(in);
  struct stat target;
  return ::lstat(to, &target) == 0 && moved == 1 ? 1 : 0;
}

int CSwdLabor::fMakeDirectory(const char* path) {
  struct stat st;
  if (path == nullptr || path[0] == '\0') return -1;
  if (::stat(path, &st) == 0) return S_ISDIR(st.st_mode) ? 1 : -1;
  if (errno == EPERM) return 1;
  if (errno != ENOENT) return -1;
  // The parent: the path less its last character, cut after its last "/".
  std::string parent(path, std::strlen(path) - 1);
  const size_t slash = parent.rfind('/');
  int up = 1;
  if (slash != std::string::npos && slash > 0) {
    parent.resize(slash + 1);
    up = fMakeDirectory(parent.c_str());
  }
  if (up != 1) return -1;
  if (::mkdir(path, 0770) == 0) {
    // The mode is the folder's whatever the process's mask says.
    (void)::chmod(path, 0770);
    return 1;
  }
  if (errno == EEXIST) return 1;
  SWD_LOGE("mkdir fail[%s][%s]", path, std::strerror(errno));
  return -1;
}
