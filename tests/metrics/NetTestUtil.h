// Helpers of the network interface reader tests: a run-time tree whose bandwidth script
// prints the lines a test gives, scoped settings, /proc/net/dev texts and readable tables.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MetricTestUtil.h"
#include "metrics/MetricGlobals.h"

// A setting of the metric library for the scope of a test.
class ScopedSetting {
 public:
  ScopedSetting(int* var, int value) : m_pVar(var), m_nOld(*var) { *var = value; }
  ~ScopedSetting() { *m_pVar = m_nOld; }

 private:
  int* m_pVar;
  int m_nOld;
};

// A run-time tree whose shell/LINUX/ifname_bandwidth_duplex.sh prints the given lines
// ("ZARVSC|name|kbit/s|code\n" ...), made the working folder (the tree's bin) for the scope
// of a test, with INTERFACE_STR_GATHER at strType meanwhile, for readers built in it.
class NetTree {
 public:
  explicit NetTree(int strType, const std::string& bandwidthLines = "") : m_clStr(&g_nInterfaceStrType, strType) {
    m_tree.script("TAVAgent/bin/shell/LINUX/ifname_bandwidth_duplex.sh",
                  "#!/bin/sh\ncat <<'ORVEOF'\n" + bandwidthLines + "ORVEOF\n");
    m_pclCd.reset(new ScopedChdir(m_tree.bin()));
  }
  bool ok() const { return m_pclCd->ok(); }
  RunTree& tree() { return m_tree; }
  std::string bin() const { return m_tree.bin(); }
  std::string aproc(const std::string& name) const { return m_tree.aproc(name); }

 private:
  ScopedSetting m_clStr;
  RunTree m_tree;
  std::unique_ptr<ScopedChdir> m_pclCd;
};

// A /proc/net/dev text of format version 3: each interface with its received and sent bytes
// and packets (the other counters 0).
struct NetLine {
  std::string name;
  unsigned long long inByte, inPkt, outByte, outPkt;
};
inline std::string NetDev(const std::vector<NetLine>& lines) {
  std::string text =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
      "carrier compressed\n";
  for (const NetLine& l : lines) {
    text += "  " + l.name + ": " + std::to_string(l.inByte) + " " + std::to_string(l.inPkt) + " 0 0 0 0 0 0 " +
            std::to_string(l.outByte) + " " + std::to_string(l.outPkt) + " 0 0 0 0 0 0\n";
  }
  return text;
}

// A table text with its separators shown as "|" (rows) and "~" (fields), and the push
// separators as "]" and "^".
inline std::string Readable(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x03' && i + 1 < text.size() && text[i + 1] == '\x1f') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}
