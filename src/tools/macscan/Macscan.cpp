// macscan's options, its choice of an address, and the interface list of SIOCGIFCONF.
#include "tools/macscan/Macscan.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// The prefixes of a comma-separated text; empty pieces are passed over.
std::vector<std::string> Prefixes(const char* text) {
  std::vector<std::string> out;
  const char* at = text;
  for (;;) {
    const char* comma = std::strchr(at, ',');
    const size_t len = comma != nullptr ? static_cast<size_t>(comma - at) : std::strlen(at);
    if (len > 0) out.emplace_back(at, len);
    if (comma == nullptr) break;
    at = comma + 1;
  }
  return out;
}

bool Begins(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The whole interface list: the buffer grows until the kernel's answer leaves room for one more
// entry, so no interface is dropped. 1 with the entries, -1 when the list cannot be read.
int InterfaceList(int sock, std::vector<struct ifreq>* out) {
  std::vector<char> buf(4000);
  for (;;) {
    struct ifconf ifc;
    std::memset(&ifc, 0, sizeof(ifc));
    ifc.ifc_len = static_cast<int>(buf.size());
    ifc.ifc_buf = buf.data();
    if (::ioctl(sock, SIOCGIFCONF, &ifc) < 0) return -1;
    if (static_cast<size_t>(ifc.ifc_len) + sizeof(struct ifreq) <= buf.size()) {
      const size_t n = static_cast<size_t>(ifc.ifc_len) / sizeof(struct ifreq);
      out->assign(ifc.ifc_req, ifc.ifc_req + n);
      return 1;
    }
    if (buf.size() > (64u << 20)) return -1;
    buf.resize(buf.size() * 2);
  }
}

bool Loopback(int sock, const struct ifreq& entry) {
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof(ifr));
  std::memcpy(ifr.ifr_name, entry.ifr_name, IFNAMSIZ);
  return ::ioctl(sock, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_LOOPBACK) != 0;
}

// The dotted IPv4 address of the interface; false when the query fails.
bool Address(int sock, const struct ifreq& entry, std::string* text) {
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof(ifr));
  std::memcpy(ifr.ifr_name, entry.ifr_name, IFNAMSIZ);
  ifr.ifr_addr.sa_family = AF_INET;
  if (::ioctl(sock, SIOCGIFADDR, &ifr) != 0) return false;
  struct sockaddr_in sin;
  std::memcpy(&sin, &ifr.ifr_addr, sizeof(sin));
  char dotted[INET_ADDRSTRLEN];
  if (::inet_ntop(AF_INET, &sin.sin_addr, dotted, sizeof(dotted)) == nullptr) return false;
  *text = dotted;
  return true;
}

// The hardware address as twelve upper-case hex digits; false when the query fails.
bool Hardware(int sock, const struct ifreq& entry, char text[13]) {
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof(ifr));
  std::memcpy(ifr.ifr_name, entry.ifr_name, IFNAMSIZ);
  if (::ioctl(sock, SIOCGIFHWADDR, &ifr) != 0) return false;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(ifr.ifr_hwaddr.sa_data);
  std::snprintf(text, 13, "%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
  return true;
}

}  // namespace

void fgMacscanOptions(int argc, char** argv, MacscanOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "-netdeny=", 9) == 0) {
      options->ipMode = true;
      const std::vector<std::string> deny = Prefixes(arg + 9);
      if (options->deny.size() < deny.size()) options->deny.resize(deny.size());
      for (size_t k = 0; k < deny.size(); ++k) options->deny[k] = deny[k];
    } else if (std::strncmp(arg, "-net=", 5) == 0) {
      options->ipMode = true;
      options->net = Prefixes(arg + 5);
    } else if (std::strncmp(arg, "-all", 4) == 0) {
      options->all = true;
    }
  }
}

std::string fgMacscanChoose(const std::vector<std::string>& addrs, const MacscanOptions& options) {
  std::string best;
  size_t bestPriority = 0;
  for (const std::string& addr : addrs) {
    size_t priority = 0;
    for (size_t k = 0; k < options.net.size() && priority == 0; ++k) {
      if (Begins(addr, options.net[k])) priority = k + 1;
    }
    if (priority == 0) continue;
    for (const std::string& deny : options.deny) {
      if (!deny.empty() && Begins(addr, deny)) priority = 0;
    }
    if (priority != 0 && (bestPriority == 0 || priority < bestPriority)) {
      best = addr;
      bestPriority = priority;
    }
  }
  return best;
}

int fMacscan(const MacscanOptions& options, FILE* out) {
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  std::vector<struct ifreq> list;
  if (InterfaceList(sock, &list) != 1) {
    ::close(sock);
    return -1;
  }
  std::vector<std::string> addrs;
  for (const struct ifreq& entry : list) {
    if (Loopback(sock, entry)) continue;
    if (!options.ipMode) {
      char mac[13];
      if (!Hardware(sock, entry, mac)) continue;
      std::fprintf(out, "%s\n", mac);
      if (!options.all) break;
      continue;
    }
    std::string addr;
    if (!Address(sock, entry, &addr)) continue;
    if (options.all) {
      std::fprintf(out, "%s\n", addr.c_str());
    } else {
      addrs.push_back(addr);
    }
  }
  ::close(sock);
  if (options.ipMode && !options.all) {
    const std::string chosen = fgMacscanChoose(addrs, options);
    if (!chosen.empty()) std::fprintf(out, "%s\n", chosen.c_str());
  }
  return 0;
}
