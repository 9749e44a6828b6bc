// The interfaces that the network interface tests lay in a network namespace of their own, and
// what `ip -o link` and `ip -o -4 addr` say of them.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ifcase {

// Shell commands (one per line) that lay the case: a veth pair with two 15-character names that
// share their first 14 characters, one end with two addresses; a tap device that is down; a
// second veth pair with one end without IPv4 and the other with a /0 mask.
constexpr const char kLayCase[] =
    "ip link add orvveth1234567a type veth peer name orvveth1234567b\n"
    "ip addr add 192.0.2.1/24 dev orvveth1234567a\n"
    "ip addr add 198.51.100.1/24 dev orvveth1234567a\n"
    "ip addr add 192.0.2.2/25 dev orvveth1234567b\n"
    "ip link set orvveth1234567a up\nip link set orvveth1234567b up\n"
    "ip tuntap add dev orvtap0 mode tap\nip addr add 198.51.100.9/24 dev orvtap0\n"
    "ip link add orvnoip type veth peer name orvmask0\n"
    "ip addr add 198.51.100.77/0 dev orvmask0\nip link set orvnoip up\nip link set orvmask0 up\n";

// What ip says of one interface.
struct IpLink {
  std::string mac;
  int mtu = 0;
  bool up = false;
  std::vector<std::string> addrs;  // "a.b.c.d/len", in ip's order
};

// The interfaces of the outputs of `ip -o link` and `ip -o -4 addr`, by name.
inline std::map<std::string, IpLink> ParseIp(const std::string& links, const std::string& addrs) {
  std::map<std::string, IpLink> out;
  std::istringstream in(links);
  std::string line;
  while (std::getline(in, line)) {
    // "2: name@peer: <BROADCAST,UP,...> mtu 1500 ... link/ether aa:bb:... brd ..."
    const size_t a = line.find(": ");
    if (a == std::string::npos) continue;
    std::string name = line.substr(a + 2, line.find(':', a + 2) - a - 2);
    name = name.substr(0, name.find('@'));
    IpLink& l = out[name];
    const size_t lt = line.find('<');
    const std::string flags = line.substr(lt, line.find('>') - lt);
    l.up = flags.find(",UP") != std::string::npos || flags.find("<UP") != std::string::npos;
    l.mtu = std::stoi(line.substr(line.find(" mtu ") + 5));
    const size_t m = line.find(' ', line.find("link/")) + 1;
    l.mac = line.substr(m, line.find(' ', m) - m);
  }
  std::istringstream ain(addrs);
  while (std::getline(ain, line)) {
    std::istringstream w(line);
    std::string idx, name, family, addr;
    w >> idx >> name >> family >> addr;
    out[name].addrs.push_back(addr);
  }
  return out;
}

// The dotted mask of a prefix length.
inline std::string PrefixMask(int len) {
  const unsigned int m = len == 0 ? 0 : 0xffffffffu << (32 - len);
  return std::to_string(m >> 24) + "." + std::to_string((m >> 16) & 255) + "." + std::to_string((m >> 8) & 255) +
         "." + std::to_string(m & 255);
}

}  // namespace ifcase
