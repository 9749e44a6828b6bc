// Address check, binding reading and script running of the reachability labors.
#include "labors/netweb/ReachTarget.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "labors/host/HostLaborLog.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

extern char** environ;

int fgReachAddressOk(const char* text, size_t length) {
  if (text == nullptr || length == 0 || length > kReachAddrMax) return 0;
  char addr[kReachAddrMax + 1];
  std::memcpy(addr, text, length);
  addr[length] = '\0';
  if (std::strlen(addr) != length) return 0;  // a zero inside the value
  unsigned char bin[16];
  if (::inet_pton(AF_INET, addr, bin) == 1 || ::inet_pton(AF_INET6, addr, bin) == 1) return 1;
  if (addr[0] == '-') return 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = addr[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return 0;
  }
  return 1;
}

void fgReachReadBinding(const CQapData* request, int pos, ST_REACH_BINDING* out) {
  out->m_strOID[0] = '\0';
  out->m_strValue.clear();
  int len = 0;
  out->m_chType = request->get_vb_value_info(pos, &len);
  if (out->m_chType == D_QAP_NO_VB) return;
  std::string buf(static_cast<size_t>(len > 0 ? len : 0) + 1, '\0');
  request->get_vb(pos, out->m_strOID, sizeof(out->m_strOID), &buf[0], buf.size());
  out->m_strValue.assign(buf.c_str());
}

int fgReachColumn(const char* table, int columns, const char* oid, bool first, int* index) {
  if (first) {
    const char* dot = std::strrchr(oid, '.');
    *index = dot != nullptr ? static_cast<int>(std::strtol(dot + 1, nullptr, 10)) : 0;
    if (*index < 1) return -1;
  }
  const size_t n = std::strlen(table);
  if (std::strncmp(oid, table, n) != 0 || oid[n] != '.') return 0;
  const int col = oid[n + 1] - '0';
  if (col < 1 || col > columns) return 0;
  char exact[128];
  std::snprintf(exact, sizeof(exact), "%s.%d.%d", table, col, *index);
  return std::strcmp(exact, oid) == 0 ? col : -1;
}

int fgReachSetOpen(int logItem, const char* code, CQapData* request, int* count, CQapData* reply) {
  if (request == nullptr || count == nullptr || reply == nullptr) {
    HOST_LOGE(logItem, "%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)", code,
              static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  *count = 0;
  return 1;
}

int fgReachRefuse(int logItem, const char* code, CQapData* reply, const ST_REACH_BINDING& b, int action) {
  if (b.m_strOID[0] != '\0') reply->set_vb(b.m_strOID, b.m_chType, b.m_strValue.c_str());
  HOST_LOGE(logItem, "%s labor SET failed : unknown action type[%d]", code, action);
  return 0;
}

int fgReachRun(const char* const* argv, void (*line)(const char* text, void* context), void* context) {
  int fds[2] = {-1, -1};
  if (line != nullptr && ::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (line != nullptr) {
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (line != nullptr) ::close(fds[1]);
  if (spawned != 0) {
    if (line != nullptr) ::close(fds[0]);
    return -1;
  }
  if (line != nullptr) {
    FILE* fp = ::fdopen(fds[0], "r");
    if (fp == nullptr) {
      ::close(fds[0]);
    } else {
      char text[128];
      while (std::fgets(text, sizeof(text), fp) != nullptr) {
        text[std::strcspn(text, "\n")] = '\0';
        line(text, context);
      }
      std::fclose(fp);
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  return 1;
}
