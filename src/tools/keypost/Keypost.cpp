// The key post: the configuration lines it reads and the one message it sends.
#include "tools/keypost/Keypost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CommonUtil.h"
#include "common/StdDescriptors.h"

namespace {

constexpr size_t kLineMax = 255;
constexpr unsigned kAlarmSeconds = 2;

// The value of line for key into out (size bytes) when line begins with key. true when it did.
bool fTake(const std::string& line, const char* key, char* out, size_t size) {
  const size_t len = std::strlen(key);
  if (line.compare(0, len, key) != 0) return false;
  size_t at = line.find('=', len);
  if (at == std::string::npos) return false;
  while (at < line.size() && line[at] == '=') ++at;
  std::string value = line.substr(at);
  // Only a line end that is there goes: the last line of a file may have none.
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.back() == '\r') value.pop_back();
  std::snprintf(out, size, "%s", value.c_str());
  return true;
}

}  // namespace

int fgKeypostRead(const char* file, ST_KEYPOST_CONF* conf) {
  *conf = ST_KEYPOST_CONF{};
  FILE* in = std::fopen(file, "re");
  if (in == nullptr) return -1;
  char* raw = nullptr;
  size_t cap = 0;
  ssize_t n = 0;
  char port[32];
  while ((n = ::getline(&raw, &cap, in)) > 0) {
    const std::string line(raw, std::min(static_cast<size_t>(n), kLineMax));
    if (fTake(line, "AUTO_UPGRADE_IP", conf->m_strIP, sizeof(conf->m_strIP))) continue;
    if (fTake(line, "AUTO_UPGRADE_PORT", port, sizeof(port))) {
      conf->m_nPort = static_cast<unsigned short>(std::strtol(port, nullptr, 10));
      continue;
    }
    fTake(line, "MASTER_AGENT_KEY", conf->m_strKey, sizeof(conf->m_strKey));
  }
  std::free(raw);
  std::fclose(in);
  return 1;
}

int fgKeypostMain(int argc, char** argv) {
  fgKeepStdDescriptors();
  if (argc != 2) {
    std::fputs("usage2 error\n", stderr);
    return 0;
  }
  ST_KEYPOST_CONF conf;
  if (fgKeypostRead(argv[1], &conf) != 1) {
    std::fprintf(stderr, "keypost: cannot open %s\n", argv[1]);
    return 255;
  }
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<unsigned short>(conf.m_nPort));
  if (fgIPVaildCheck(conf.m_strIP) != 1 || ::inet_pton(AF_INET, conf.m_strIP, &addr.sin_addr) != 1) {
    std::fprintf(stderr, "keypost: AUTO_UPGRADE_IP is not a dotted IPv4 address: %s\n", conf.m_strIP);
    return 255;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 255;
  ::alarm(kAlarmSeconds);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return 255;
  }
  const std::string text = std::string(conf.m_strKey) + " AGENT";
  const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  ::close(fd);
  return sent == static_cast<ssize_t>(text.size()) ? 1 : 255;
}
