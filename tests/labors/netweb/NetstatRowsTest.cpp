// Socket table rows, by tables: netstat lines of the socket script (wildcards, v4-mapped
// addresses, ports, state spellings, lines that are no sockets) and lines of the kernel's
// socket files (both families, UDP states, state codes, lines that do not parse).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "labors/netweb/NetstatRows.h"

namespace {

// The expected row: row separator, then each field followed by the column separator.
std::string Row(std::initializer_list<const char*> fields) {
  std::string row = "\x03\x1f|";
  for (const char* f : fields) {
    row += f;
    row += "\x03\x1f~";
  }
  return row;
}

std::string ScriptRow(const char* text, int index, int* result) {
  char line[2048];
  snprintf(line, sizeof line, "%s", text);
  std::string out = "kept";
  *result = fgNetstatScriptRow(line, index, &out);
  return out.substr(4);
}

TEST(NetstatRows, ScriptLinesGiveRows) {
  struct Case {
    const char* line;
    std::string row;
  } cases[] = {
      {"tcp        0      0 0.0.0.0:22              0.0.0.0:*               LISTEN     \n",
       Row({"1", "TCP", "*", "22", "*", "0", "LISTEN"})},
      {"tcp6 0 0 ::ffff:10.1.2.3:8080 ::ffff:10.1.2.4:51000 ESTABLISHED\n",
       Row({"1", "TCP6", "10.1.2.3", "8080", "10.1.2.4", "51000", "ESTABLISHED"})},
      {"udp        0      0 0.0.0.0:68              0.0.0.0:*                          \n",
       Row({"1", "UDP", "*", "68", "*", "0", "-"})},
      // Real short values stay as written: a 7-character address, "::1", a one-digit port.
      {"tcp 0 0 127.0.0.1:7 8.8.8.8:53 SYN_SENT\n", Row({"1", "TCP", "127.0.0.1", "7", "8.8.8.8", "53", "SYN_SENT"})},
      {"tcp6 0 0 ::1:631 :::* LISTEN\n", Row({"1", "TCP6", "::1", "631", "*", "0", "LISTEN"})},
      {"udp6 0 0 :::5353 *:* \n", Row({"1", "UDP6", "*", "5353", "*", "0", "-"})},
      // No ':' in an address field: the whole field is the address, port 0.
      {"tcp 0 0 10.0.0.1 10.0.0.2:80 ESTABLISHED\n", Row({"1", "TCP", "10.0.0.1", "0", "10.0.0.2", "80", "ESTABLISHED"})},
      // The last line of a file without a line end keeps all its text.
      {"tcp 0 0 10.0.0.1:80 10.0.0.2:1234 TIME_WAIT", Row({"1", "TCP", "10.0.0.1", "80", "10.0.0.2", "1234", "TIME_WAIT"})},
      // A one-character state field reads as missing.
      {"udp 0 0 10.0.0.1:68 10.0.0.2:67 1\n", Row({"1", "UDP", "10.0.0.1", "68", "10.0.0.2", "67", "-"})},
  };
  for (const Case& c : cases) {
    int result = 0;
    EXPECT_EQ(ScriptRow(c.line, 1, &result), c.row) << c.line;
    EXPECT_EQ(result, 1) << c.line;
  }
}

TEST(NetstatRows, ScriptStatesAreNormalised) {
  struct Case {
    const char* state;
    const char* row;
  } cases[] = {
      {"fin_wait_2", "FIN_WAIT2"}, {"FIN_WAIT_1", "FIN_WAIT1"}, {"FIN_WAIT1", "FIN_WAIT1"},
      {"SYN_RCVD", "SYN_RECEIVED"}, {"SYN_RECV", "SYN_RECEIVED"}, {"CLOSE", "CLOSED"},
      {"CLOSED", "CLOSED"}, {"CLOSE_WAIT", "CLOSE_WAIT"}, {"last_ack", "LAST_ACK"},
  };
  for (const Case& c : cases) {
    std::string line = std::string("tcp 0 0 10.0.0.1:80 10.0.0.2:1234 ") + c.state + "\n";
    int result = 0;
    EXPECT_EQ(ScriptRow(line.c_str(), 9, &result), Row({"9", "TCP", "10.0.0.1", "80", "10.0.0.2", "1234", c.row}))
        << c.state;
  }
}

TEST(NetstatRows, ScriptLinesThatAreNoSocketsAddNothing) {
  const char* lines[] = {
      "Active Internet connections (servers and established)\n",
      "Proto Recv-Q Send-Q Local Address           Foreign Address         State      \n",
      "unix  2      [ ACC ]     STREAM     LISTENING     12345    /run/x.sock\n",  // no tcp/udp
      "\n",
      "",
  };
  for (const char* text : lines) {
    int result = -1;
    EXPECT_EQ(ScriptRow(text, 1, &result), "") << text;
    EXPECT_EQ(result, 0) << text;
  }
}

TEST(NetstatRows, KernelLinesGiveRows) {
  const char* tail = " 00000000:00000000 00:00000000 00000000     0        0 12345 1 0000000000000000 100 0 0 10 0\n";
  struct Case {
    int family;
    int udp;
    std::string line;
    std::string row;
  } cases[] = {
      {4, 0, std::string("   0: 00000000:0016 00000000:0000 0A") + tail, Row({"1", "TCP", "0.0.0.0", "22", "0.0.0.0", "*", "LISTEN"})},
      {4, 0, std::string("   1: 0100007F:0007 0100007F:C350 01") + tail,
       Row({"1", "TCP", "127.0.0.1", "7", "127.0.0.1", "50000", "ESTABLISHED"})},
      // Every width of a dotted number, up to the longest address.
      {4, 0, std::string("   2: FFFFFFFF:0050 C0A8140A:01BB 01") + tail,
       Row({"1", "TCP", "255.255.255.255", "80", "10.20.168.192", "443", "ESTABLISHED"})},
      {4, 1, std::string("  12: 00000000:0044 00000000:0000 07") + tail, Row({"1", "UDP", "0.0.0.0", "68", "0.0.0.0", "*", "-"})},
      {4, 1, std::string("  12: 0100007F:0035 0100007F:D431 01") + tail,
       Row({"1", "UDP", "127.0.0.1", "53", "127.0.0.1", "54321", "ESTABLISHED"})},
      {6, 0, std::string("   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A") + tail,
       Row({"1", "TCP", "::", "8080", "::", "*", "LISTEN"})},
      {6, 0, std::string("   1: 0000000000000000FFFF00000100007F:1F90 0000000000000000FFFF00000200007F:C350 03") + tail,
       Row({"1", "TCP", "127.0.0.1", "8080", "127.0.0.2", "50000", "SYN_RECV"})},
      {6, 1, std::string("   2: 00000000000000000000000001000000:0223 000080FE00000000FF2F0A02FEFF5A12:0222 01") + tail,
       Row({"1", "UDP", "::1", "547", "fe80::20a:2fff:125a:fffe", "546", "ESTABLISHED"})},
      // State codes outside the kernel's table read empty.
      {4, 0, std::string("   3: 0100007F:0007 0100007F:C350 00") + tail, Row({"1", "TCP", "127.0.0.1", "7", "127.0.0.1", "50000", ""})},
      {4, 0, std::string("   3: 0100007F:0007 0100007F:C350 0C") + tail, Row({"1", "TCP", "127.0.0.1", "7", "127.0.0.1", "50000", ""})},
      // Only the slot parses: a row of empty values.
      {4, 0, "   4: garbage", Row({"1", "TCP", "0.0.0.0", "*", "0.0.0.0", "*", ""})},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(fgNetstatKernelRow(c.family, c.udp, c.line.c_str(), 1, &out), 1) << c.line;
    EXPECT_EQ(out, c.row) << c.line;
  }
}

TEST(NetstatRows, KernelLinesWithoutSlotAddNothing) {
  const char* lines[] = {
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n",
      "",
      "   : 00000000:0016 00000000:0000 0A\n",
      "12 00000000:0016 00000000:0000 0A\n",
  };
  for (const char* line : lines) {
    std::string out = "kept";
    EXPECT_EQ(fgNetstatKernelRow(4, 0, line, 1, &out), -1) << line;
    EXPECT_EQ(out, "kept") << line;
  }
}

TEST(NetstatRows, TcpStateNames) {
  const char* names[] = {"",          "ESTABLISHED", "SYN_SENT", "SYN_RECV", "FIN_WAIT1", "FIN_WAIT2",
                         "TIME_WAIT", "CLOSE",       "CLOSE_WAIT", "LAST_ACK", "LISTEN",   "CLOSING"};
  for (int code = 0; code < 12; ++code) EXPECT_STREQ(fgTcpStateName(code), names[code]) << code;
  EXPECT_STREQ(fgTcpStateName(12), "");
  EXPECT_STREQ(fgTcpStateName(-1), "");
}

}  // namespace
