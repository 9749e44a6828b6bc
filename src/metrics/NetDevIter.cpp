// Interface counter iterator over /proc/net/dev (see NetDevIter.h).
#include "metrics/NetDevIter.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/HostRoot.h"
#include "common/LogCall.h"
#include "metrics/CSSUtil.h"

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when the needle occurs in the len bytes of text.
bool Holds(const char* text, size_t len, const char* needle) {
  return memmem(text, len, needle, std::strlen(needle)) != nullptr;
}

// One number at *p (blanks before it skipped), ended by a blank or the end. Signed numbers
// may start with "-" and are stored as their 64-bit two's complement. False when there is
// none, it overflows, or something else follows its digits.
bool ReadNumber(const char** p, const char* end, bool isSigned, unsigned long long* out) {
  const char* s = *p;
  while (s < end && IsBlank(*s)) ++s;
  bool negative = false;
  if (isSigned && s < end && *s == '-') {
    negative = true;
    ++s;
  }
  if (s == end || !IsDigit(*s)) return false;
  const unsigned long long limit = isSigned ? 0x7fffffffffffffffULL : ~0ULL;
  unsigned long long v = 0;
  for (; s < end && IsDigit(*s); ++s) {
    unsigned d = static_cast<unsigned>(*s - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  if (s < end && !IsBlank(*s)) return false;
  *out = negative ? ~v + 1 : v;
  *p = s;
  return true;
}

// Where each version's values go, in the order of the line.
#define NS(f) &user_net_device_stats::f
typedef unsigned long long user_net_device_stats::*StatField;
const StatField kVsn3[] = {NS(rx_bytes),       NS(rx_packets),      NS(rx_errors),         NS(rx_dropped),
                           NS(rx_fifo_errors), NS(rx_frame_errors), NS(rx_compressed),     NS(rx_multicast),
                           NS(tx_bytes),       NS(tx_packets),      NS(tx_errors),         NS(tx_dropped),
                           NS(tx_fifo_errors), NS(collisions),      NS(tx_carrier_errors), NS(tx_compressed)};
const StatField kVsn2[] = {NS(rx_bytes),         NS(rx_packets),      NS(rx_errors),      NS(rx_dropped),
                           NS(rx_fifo_errors),   NS(rx_frame_errors), NS(tx_bytes),       NS(tx_packets),
                           NS(tx_errors),        NS(tx_dropped),      NS(tx_fifo_errors), NS(collisions),
                           NS(tx_carrier_errors)};
const StatField kVsn1[] = {NS(rx_packets),      NS(rx_errors),  NS(rx_dropped),       NS(rx_fifo_errors),
                           NS(rx_frame_errors), NS(tx_packets), NS(tx_errors),        NS(tx_dropped),
                           NS(tx_fifo_errors),  NS(collisions), NS(tx_carrier_errors)};
#undef NS

// The next line of text from *pos (without its newline); false at the end.
bool NextLine(const std::string& text, size_t* pos, const char** line, size_t* len) {
  if (*pos >= text.size()) return false;
  const char* start = text.data() + *pos;
  const void* nl = std::memchr(start, '\n', text.size() - *pos);
  size_t n = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - start) : text.size() - *pos;
  *line = start;
  *len = n;
  *pos += n + (nl != nullptr ? 1 : 0);
  return true;
}

// Copies the text, cut to size - 1 characters, into a buffer of size bytes.
void Put(char* dest, size_t size, const char* src) {
  size_t n = strnlen(src, size - 1);
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

}  // namespace

int fgNetDevVersion(const char* head, size_t len) {
  if (head == nullptr) return 1;
  if (Holds(head, len, "compressed")) return 3;
  if (Holds(head, len, "bytes")) return 2;
  return 1;
}

int fgParseNetDevLine(const char* line, size_t len, int vsn, struct interface* ife) {
  std::memset(ife, 0, sizeof(*ife));
  if (line == nullptr) return 0;
  const char* p = line;
  const char* end = line + len;
  while (p < end && IsBlank(*p)) ++p;
  size_t n = 0;
  while (p < end && !IsBlank(*p) && *p != ':') {
    if (n == sizeof(ife->name) - 1) {
      std::memset(ife, 0, sizeof(*ife));
      return 0;
    }
    ife->name[n++] = *p++;
  }
  if (n == 0 || p == end || *p != ':') {
    std::memset(ife, 0, sizeof(*ife));
    return 0;
  }
  // An alias ("eth0:1:") keeps its ':' and number in the name; otherwise ("eth0:10 20 ...")
  // the values start right after the first ':'.
  const char* q = p + 1;
  while (q < end && IsDigit(*q)) ++q;
  if (q > p + 1 && q < end && *q == ':') {
    size_t extra = static_cast<size_t>(q - p);
    if (n + extra > sizeof(ife->name) - 1) {
      std::memset(ife, 0, sizeof(*ife));
      return 0;
    }
    std::memcpy(ife->name + n, p, extra);
    p = q + 1;
  } else {
    p = p + 1;
  }
  const StatField* fields = vsn == 3 ? kVsn3 : vsn == 2 ? kVsn2 : kVsn1;
  const size_t count = vsn == 3   ? sizeof(kVsn3) / sizeof(kVsn3[0])
                       : vsn == 2 ? sizeof(kVsn2) / sizeof(kVsn2[0])
                                  : sizeof(kVsn1) / sizeof(kVsn1[0]);
  const bool isSigned = vsn != 3 && vsn != 2;
  for (size_t i = 0; i < count; ++i) {
    unsigned long long v = 0;
    if (!ReadNumber(&p, end, isSigned, &v)) {
      std::memset(&ife->stats, 0, sizeof(ife->stats));
      return -1;
    }
    ife->stats.*fields[i] = v;
  }
  return 1;
}

const char* fgNetTypeName(int family) {
  switch (family) {
    case 1:
      return "Ethernet";
    case 3:
      return "AX.25 Level 2";
    case 6:
      return "IEEE 802.2 Ethernet/TR/TB";
    case 8:
      return "APPLEtalk";
    case 19:
      return "ATM";
    case 772:
      return "Loopback";
    case 774:
      return "Fiber Distributed Data Interface";
    default:
      return "UNKNOWN";
  }
}

CNetDevIter::CNetDevIter() : m_nPos(0), m_nVsn(0), m_bStarted(false), m_nSkfd(-1), m_nBadLines(0), m_stIfe{} {}

CNetDevIter::~CNetDevIter() { fFin(); }

int CNetDevIter::fInit() {
  fFin();
  const std::string path = fgHostPath(m_strHostRoot, "/proc/net/dev");
  if (CSSUtil::fFile2Str(path.c_str(), &m_strText) < 1) {
    ORV_LOGE(LOG_MOD_LAB, LOG_ITEM_NONE, "%s read failed", path.c_str());
    return -1;
  }
  m_nSkfd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_nSkfd < 0) {
    ORV_LOGE(LOG_MOD_LAB, LOG_ITEM_NONE, "interface socket failed(%d)", errno);
    m_strText.clear();
    return -1;
  }
  // Two head lines; the second names the columns and so the format.
  m_nPos = 0;
  const char* line = nullptr;
  size_t len = 0;
  NextLine(m_strText, &m_nPos, &line, &len);
  m_nVsn = NextLine(m_strText, &m_nPos, &line, &len) ? fgNetDevVersion(line, len) : 1;
  m_nBadLines = 0;
  m_bStarted = true;
  return 0;
}

