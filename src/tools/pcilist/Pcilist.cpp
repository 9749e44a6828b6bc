// pcilist's reader of the old /proc/pci layout: a device line ("Bus  0, device   1, function
// 0:") followed by its class line ("Ethernet controller: description").
#include "tools/pcilist/Pcilist.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/HostRoot.h"

namespace {

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string ltrim(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && Space(text[at])) ++at;
  return text.substr(at);
}

std::string rtrim(const std::string& text) {
  size_t end = text.size();
  while (end > 1 && Space(text[end - 1])) --end;
  return text.substr(0, end);
}

std::string trim(const std::string& text) { return rtrim(ltrim(text)); }

int CPcilist::fPcilist(int debug) {
  ::unlink(m_strOutPath.c_str());
  const std::string procPci = fgHostPath(m_strRoot, "/proc/pci");
  FILE* in = std::fopen(procPci.c_str(), "re");
  if (in == nullptr) {
    if (debug == 1) std::fprintf(stderr, "Read fopen failed[%s][%s]\n", std::strerror(errno), procPci.c_str());
    return 0;
  }
  FILE* out = std::fopen(m_strOutPath.c_str(), "we");
  if (out == nullptr) {
    if (debug == 1) std::fprintf(stderr, "Write fopen failed[%s][%s]\n", std::strerror(errno), m_strOutPath.c_str());
    std::fclose(in);
    return 0;
  }
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t got;
  int count = 0;
  bool wantClass = false;  // a device line was seen and its class line not yet
  while ((got = ::getline(&buf, &cap, in)) > 0) {
    if (buf[got - 1] == '\n') buf[got - 1] = '\0';
    const char* colon = std::strchr(buf, ':');
    if (colon == nullptr) continue;
    if (debug == 1) std::fprintf(stderr, "READ BUF : %s\n", buf);
    if (!wantClass) {
      wantClass = std::strstr(buf, "Bus") != nullptr && std::strstr(buf, "device") != nullptr;
      continue;
    }
    wantClass = false;
    std::string name = trim(std::string(buf, static_cast<size_t>(colon - buf)));
    std::string text = trim(colon + 1);
    if (name.empty()) name = "UNKNOWN";
    if (text.empty()) text = "UNKNOWN";
    if (debug == 1) std::fprintf(stderr, "line index[%d][%s][%s]\n", 0, name.c_str(), text.c_str());
    std::fprintf(out, "%d::%s::0::%s\n", ++count, name.c_str(), text.c_str());
  }
  std::free(buf);
  std::fclose(in);
  std::fclose(out);
  if (debug == 1) std::fprintf(stderr, "PCI COUNT: %d\n", count);
  return count;
}
