// The update tools' settings reader, install root and tool home.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/shared/UpdateExchange.h"

namespace {

// Longest settings line taken; the rest of a longer line is not read.
constexpr size_t kLineMax = 255;

// Copies text into a field of size bytes, cut to size - 1 characters.
template <size_t N>
void fSetField(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// The value of a "key=value" line: what follows the first run of "=", without a trailing
// "\n" or "\r\n". False when the line has no "=".
bool fLineValue(const std::string& line, std::string* value) {
  size_t at = line.find('=');
  if (at == std::string::npos) return false;
  while (at < line.size() && line[at] == '=') ++at;
  *value = line.substr(at);
  if (!value->empty() && value->back() == '\n') value->pop_back();
  if (!value->empty() && value->back() == '\r') value->pop_back();
  return true;
}

bool fStartsWith(const std::string& line, const char* key, size_t len) { return line.compare(0, len, key, len) == 0; }

}  // namespace

std::string fgParentFolder(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return path.empty() ? std::string() : std::string("/");
  const size_t slash = path.rfind('/', end - 1);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int CUpdateExchange::fGetServerInfo(const char* conf) {
  FILE* in = conf != nullptr ? std::fopen(conf, "re") : nullptr;
  if (in == nullptr) {
    fReport("fopoen failed(%s)", std::strerror(conf != nullptr ? errno : EINVAL));
    return -1;
  }
  std::snprintf(m_strVAgentType, sizeof(m_strVAgentType), "%s", "1");
  char* raw = nullptr;
  size_t cap = 0;
  ssize_t got = 0;
  std::string line;
  std::string value;
  while ((got = ::getline(&raw, &cap, in)) > 0) {
    line.assign(raw, static_cast<size_t>(got) < kLineMax ? static_cast<size_t>(got) : kLineMax);
    if (!fLineValue(line, &value)) continue;
    if (fStartsWith(line, "AUTO_UPGRADE_IP", 15)) {
      fSetField(m_strSerIP, value);
    } else if (fStartsWith(line, "AUTO_UPGRADE_PORT", 17)) {
      m_lPort = std::atol(value.c_str());
    } else if (fStartsWith(line, "AUTO_UPGRADE_VERIFY_KEY", 23)) {
      m_strVerifyKey = value;
    } else if (fStartsWith(line, "MASTER_AGENT_HOME_PATH", 22)) {
      fSetField(m_strMasterHome, fgParentFolder(value));
    } else if (fStartsWith(line, "MASTER_AGENT_KEY", 16)) {
      fSetField(m_strKey, value);
    } else if (fStartsWith(line, "MASTER_AGENT_LISTEN_PORT", 24)) {
      if (!value.empty()) fSetField(m_strListenPort, value);
    } else if (fStartsWith(line, "VAGENT_TYPE", 10)) {
      fSetField(m_strVAgentType, value);
    }
  }
  std::free(raw);
  std::fclose(in);
  return 1;
}

int CUpdateExchange::fGetMasPath(const char* path, char* root, size_t size) {
  if (root == nullptr || size == 0) return -1;
  root[0] = '\0';
  if (path == nullptr || path[0] == '\0') return -1;
  // Count "/" from the end, never looking at the first character.
  int slashes = 0;
  size_t cut = 0;  // length of the root
  for (size_t i = std::strlen(path) - 1; i > 0; --i) {
    if (path[i] != '/') continue;
    if (++slashes == 3) {
      cut = i + 1;
      break;
    }
  }
  if (slashes < 2) return -1;
  if (slashes == 2) cut = 1;
  if (cut >= size) return -1;
  std::memcpy(root, path, cut);
  root[cut] = '\0';
  return 1;
}

int CUpdateExchange::fSetToolHome(const char* root) {
  const int n = std::snprintf(m_strToolHome, sizeof(m_strToolHome), "%sutils/RENEWER/", root);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(m_strToolHome)) {
    m_strToolHome[0] = '\0';
    return -1;
  }
  return 1;
}
