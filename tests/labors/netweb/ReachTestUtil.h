// Helpers of the reachability labor tests: a run-time tree with the shipped timed runner and
// recording stand-in check scripts, the working directory moved into it for the test's
// lifetime, and SET requests written and read back as text.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "NetwebTestUtil.h"
#include "labors/netweb/NetwebSettings.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "support/TempDir.h"

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// <tmp>/utils/ETC/Runto (the shipped one) and <tmp>/TAVAgent/bin as the working directory,
// with <tmp>/TAVAgent/aproc/shell for result files.
class ReachTree {
 public:
  ReachTree() {
    Exec("utils/ETC/Runto", ReadText(std::string(ORV_SOURCE_DIR) + "/dist/tree/utils/ETC/Runto"));
    m_dir.write("TAVAgent/bin/shell/LINUX/.keep", "");
    m_dir.write("TAVAgent/aproc/shell/.keep", "");
    char buf[4096];
    if (::getcwd(buf, sizeof(buf)) != nullptr) m_old = buf;
    EXPECT_EQ(::chdir(m_dir.file("TAVAgent/bin").c_str()), 0);
  }
  ~ReachTree() {
    if (!m_old.empty() && ::chdir(m_old.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
  }
  ReachTree(const ReachTree&) = delete;
  ReachTree& operator=(const ReachTree&) = delete;

  // An executable file under the tree.
  std::string Exec(const std::string& rel, const std::string& body) const {
    const std::string path = m_dir.write(rel, body);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string File(const std::string& rel) const { return m_dir.file(rel); }
  void Write(const std::string& rel, const std::string& body) const { m_dir.write(rel, body); }
  // Lines of a file under the tree (none when it is missing).
  std::vector<std::string> Lines(const std::string& rel) const {
    std::vector<std::string> out;
    std::istringstream in(ReadText(m_dir.file(rel)));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  TempDir m_dir;
  std::string m_old;
};

// The reachability settings at their defaults, restored after the test.
class ReachSettings {
 public:
  explicit ReachSettings(int maxPing = 100, int wait = 5) {
    g_nMaxPingThCount = maxPing;
    g_nConnectLaborWaitTime = wait;
  }
  ~ReachSettings() {
    g_nMaxPingThCount = 100;
    g_nConnectLaborWaitTime = 5;
  }
};

constexpr char U32 = D_VB_UNSIGNED32;
constexpr char STR = D_VB_OCTETSTRING;
constexpr char NUL = D_VB_NULL;

// One binding of a SET: identifier, type and value text.
struct SetVb {
  std::string oid;
  char type;
  std::string value;
};

// What a SET answered: the result, the count and the reply's bindings as "oid type value".
struct SetAnswer {
  int result = -2;
  int count = -1;
  std::vector<std::string> echo;
};

inline std::string VbText(const SetVb& vb) { return vb.oid + " " + std::to_string(vb.type) + " " + vb.value; }

inline SetAnswer Set(CLaborAbstract& labor, const std::vector<SetVb>& vbs, char pdu = D_PDU_SET) {
  CQapData request;
  CQapData reply;
  request.setPduType(pdu);
  for (const SetVb& vb : vbs) request.set_vb(vb.oid.c_str(), vb.type, vb.value.c_str());
  SetAnswer a;
  a.result = labor.fSetOID(&request, 0, &a.count, &reply);
  for (int i = 0; i < reply.getVBLength(); ++i) {
    int len = 0;
    reply.get_vb_value_info(i, &len);
    std::string oid(256, '\0');
    std::string value(static_cast<size_t>(len > 0 ? len : 0) + 1, '\0');
    const char type = reply.get_vb(i, &oid[0], oid.size(), &value[0], value.size());
    a.echo.push_back(VbText({oid.c_str(), type, value.c_str()}));
  }
  return a;
}

// One row of a SET table: the bindings sent and the result, count and echo expected.
struct SetCase {
  const char* name;
  std::vector<SetVb> vbs;
  int result;
  int count;
  std::vector<std::string> echo;
};

// Sends the SET of each case in turn (the accepted ones take effect) and compares its answer.
inline void ExpectSetCases(CLaborAbstract& labor, const std::vector<SetCase>& cases) {
  for (const SetCase& c : cases) {
    const SetAnswer a = Set(labor, c.vbs);
    EXPECT_EQ(a.result, c.result) << c.name;
    EXPECT_EQ(a.count, c.count) << c.name;
    EXPECT_EQ(a.echo, c.echo) << c.name;
  }
}
