// Interface counter iterator: walks /proc/net/dev one interface at a time and hands out each
// interface's name, link text and cumulative counters; and the link type of an interface from
// its hardware address family. The pure parsers of the file's head and lines live here too.
#pragma once

#include <cstddef>
#include <string>

// The cumulative counters of one interface, in this order.
struct user_net_device_stats {
  unsigned long long rx_packets;
  unsigned long long tx_packets;
  unsigned long long rx_bytes;
  unsigned long long tx_bytes;
  unsigned long long rx_errors;
  unsigned long long tx_errors;
  unsigned long long rx_dropped;
  unsigned long long tx_dropped;
  unsigned long long rx_multicast;
  unsigned long long rx_compressed;
  unsigned long long tx_compressed;
  unsigned long long collisions;
  unsigned long long rx_length_errors;
  unsigned long long rx_over_errors;
  unsigned long long rx_crc_errors;
  unsigned long long rx_frame_errors;
  unsigned long long rx_fifo_errors;
  unsigned long long rx_missed_errors;
  unsigned long long tx_aborted_errors;
  unsigned long long tx_carrier_errors;
  unsigned long long tx_fifo_errors;
  unsigned long long tx_heartbeat_errors;
  unsigned long long tx_window_errors;
};

// One interface: the iterator fills the name (at most 15 characters, an alias such as
// "eth0:1" included) and the statistics; flags, metric and MTU are left 0.
struct interface {
  char name[16];
  short flags;
  int metric;
  int mtu;
  struct user_net_device_stats stats;
};

// The format version that the second head line of /proc/net/dev (len bytes, no terminator
// needed) announces: 3 when it holds "compressed", 2 when it holds "bytes", else 1.
int fgNetDevVersion(const char* head, size_t len);

// Parses one line (len bytes, without its newline; nothing past len is read) of format
// version vsn into *ife, which is cleared first. The values are, for version 3, sixteen
// unsigned numbers (rx bytes, packets, errs, drop, fifo, frame, compressed, multicast, tx
// bytes, packets, errs, drop, fifo, colls, carrier, compressed); for 2, thirteen (the same
// without the three compressed and multicast counters); for 1, eleven signed numbers (rx
// packets, errs, drop, fifo, frame, tx packets, errs, drop, fifo, colls, carrier; no bytes).
// The name ends at white space or at a ':'; a ':' followed by digits and another ':' is an
// alias, part of the name. Returns 1 for a whole record; 0 when the line names no interface
// (a head line, a blank line, a name of more than 15 characters); -1 when it names one but
// its values are short or malformed (the name is kept, every counter is 0).
int fgParseNetDevLine(const char* line, size_t len, int vsn, struct interface* ife);

// The link type text of a hardware address family: "Ethernet", "AX.25 Level 2",
// "IEEE 802.2 Ethernet/TR/TB", "APPLEtalk", "ATM", "Loopback",
// "Fiber Distributed Data Interface", or "UNKNOWN" for any other.
const char* fgNetTypeName(int family);

// Longest link text and link type text, with the terminator.
#define NETINFO_LINK_SIZE 16
#define NETINFO_TYPE_SIZE 40

// One walk over /proc/net/dev under a host root: start, any number of next calls until -1,
// end. Owns the file's text (read whole at the start), the interface record and a datagram
// socket (open from start to end, close-on-exec) for the interfaces' up flags. Not locked:
// one thread walks one object at a time. The process holds two, the poll and the push copy.
class CNetDevIter {
 public:
  CNetDevIter();
  ~CNetDevIter();
  CNetDevIter(const CNetDevIter&) = delete;
  CNetDevIter& operator=(const CNetDevIter&) = delete;

  // Root directory prefixed to /proc/net/dev (empty: the real host). Takes effect at the
  // next start.
  void fSetHostRoot(const std::string& root) { m_strHostRoot = root; }
  const std::string& fGetHostRoot() const { return m_strHostRoot; }

  // Reads /proc/net/dev whole, takes the format version from its second head line and opens
  // the socket. A walk still open is ended first. 0, or -1 when the file can't be read or the
  // socket can't be made (nothing is left open then).
  int fInit();
  // The next interface of the walk: its name (ifName, at least 16 bytes), the link text
  // (LinkAlive, at least 16 bytes: "LINKUP" or "LINKDOWN" from the interface's up flag,
  // "UNKNOWN" when the flags can't be read) and seven counters. Lines that name no interface
  // are passed over; a line whose values are short or malformed is passed over with an error
  // log line. bandwidth is not written. 0, or -1 at the end of the file or without a walk.
  int fNext(char* ifName, char* LinkAlive, unsigned long long* inPkt, unsigned long long* OutPkt,
            unsigned long long* inByte, unsigned long long* OutByte, unsigned long long* inErr,
            unsigned long long* OutErr, unsigned long long* collisions, unsigned long long* bandwidth);
  // Ends the walk: closes the socket and forgets the text (its capacity is kept). 0.
  int fFin();

  // The format version of the current walk (0 before the first start).
  int fGetVersion() const { return m_nVsn; }
  // Lines passed over as malformed since the start of the walk.
  int fGetBadLines() const { return m_nBadLines; }

 private:
  std::string m_strHostRoot;
  std::string m_strText;  // the file of the walk
  size_t m_nPos;          // start of the next line in m_strText
  int m_nVsn;             // format version
  bool m_bStarted;        // a walk is open
  int m_nSkfd;            // datagram socket of the walk, -1 when closed
  int m_nBadLines;
  struct interface m_stIfe;  // the record of the last line
};

// The two process-wide copies: the poll copy walks for gathers, the push copy for the push
// thread, so the two threads never share a position. A reader hands its host root to the
// copy it uses before each walk.
CNetDevIter& fgNetInfoPoll();
CNetDevIter& fgNetInfoPush();

// The walk operations on the poll copy and on the push copy (see CNetDevIter).
int init_netinfo();
int get_next_netinfo(char* ifName, char* LinkAlive, unsigned long long* inPkt, unsigned long long* OutPkt,
                     unsigned long long* inByte, unsigned long long* OutByte, unsigned long long* inErr,
                     unsigned long long* OutErr, unsigned long long* collisions, unsigned long long* bandwidth);
int fin_netinfo();
int init_push_netinfo();
int get_push_next_netinfo(char* ifName, char* LinkAlive, unsigned long long* inPkt, unsigned long long* OutPkt,
                          unsigned long long* inByte, unsigned long long* OutByte, unsigned long long* inErr,
                          unsigned long long* OutErr, unsigned long long* collisions, unsigned long long* bandwidth);
int fin_push_netinfo();

// The link type text of the named interface (cut at 15 characters) into Type (at least
// NETINFO_TYPE_SIZE bytes), from the family of its hardware address. 1, or -1 when no socket
// can be made or the request fails (Type is then untouched).
int get_net_type(const char* l_pstrIfName, char* Type);
