// CServerStatusLabor: the status sender's schedule: the "2.18.2.0" SET, the settings it is
// given, zib_status.conf, the path file and the scripts that install and remove the entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "common/CommonUtil.h"
#include "orvane/OrvaneCommands.h"
#include "orvane/labors/CServerStatusLabor.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

const char kScheduleOid[] = "2.18.2.0";
const char kRunto[] = "../../utils/ETC/Runto";
const char kCheckScript[] = "./shell/zib_check.sh";
const char kAddScript[] = "./shell/zib_add.sh";
const char kDelScript[] = "./shell/zib_del.sh";
const char kConfFile[] = "../../utils/zib_status.d/zib_status.conf";
const char kPathFile[] = "./Server_zib_path.txt";

const char kFileCheckSuccess[] = "ZARV_FILECHECK_SUCCESS";
const char kCronSuccess[] = "ZARV_CRONEDIT_SUCCESS";
const char kCronFail[] = "ZARV_CRONEDIT_FAIL";

// Actions of a schedule SET.
constexpr int kNoAction = 0;
constexpr int kInstall = 1;
constexpr int kRemove = 2;
// At most this many bindings of one SET are looked at.
constexpr int kMaxBindings = 4;

// Replaces path whole with text (a temporary beside it, then a rename). 1 written, 0 not.
int ReplaceFile(const char* path, const std::string& text) {
  std::string tmp = std::string(path) + ".XXXXXX";
  const int fd = ::mkostemp(&tmp[0], O_CLOEXEC);
  if (fd < 0) return 0;
  bool ok = ::fchmod(fd, 0644) == 0;
  size_t at = 0;
  while (ok && at < text.size()) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += static_cast<size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path) != 0) {
    ::unlink(tmp.c_str());
    return 0;
  }
  return 1;
}

bool HasControl(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

int TypeNo(char type) { return static_cast<unsigned char>(type); }

}  // namespace

int CServerStatusLabor::fSplitSettings(const char* text, ST_ZIB_SETTINGS* out) {
  *out = ST_ZIB_SETTINGS();
  static const char kMark[] = {0x03, 0x1F, '|', 0};
  std::string* fields[] = {&out->path, &out->protocol, &out->ip, &out->port, &out->agentId};
  const char* start = text != nullptr ? text : "";
  for (;;) {
    const char* mark = std::strstr(start, kMark);
    const size_t len = mark != nullptr ? static_cast<size_t>(mark - start) : std::strlen(start);
    if (out->fields < 5) fields[out->fields]->assign(start, len);
    ++out->fields;
    if (mark == nullptr) break;
    start = mark + 3;
  }
  if (!out->path.empty() && out->path.back() == '/') out->path.pop_back();
  return 1;
}

