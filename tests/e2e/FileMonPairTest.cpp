// The file monitor end to end through the master: a temporary file registered with a backup
// directory, its items 5 to 18 against stat(1), and a change of the file that a later request
// gathers and copies into the backup directory under a dated name.
#include <dirent.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::NumberHex;
using e2e::Seen;
using e2e::Vbs;

std::string StatLine(const std::string& path) {
  std::string out = e2e::Output("stat -c '%s %h %F %Y %X %Z %U %G %A' '" + path + "'");
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The names in a folder.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

class PairFileMon : public AgentPair {};

TEST_F(PairFileMon, RegisteredFileAgreesWithStatAndIsCopiedWhenChanged) {
  WriteConfs("", "");
  StartMaster(true);
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_TRUE(WaitForMonitoringAgent(*manager)) << AgentLog();

  const std::string file = m_dir.write("watched/app.log", "first version\n");
  const std::string backup = m_dir.file("backup");
  const int req = ++m_req;
  manager->Send("set 4 " + std::to_string(req) + " 0 4.18.1.1.1 66 1 4.18.1.2.1 4 " + file +
                " 4.18.1.3.1 1 1 4.18.1.4.1 4 " + backup);
  const std::string set = Answer(*manager, req, 30);
  ASSERT_EQ(Field(set, "err"), "0") << set << AgentLog();
  ASSERT_EQ(Vbs(set).size(), 4u) << set;

  std::string columns;
  for (int item = 5; item <= 18; ++item) columns += " 4.18.1." + std::to_string(item) + ".1";
  const std::string got = Get(*manager, 4, columns.substr(1), 30);
  ASSERT_EQ(Field(got, "err"), "0") << got << AgentLog();
  const std::vector<Seen> items = Vbs(got);
  ASSERT_EQ(items.size(), 14u) << got;
  // Items 6 to 14 in stat's order: size, links, type, the three times, owner, group, mode.
  auto number = [](const Seen& s) { return std::to_string(e2e::HexNumber(s.hex)); };
  const char* types[][2] = {{"REGULAR", "regular file"}};
  std::string type = e2e::Unhex(items[3].hex);
  if (type == types[0][0]) type = types[0][1];
  const std::string ours = number(items[1]) + " " + number(items[2]) + " " + type + " " + number(items[4]) + " " +
                           number(items[5]) + " " + number(items[6]) + " " + e2e::Unhex(items[7].hex) + " " +
                           e2e::Unhex(items[8].hex) + " -" + e2e::Unhex(items[9].hex);
  EXPECT_EQ(ours, StatLine(file));
  EXPECT_EQ(items[0].type + " " + items[0].hex, "1 ff");  // BOOLEAN true as the codec sends it
  EXPECT_EQ(items[4].type, "67");
  EXPECT_EQ(items[13].type + " " + items[13].hex, "66 " + NumberHex(1));
  EXPECT_EQ(items[12].hex, "-");  // no digests without FILEMONITOR_MD5_GATHER
  // The first read counts as a change: one dated copy.
  ASSERT_EQ(Names(backup).size(), 1u);
  EXPECT_EQ(ReadFile(backup + "/" + Names(backup)[0]), "first version\n");

  // Changed: a request after the labor's minimum time gathers it again and copies it.
  m_dir.write("watched/app.log", "second, longer version\n");
  const std::string size = NumberHex(std::string("second, longer version\n").size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  std::string last;
  while (std::chrono::steady_clock::now() < deadline) {
    last = Get(*manager, 4, "4.18.1.6.1", 10);
    if (!Vbs(last).empty() && Vbs(last)[0].hex == size) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ASSERT_EQ(Vbs(last).size(), 1u) << last;
  EXPECT_EQ(Vbs(last)[0].hex, size) << AgentLog();
  const std::vector<std::string> copies = Names(backup);
  ASSERT_EQ(copies.size(), 2u);
  bool found = false;
  for (const std::string& name : copies) {
    // YYYYMMDD-hhmmss_app.log
    EXPECT_EQ(name.size(), 15u + 1u + 7u) << name;
    EXPECT_EQ(name.substr(15), "_app.log") << name;
    found = found || ReadFile(backup + "/" + name) == "second, longer version\n";
  }
  EXPECT_TRUE(found);
}

}  // namespace