int CNetDevIter::fNext(char* ifName, char* LinkAlive, unsigned long long* inPkt, unsigned long long* OutPkt,
                       unsigned long long* inByte, unsigned long long* OutByte, unsigned long long* inErr,
                       unsigned long long* OutErr, unsigned long long* collisions, unsigned long long* bandwidth) {
  (void)bandwidth;
  if (!m_bStarted) return -1;
  const char* line = nullptr;
  size_t len = 0;
  for (;;) {
    if (!NextLine(m_strText, &m_nPos, &line, &len)) return -1;
    int got = fgParseNetDevLine(line, len, m_nVsn, &m_stIfe);
    if (got == 1) break;
    if (got < 0) {
      ++m_nBadLines;
      ORV_LOGE(LOG_MOD_LAB, LOG_ITEM_NONE, "/proc/net/dev line of %s skipped: short or malformed values", m_stIfe.name);
    }
  }
  const user_net_device_stats& s = m_stIfe.stats;
  if (ifName != nullptr) Put(ifName, sizeof(m_stIfe.name), m_stIfe.name);
  if (LinkAlive != nullptr) {
    struct ifreq ifr;
    std::memset(&ifr, 0, sizeof(ifr));
    Put(ifr.ifr_name, sizeof(ifr.ifr_name), m_stIfe.name);
    const char* text = "UNKNOWN";
    if (ioctl(m_nSkfd, SIOCGIFFLAGS, &ifr) == 0) text = (ifr.ifr_flags & IFF_UP) != 0 ? "LINKUP" : "LINKDOWN";
    Put(LinkAlive, NETINFO_LINK_SIZE, text);
  }
  if (inPkt != nullptr) *inPkt = s.rx_packets;
  if (OutPkt != nullptr) *OutPkt = s.tx_packets;
  if (inByte != nullptr) *inByte = s.rx_bytes;
  if (OutByte != nullptr) *OutByte = s.tx_bytes;
  if (inErr != nullptr) *inErr = s.rx_errors;
  if (OutErr != nullptr) *OutErr = s.tx_errors;
  if (collisions != nullptr) *collisions = s.collisions;
  return 0;
}