std::string CServerStatusLabor::fRefuseSettings(const ST_ZIB_SETTINGS& s, uid_t owner) {
  for (const std::string* f : {&s.path, &s.protocol, &s.ip, &s.port, &s.agentId}) {
    if (HasControl(*f)) return "a field holds a control character";
  }
  if (s.path.empty() || s.path[0] != '/') return "the directory is not an absolute path";
  if (s.path.find_first_of("'\"$`\\") != std::string::npos) return "the directory holds a quote, '$', '`' or '\\'";
  struct stat st;
  if (::stat(s.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "the directory does not exist";
  if (st.st_uid != owner) return "the directory is not owned by the agent's user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "the directory is writable by group or others";
  if (s.protocol.empty()) return "the protocol is empty";
  for (unsigned char c : s.protocol) {
    if (!std::isalpha(c)) return "the protocol is not a word of letters";
  }
  if (fgIPVaildCheck(s.ip.c_str()) != 1) return "the address is not an IPv4 address";
  if (s.port.empty() || s.port.size() > 5 || s.port.find_first_not_of("0123456789") != std::string::npos) {
    return "the port is not a number";
  }
  const long port = std::strtol(s.port.c_str(), nullptr, 10);
  if (port < 1 || port > 65535) return "the port is out of 1-65535";
  if (s.agentId.empty()) return "the agent id is empty";
  for (unsigned char c : s.agentId) {
    if (!std::isprint(c)) return "the agent id is not printable";
  }
  return "";
}

int CServerStatusLabor::CSetHangConfig() {
  ST_ZIB_SETTINGS s;
  fSplitSettings(m_strSetHangConfigMsg, &s);
  std::snprintf(m_strNewPath, sizeof(m_strNewPath), "%s", s.path.c_str());
  std::snprintf(m_strProtocol, sizeof(m_strProtocol), "%s", s.protocol.c_str());
  std::snprintf(m_strManagerIP, sizeof(m_strManagerIP), "%s", s.ip.c_str());
  std::snprintf(m_strPort, sizeof(m_strPort), "%s", s.port.c_str());
  std::snprintf(m_strAgentID, sizeof(m_strAgentID), "%s", s.agentId.c_str());
  SSL_LOGN("zib set line count %d", s.fields);
  if (s.fields != 5) return 0;
  const std::string text = std::string("PROTOCOL=") + m_strProtocol + "\nIP=" + m_strManagerIP + "\nPORT=" + m_strPort +
                           "\nAGENT_ID=" + m_strAgentID + "\n";
  if (ReplaceFile(kConfFile, text) == 0) {
    SSL_LOGE("zib_status.conf write failed[%s]", std::strerror(errno));
    return 0;
  }
  return 1;
}

void CServerStatusLabor::ReadOldPath() {
  std::snprintf(m_strOldPath, sizeof(m_strOldPath), "%s", "NULL");
  if (FILE* fp = std::fopen(kPathFile, "re")) {
    char line[sizeof(m_strOldPath)] = {};
    if (std::fgets(line, sizeof(line), fp) != nullptr) {
      line[std::strcspn(line, "\n")] = '\0';
      std::snprintf(m_strOldPath, sizeof(m_strOldPath), "%s", line);
    }
    std::fclose(fp);
  }
}

int CServerStatusLabor::WritePathFile(const char* text) {
  if (ReplaceFile(kPathFile, text) == 1) return 1;
  SSL_LOGE("Server_zib_path.txt write failed[%s]", std::strerror(errno));
  return 0;
}

int CServerStatusLabor::fCheckHangWork() {
  ReadOldPath();
  const char* const argv[] = {kRunto,        "60",          kCheckScript, m_strNewPath, m_strProtocol,
                              m_strManagerIP, m_strPort, m_strAgentID,  nullptr};
  SSL_LOGN("zib_check[%s]", fgShownCommand(argv).c_str());
  bool found = false;
  if (fgRunReadLines(argv, [&](const char* line) { found = found || std::strstr(line, kFileCheckSuccess) != nullptr; }) <
      0) {
    SSL_LOGE("zib_check popen failed");
    return -1;
  }
  if (found) {
    SSL_LOGN("zib_check, zib_data exist");
    return 1;
  }
  SSL_LOGN("zib_check, add process ..");
  return 0;
}

// Runs argv and reads its lines until one holds the success or the failure marker (the rest
// is read and dropped): 1 success, 0 failure or neither, -1 not started. *last is the line
// that decided, or the last line read.
static int RunCronEdit(const char* const argv[], std::string* last) {
  int outcome = -2;
  last->clear();
  const int status = fgRunReadLines(argv, [&](const char* line) {
    if (outcome != -2) return;
    *last = line;
    if (std::strstr(line, kCronSuccess) != nullptr) {
      outcome = 1;
    } else if (std::strstr(line, kCronFail) != nullptr) {
      outcome = 0;
    }
  });
  if (status < 0) return -1;
  return outcome == 1 ? 1 : 0;
}

int CServerStatusLabor::fAddHangWork() {
  const int check = fCheckHangWork();
  if (check != 0) return check;
  const std::string old = std::string(m_strOldPath) + "/zib_status.d";
  const char* const argv[] = {kRunto, "60", kAddScript, m_strNewPath, old.c_str(), nullptr};
  SSL_LOGN("zib_add[%s]", fgShownCommand(argv).c_str());
  std::string last;
  const int added = RunCronEdit(argv, &last);
  if (added < 0) {
    SSL_LOGE("zib_add popen failed");
    return -1;
  }
  if (added == 0) {
    SSL_LOGE("zib_add failed[%.128s]", last.c_str());
    return -1;
  }
  SSL_LOGN("zib_add success");
  if (fCheckHangWork() != 1) return -1;
  return WritePathFile(m_strNewPath) == 1 ? 1 : -1;
}

int CServerStatusLabor::fDelHangWork() {
  ReadOldPath();
  if (std::strcmp(m_strOldPath, "NULL") == 0) {
    SSL_LOGN("already deleted");
    return 1;
  }
  const std::string old = std::string(m_strOldPath) + "/zib_status.d";
  const char* const argv[] = {kRunto, "60", kDelScript, old.c_str(), nullptr};
  SSL_LOGN("zib_del[%s]", fgShownCommand(argv).c_str());
  std::string last;
  const int removed = RunCronEdit(argv, &last);
  if (removed < 0) {
    SSL_LOGE("zib_del popen failed");
    return -1;
  }
  if (removed == 0) {
    SSL_LOGE("zib_del failed[%.128s]", last.c_str());
    return -1;
  }
  SSL_LOGN("zib_del success");
  return WritePathFile("NULL") == 1 ? 1 : -1;
}

int CServerStatusLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (request == nullptr || count == nullptr || reply == nullptr) {
    SSL_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)", fGetCode(),
             static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  *count = 0;
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  SSL_LOGN("SET event received");
  int action = kNoAction;
  std::string settings;
  CQapData unused;
  int lastIndex = -1;  // the last binding read
  const int total = request->getVBLength();
  for (int i = pos; i >= 0 && i < total && i < pos + kMaxBindings; ++i) {
    ST_SET_BINDING vb;
    fgTakeSetBinding(request, i, &unused, &vb);
    lastIndex = i;
    if (std::strcmp(vb.oid, kScheduleOid) != 0) break;
    if (vb.type == D_VB_NULL) {
      action = kRemove;
      break;
    }
    if (vb.type != D_VB_OCTETSTRING) {
      SSL_LOGE("%s labor SET failed : index[%d], value type error(request value type[%d])", fGetCode(), i,
               TypeNo(vb.type));
      action = kNoAction;
      break;
    }
    action = kInstall;
    // A value with a zero byte inside is cut there; the checks below see what is kept.
    settings.assign(vb.value(), std::strlen(vb.value()));
    ++*count;
  }
  std::snprintf(m_strSetHangConfigMsg, sizeof(m_strSetHangConfigMsg), "%s", settings.c_str());
  SSL_LOGN("Type=%d,[%s]", action, m_strSetHangConfigMsg);
  int result = -1;
  if (action == kInstall) {
    ST_ZIB_SETTINGS s;
    fSplitSettings(m_strSetHangConfigMsg, &s);
    const std::string why = settings.size() >= sizeof(m_strSetHangConfigMsg) ? "the settings are too long"
                                                                               : fRefuseSettings(s, ::geteuid());
    if (!why.empty()) {
      SSL_LOGE("%s labor SET failed : settings refused(%s)", fGetCode(), why.c_str());
    } else {
      CSetHangConfig();
      result = fAddHangWork();
    }
  } else if (action == kRemove) {
    result = fDelHangWork();
  } else {
    if (lastIndex >= 0) {
      ST_SET_BINDING vb;
      fgTakeSetBinding(request, lastIndex, reply, &vb);
    }
    SSL_LOGE("%s labor SET failed : unknown action type[%d]", fGetCode(), action);
    result = -1;
  }
  SSL_LOGN("ActionResult =%d", result);
  reply->set_vb(kScheduleOid, D_VB_UNSIGNED32, result == 1 ? "0" : "1");
  return 1;
}
