// Socket table rows from netstat text and from the kernel's socket files.
#include "labors/netweb/NetstatRows.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/NStringLib.h"
#include "metrics/MetricGlobals.h"

namespace {

const char* const kTcpStates[] = {"",          "ESTABLISHED", "SYN_SENT", "SYN_RECV",
                                  "FIN_WAIT1", "FIN_WAIT2",   "TIME_WAIT", "CLOSE",
                                  "CLOSE_WAIT", "LAST_ACK",   "LISTEN",   "CLOSING"};

void AppendField(std::string* out, const char* text) {
  out->append(text);
  out->append(ORV_TAB_FIELD);
}

void AppendNumber(std::string* out, long value) {
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value);
  out->append(buf, static_cast<size_t>(r.ptr - buf));
  out->append(ORV_TAB_FIELD);
}

// Splits "addr:port" at its last ':' into *addr (the field, cut in place) and the port
// number: "*" and a missing port read 0, anything else its decimal value.
void SplitEndpoint(char* field, const char** addr, long* port) {
  *addr = field;
  *port = 0;
  char* colon = strrchr(field, ':');
  if (colon == nullptr) return;
  *colon = '\0';
  const char* portText = colon + 1;
  if (strcmp(portText, "*") != 0) *port = strtol(portText, nullptr, 10);
}

// The table spelling of a netstat address: wildcards read "*", a v4-mapped address loses its
// "::ffff:" prefix, every other address stays as written.
const char* ScriptAddress(const char* addr) {
  if (strcmp(addr, "0.0.0.0") == 0 || strcmp(addr, "::") == 0 || strcmp(addr, "*") == 0) return "*";
  if (strncmp(addr, "::ffff:", 7) == 0) return addr + 7;
  return addr;
}

// The table spelling of a netstat state field (already upper case).
const char* ScriptState(const char* state) {
  if (strstr(state, "FIN_WAIT_1") != nullptr) return "FIN_WAIT1";
  if (strstr(state, "FIN_WAIT_2") != nullptr) return "FIN_WAIT2";
  if (strstr(state, "SYN_RECV") != nullptr || strstr(state, "SYN_RCVD") != nullptr) return "SYN_RECEIVED";
  if (strstr(state, "CLOSE") != nullptr && strchr(state, '_') == nullptr) return "CLOSED";
  return state;
}

void ToUpper(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads up to maxDigits hexadecimal digits at *p into *value; advances *p. Returns the number
// of digits read.
int ReadHex(const char** p, int maxDigits, uint32_t* value) {
  uint32_t v = 0;
  int n = 0;
  for (int d; n < maxDigits && (d = HexDigit(**p)) >= 0; ++n, ++*p) v = (v << 4) | static_cast<uint32_t>(d);
  *value = v;
  return n;
}

void SkipBlanks(const char** p) {
  while (**p == ' ' || **p == '\t') ++*p;
}

// Reads "ADDR:PORT" of a kernel socket line: the address as native 32-bit words of eight
// digits each (one for IPv4, four for IPv6) whose bytes in memory are the address. Returns 1
// when the address, the ':' and the port parsed; 0 otherwise (what was read stays in place).
int ReadEndpoint(const char** p, int family, unsigned char* addr, uint32_t* port) {
  SkipBlanks(p);
  int words = family == 6 ? 4 : 1;
  for (int i = 0; i < words; ++i) {
    uint32_t word = 0;
    if (ReadHex(p, 8, &word) == 0) return 0;
    memcpy(addr + 4 * i, &word, 4);
  }
  while (HexDigit(**p) >= 0) ++*p;  // longer than the family's address: the rest is ignored
  if (**p != ':') return 0;
  ++*p;
  return ReadHex(p, 8, port) > 0 ? 1 : 0;
}

void AppendAddress(std::string* out, int family, const unsigned char* addr) {
  if (family != 6) {
    // Dotted IPv4, the common case, without the library's formatter: each byte's one to three
    // digits go straight into the row.
    for (int i = 0; i < 4; ++i) {
      if (i > 0) out->push_back('.');
      const unsigned v = addr[i];
      if (v >= 100) out->push_back(static_cast<char>('0' + v / 100));
      if (v >= 10) out->push_back(static_cast<char>('0' + v / 10 % 10));
      out->push_back(static_cast<char>('0' + v % 10));
    }
    out->append(ORV_TAB_FIELD);
    return;
  }
  char text[INET6_ADDRSTRLEN];
  if (inet_ntop(family == 6 ? AF_INET6 : AF_INET, addr, text, sizeof text) == nullptr) text[0] = '\0';
  AppendField(out, strncmp(text, "::ffff:", 7) == 0 && strchr(text, '.') != nullptr ? text + 7 : text);
}

void AppendPort(std::string* out, uint32_t port) {
  if (port == 0) {
    AppendField(out, "*");
  } else {
    AppendNumber(out, static_cast<long>(port));
  }
}

}  // namespace