int CNetDevIter::fFin() {
  if (m_nSkfd >= 0) close(m_nSkfd);
  m_nSkfd = -1;
  m_strText.clear();
  m_nPos = 0;
  m_bStarted = false;
  std::memset(&m_stIfe, 0, sizeof(m_stIfe));
  return 0;
}

CNetDevIter& fgNetInfoPoll() {
  static CNetDevIter s_clPoll;
  return s_clPoll;
}

CNetDevIter& fgNetInfoPush() {
  static CNetDevIter s_clPush;
  return s_clPush;
}

int init_netinfo() { return fgNetInfoPoll().fInit(); }

int get_next_netinfo(char* ifName, char* LinkAlive, unsigned long long* inPkt, unsigned long long* OutPkt,
                     unsigned long long* inByte, unsigned long long* OutByte, unsigned long long* inErr,
                     unsigned long long* OutErr, unsigned long long* collisions, unsigned long long* bandwidth) {
  return fgNetInfoPoll().fNext(ifName, LinkAlive, inPkt, OutPkt, inByte, OutByte, inErr, OutErr, collisions, bandwidth);
}

int fin_netinfo() { return fgNetInfoPoll().fFin(); }

int init_push_netinfo() { return fgNetInfoPush().fInit(); }

int get_push_next_netinfo(char* ifName, char* LinkAlive, unsigned long long* inPkt, unsigned long long* OutPkt,
                          unsigned long long* inByte, unsigned long long* OutByte, unsigned long long* inErr,
                          unsigned long long* OutErr, unsigned long long* collisions, unsigned long long* bandwidth) {
  return fgNetInfoPush().fNext(ifName, LinkAlive, inPkt, OutPkt, inByte, OutByte, inErr, OutErr, collisions, bandwidth);
}

int fin_push_netinfo() { return fgNetInfoPush().fFin(); }

int get_net_type(const char* l_pstrIfName, char* Type) {
  if (l_pstrIfName == nullptr || Type == nullptr) return -1;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof(ifr));
  Put(ifr.ifr_name, sizeof(ifr.ifr_name), l_pstrIfName);
  int rc = ioctl(fd, SIOCGIFHWADDR, &ifr);
  close(fd);
  if (rc != 0) return -1;
  Put(Type, NETINFO_TYPE_SIZE, fgNetTypeName(ifr.ifr_hwaddr.sa_family));
  return 1;
}