const char* fgTcpStateName(int code) {
  if (code < 0 || code >= static_cast<int>(sizeof kTcpStates / sizeof kTcpStates[0])) return "";
  return kTcpStates[code];
}

int fgNetstatScriptRow(char* line, int index, std::string* out) {
  size_t len = strlen(line);
  if (len > 0 && line[len - 1] == '\n') line[--len] = '\0';
  if (strpbrk(line, "*1234567890") == nullptr) return 0;
  if (strstr(line, "tcp") == nullptr && strstr(line, "udp") == nullptr) return 0;

  char* fields[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  char* pos = nullptr;
  char* tok = Nstrtok(line, " ", &pos);
  for (int i = 0; i < 6 && tok != nullptr; ++i) {
    fields[i] = tok;
    tok = Nstrtok(nullptr, " ", &pos);
  }
  char empty[1] = {'\0'};
  char* proto = fields[0] != nullptr ? fields[0] : empty;
  ToUpper(proto);
  const char* localAddr = "";
  const char* foreignAddr = "";
  long localPort = 0;
  long foreignPort = 0;
  if (fields[3] != nullptr) SplitEndpoint(fields[3], &localAddr, &localPort);
  if (fields[4] != nullptr) SplitEndpoint(fields[4], &foreignAddr, &foreignPort);
  const char* state = "-";
  if (fields[5] != nullptr && strlen(fields[5]) > 1) {
    ToUpper(fields[5]);
    state = ScriptState(fields[5]);
  }

  out->append(ORV_TAB_ROW);
  AppendNumber(out, index);
  AppendField(out, proto);
  AppendField(out, ScriptAddress(localAddr));
  AppendNumber(out, localPort);
  AppendField(out, ScriptAddress(foreignAddr));
  AppendNumber(out, foreignPort);
  AppendField(out, state);
  return 1;
}

int fgNetstatKernelRow(int family, int udp, const char* line, int index, std::string* out) {
  const char* p = line;
  SkipBlanks(&p);
  char* end = nullptr;
  strtol(p, &end, 10);
  if (end == p || *end != ':') return -1;
  p = end + 1;

  unsigned char local[16] = {0};
  unsigned char remote[16] = {0};
  uint32_t localPort = 0;
  uint32_t remotePort = 0;
  uint32_t state = 0;
  if (ReadEndpoint(&p, family, local, &localPort) == 1 && ReadEndpoint(&p, family, remote, &remotePort) == 1) {
    SkipBlanks(&p);
    ReadHex(&p, 8, &state);
  }

  out->append(ORV_TAB_ROW);
  AppendNumber(out, index);
  AppendField(out, udp != 0 ? "UDP" : "TCP");
  AppendAddress(out, family, local);
  AppendPort(out, localPort);
  AppendAddress(out, family, remote);
  AppendPort(out, remotePort);
  if (udp != 0) {
    AppendField(out, state == 1 ? "ESTABLISHED" : "-");
  } else {
    AppendField(out, fgTcpStateName(static_cast<int>(state)));
  }
  return 1;
}
