// The file management labor "2.10" on the labor itself: listing rows of a folder of every kind
// of entry, one file's row, the removal of files and trees (links never followed, the parent
// untouched), the answers of refused requests, and the operations no item calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/MasterLaborFixture.h"
#include "orvane/labors/CFileManagementLabor.h"

namespace {

using orvtest::Vb;

const std::string F = "\x03\x1F~";
const std::string R = "\x03\x1F|";
const std::string kFailNone = "faile" + F + "-" + F;
const std::string kSuccess = "success" + F + "-" + F;

// The fields of each row of a listing, by the row's name.
std::map<std::string, std::vector<std::string>> Rows(const std::string& text) {
  std::map<std::string, std::vector<std::string>> rows;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(R, at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "row without its end: " << text.substr(at);
      break;
    }
    const std::string row = text.substr(at, end - at);
    std::vector<std::string> fields;
    for (size_t p = 0; p < row.size();) {
      const size_t q = row.find(F, p);
      if (q == std::string::npos) {
        ADD_FAILURE() << "field without its end: " << row;
        break;
      }
      fields.push_back(row.substr(p, q - p));
      p = q + F.size();
    }
    if (!fields.empty()) rows[fields[0]] = fields;
    at = end + R.size();
  }
  return rows;
}

class FileManagement : public orvtest::MasterLaborTree {
 protected:
  void SetUp() override {
    MasterLaborTree::SetUp();
    ASSERT_NE(Registry(""), nullptr);  // the run's logger
  }
  // A SET of the bindings; its result and the reply's values in *answers ("oid=value").
  int Set(const std::vector<Vb>& vbs, int* count, std::vector<std::string>* answers, int pos = 0) {
    CQapData request;
    orvtest::FillRequest(&request, vbs);
    CQapData reply;
    *count = -1;
    const int result = labor.fSetOID(&request, pos, count, &reply);
    answers->clear();
    for (int i = 0; i < reply.getVBLength(); ++i) {
      int length = 0;
      reply.get_vb_value_info(i, &length);
      std::vector<char> value(static_cast<size_t>(length) + 1, '\0');
      char oid[128] = {};
      reply.get_vb(i, oid, sizeof(oid), value.data(), value.size());
      answers->push_back(std::string(oid) + "=" + value.data());
    }
    return result;
  }
  // The answer of one binding oid = kind F path F.
  std::string One(const std::string& oid, const std::string& kind, const std::string& path) {
    int count = 0;
    std::vector<std::string> answers;
    EXPECT_EQ(Set({{oid, D_VB_OCTETSTRING, kind + F + path + F}}, &count, &answers), 1) << kind << " " << path;
    EXPECT_EQ(count, 1);
    if (answers.size() != 1) return "<" + std::to_string(answers.size()) + " answers>";
    EXPECT_EQ(answers[0].compare(0, oid.size() + 1, oid + "="), 0) << answers[0];
    return answers[0].substr(oid.size() + 1);
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }
  static void SetTimes(const std::string& path, time_t t) {
    const struct timespec times[2] = {{t, 0}, {t + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  CFileManagementLabor labor;
};

// 2026-01-02 03:04:05 UTC (the tests run with TZ=UTC).
constexpr time_t kWhen = 1767323045;

TEST_F(FileManagement, ListsEveryEntryOfAFolder) {
  const std::string dir = m_dir.file("list");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  m_dir.write("list/plain", "12345");
  m_dir.write("list/setid", "");
  m_dir.write("list/suid-noexec", "");
  ASSERT_EQ(::mkdir((dir + "/sticky").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("plain", (dir + "/link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir + "/dangling").c_str()), 0);
  // A sparse file past 4 GiB: its size in full.
  const int big = ::open((dir + "/big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(big, 0);
  ASSERT_EQ(::ftruncate(big, 5000000000LL), 0);
  ::close(big);
  ASSERT_EQ(::chmod((dir + "/plain").c_str(), 0640), 0);
  ASSERT_EQ(::chmod((dir + "/setid").c_str(), 06755), 0);
  ASSERT_EQ(::chmod((dir + "/suid-noexec").c_str(), 04644), 0);
  ASSERT_EQ(::chmod((dir + "/sticky").c_str(), 01777), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((dir + "/big").c_str(), 54321, 54322), 0);
  }
  for (const char* f : {"plain", "setid", "suid-noexec", "sticky", "fifo", "big"}) SetTimes(dir + "/" + f, kWhen);

  const auto rows = Rows(One("2.10.1.0", "directory", dir));
  struct Expected {
    std::string name, type, perms, size, links;
  };
  const std::vector<Expected> expected = {
      {"plain", "R", "rw-r-----", "5", "1"},
      {"setid", "R", "rwsr-sr-x", "0", "1"},
      {"suid-noexec", "R", "rwsr--r--", "0", "1"},
      {"sticky", "d", "rwxrwxrwt", "4096", "2"},
      {"fifo", "p", "rw-------", "0", "1"},
      {"link", "R", "rw-r-----", "5", "1"},  // examined through the link
      {"big", "R", "rw-r--r--", "5000000000", "1"},
      {".", "d", "rwxr-xr-x", "", ""},
      {"..", "d", "", "", ""},
  };
  EXPECT_EQ(rows.size(), expected.size());  // no row for the dangling link
  EXPECT_EQ(rows.count("dangling"), 0u);
  for (const Expected& e : expected) {
    auto found = rows.find(e.name);
    ASSERT_NE(found, rows.end()) << e.name;
    const std::vector<std::string>& f = found->second;
    ASSERT_EQ(f.size(), 11u) << e.name;
    EXPECT_EQ(f[3], e.type) << e.name;
    if (!e.perms.empty()) {
      EXPECT_EQ(f[4], e.perms) << e.name;
    }
    if (e.name != "sticky" && !e.size.empty()) {
      EXPECT_EQ(f[5], e.size) << e.name;
    }
    if (!e.links.empty()) {
      EXPECT_EQ(f[6], e.links) << e.name;
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/" + e.name).c_str(), &st), 0);
    EXPECT_EQ(f[10], std::to_string(st.st_ino)) << e.name;
    EXPECT_EQ(f[9].size(), 14u) << e.name;
    if (e.name != "." && e.name != ".." && e.name != "link") {
      EXPECT_EQ(f[7], "20260102030405") << e.name;
      EXPECT_EQ(f[8], "20260102030505") << e.name;
    }
  }
  EXPECT_EQ(rows.at("plain")[1], "root");
  EXPECT_EQ(rows.at("plain")[2], "root");
  if (root) {
    // Ids without a name in the user and group databases show as numbers.
    EXPECT_EQ(rows.at("big")[1], "54322");
    EXPECT_EQ(rows.at("big")[2], "54321");
  }
}

TEST_F(FileManagement, AnswersOneFileOrTheReason) {
  m_dir.write("one/data.txt", "abc");
  SetTimes(m_dir.file("one/data.txt"), kWhen);
  m_dir.write("Orvane/bin/here.txt", "x");
  struct Case {
    std::string oid, value, expected;  // expected: the answer, or "row <name>" for one row of it
  };
  const std::vector<Case> cases = {
      {"2.10.1.0", "file" + F + m_dir.file("one/data.txt") + F, "row data.txt"},
      {"2.10.1.0", "file" + F + "here.txt" + F, "row here.txt"},  // no "/": the name is the path
      {"2.10.1.0", "file" + F + m_dir.file("one/missing") + F, ""},
      {"2.10.1.0", "directory" + F + m_dir.file("none") + F,
       "faile" + F + "directory open faile[No such file or directory]" + F},
      {"2.10.1.0", "directory" + F + m_dir.file("one/data.txt") + F,
       "faile" + F + "directory open faile[Not a directory]" + F},
      {"2.10.1.0", "file" + F, kFailNone},
      {"2.10.1.0", "file", kFailNone},
      {"2.10.1.0", "socket" + F + m_dir.file("one") + F, kFailNone},
      {"2.10.3.0", "file" + F + m_dir.file("one/missing") + F, "faile" + F + "No such file or directory" + F},
      {"2.10.3.0", "directory" + F, kFailNone},
      {"2.10.2.0", "a" + F + "b" + F, kFailNone},
      {"2.10.4.0", "", kFailNone},
      {"2.10.5.0", "x", kFailNone},
      {"2.10.6.0", "x" + F, kFailNone},
  };
  for (const Case& c : cases) {
    int count = 0;
    std::vector<std::string> answers;
    EXPECT_EQ(Set({{c.oid, D_VB_OCTETSTRING, c.value}}, &count, &answers), 1) << c.value;
    ASSERT_EQ(answers.size(), 1u) << c.value;
    const std::string answer = answers[0].substr(c.oid.size() + 1);
    if (c.expected.compare(0, 4, "row ") == 0) {
      const auto rows = Rows(answer);
      ASSERT_EQ(rows.size(), 1u) << answer;
      EXPECT_EQ(rows.begin()->first, c.expected.substr(4));
    } else {
      EXPECT_EQ(answer, c.expected) << c.value;
    }
  }
  EXPECT_EQ(Rows(One("2.10.1.0", "file", m_dir.file("one/data.txt"))).at("data.txt")[5], "3");
  EXPECT_TRUE(Logged("2.10 labor stat failed"));
}

TEST_F(FileManagement, RemovesATreeWithoutFollowingLinks) {
  m_dir.write("parent/keep.txt", "stays");
  m_dir.write("outside/precious", "keep me");
  m_dir.write("outside/dir/inner", "keep me too");
  for (const char* f : {"parent/tree/a", "parent/tree/sub/b", "parent/tree/sub/deeper/c", "parent/tree/.hidden"}) {
    m_dir.write(f, "x");
  }
  ASSERT_EQ(::mkdir(m_dir.file("parent/tree/empty").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(m_dir.file("outside/dir").c_str(), m_dir.file("parent/tree/sub/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(m_dir.file("outside/precious").c_str(), m_dir.file("parent/tree/filelink").c_str()), 0);
  // A link named as the folder itself is not followed either.
  ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), m_dir.file("parent/linked").c_str()), 0);

  EXPECT_EQ(One("2.10.3.0", "directory", m_dir.file("parent/linked")),
            "faile" + F + "directory open faile[Not a directory]" + F);
  EXPECT_EQ(One("2.10.3.0", "directory", m_dir.file("parent/tree")), kSuccess);
  EXPECT_FALSE(Exists(m_dir.file("parent/tree")));
  EXPECT_EQ(ReadFile(m_dir.file("parent/keep.txt")), "stays");
  EXPECT_TRUE(Exists(m_dir.file("parent/linked")));
  EXPECT_EQ(ReadFile(m_dir.file("outside/precious")), "keep me");
  EXPECT_EQ(ReadFile(m_dir.file("outside/dir/inner")), "keep me too");

  EXPECT_EQ(One("2.10.3.0", "file", m_dir.file("parent/keep.txt")), kSuccess);
  EXPECT_FALSE(Exists(m_dir.file("parent/keep.txt")));
  EXPECT_TRUE(Exists(m_dir.file("parent")));
}

TEST_F(FileManagement, TakesItsBindingsInTurn) {
  m_dir.write("two/x", "1");
  const std::string list = "directory" + F + m_dir.file("two") + F;
  struct Case {
    std::string name;
    std::vector<Vb> vbs;
    int pos, result, count;
    std::vector<std::string> oids;  // of the answers
  };
  const std::vector<Case> cases = {
      {"two items", {{"2.10.1.0", D_VB_OCTETSTRING, list}, {"2.10.4.0", D_VB_OCTETSTRING, "a"}}, 0, 1, 2,
       {"2.10.1.0", "2.10.4.0"}},
      {"another labor's binding ends the reading",
       {{"2.10.1.0", D_VB_OCTETSTRING, list}, {"2.11.1.0", D_VB_OCTETSTRING, "a"}}, 0, 1, 1, {"2.10.1.0"}},
      {"first binding of no item", {{"2.10.7.0", D_VB_OCTETSTRING, list}}, 0, -1, 0, {}},
      {"a value of another type", {{"2.10.1.0", D_VB_OCTETSTRING, list}, {"2.10.3.0", D_VB_UNSIGNED32, "1"}}, 0, 0,
       1, {"2.10.1.0"}},
      {"from a later position", {{"2.11.1.0", D_VB_OCTETSTRING, "a"}, {"2.10.1.0", D_VB_OCTETSTRING, list}}, 1, 1, 1,
       {"2.10.1.0"}},
      // Two texts in the value: the two bindings after it are passed over.
      {"texts move the reading on",
       {{"2.10.2.0", D_VB_OCTETSTRING, "a" + F + "b" + F},
        {"2.10.3.0", D_VB_OCTETSTRING, "file" + F + m_dir.file("two/x") + F},
        {"2.10.3.0", D_VB_OCTETSTRING, "file" + F + m_dir.file("two/x") + F},
        {"2.10.1.0", D_VB_OCTETSTRING, list}},
       0, 1, 2, {"2.10.2.0", "2.10.1.0"}},
  };
  for (const Case& c : cases) {
    int count = 0;
    std::vector<std::string> answers;
    EXPECT_EQ(Set(c.vbs, &count, &answers, c.pos), c.result) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
    std::vector<std::string> oids;
    for (const std::string& a : answers) oids.push_back(a.substr(0, a.find('=')));
    EXPECT_EQ(oids, c.oids) << c.name;
  }
  EXPECT_EQ(ReadFile(m_dir.file("two/x")), "1");
  // No labor list holds it in the master, but it knows its own identifiers.
  EXPECT_EQ(orvtest::Answer(labor, "2.10.1.0"), "1 4 0 ");
  EXPECT_EQ(orvtest::Answer(labor, "2.10.6.0"), "1 4 0 ");
  EXPECT_EQ(orvtest::Answer(labor, "2.10"), "0");
  EXPECT_EQ(orvtest::Answer(labor, "2.10.7.0"), "-1");
  CQapData response;
  response.setPduType(D_PDU_RESPONSE);
  response.set_vb("2.10.1.0", D_VB_OCTETSTRING, list.c_str());
  CQapData reply;
  int count = 0;
  EXPECT_EQ(labor.fSetOID(&response, 0, &count, &reply), -1);
  EXPECT_EQ(labor.fSetOID(&response, 0, nullptr, &reply), -1);
  EXPECT_EQ(labor.fTAVGatherStart(&reply), -1);
  EXPECT_EQ(labor.fINVGatherStart(&reply), -1);
}

TEST_F(FileManagement, ViewsAndEditsLines) {
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string file = m_dir.write("edit/f.txt", text);
  struct View {
    std::string first, last, expected;
  };
  const std::vector<View> views = {
      {"2", "3", "line 2\nline 3\n"},
      {"59", "end", "line 59\nline 60\n"},
      {"49", "end", "line 49\nline 50\n"},  // no further than line 50 when it is in the range
      {"70", "end", ""},
  };
  for (const View& v : views) {
    EXPECT_EQ(labor.fFileView(file.c_str(), v.first.c_str(), v.last.c_str()), 1);
    EXPECT_EQ(labor.fGetResultData(), v.expected) << v.first << "-" << v.last;
  }
  EXPECT_EQ(labor.fFileView(m_dir.file("edit/none").c_str(), "1", "end"), -1);
  EXPECT_EQ(std::string(labor.fGetReturnMsg()), "faile" + F + "fopen faile[No such file or directory]" + F);

  const std::string backup = m_dir.file("edit/f.txt.bak");
  EXPECT_EQ(labor.fFileEdit(file.c_str(), "2", "59", backup.c_str(), "middle"), 1);
  EXPECT_EQ(std::string(labor.fGetReturnMsg()), kSuccess);
  EXPECT_EQ(ReadFile(file), "line 1\nmiddle\nline 60\n");
  EXPECT_EQ(ReadFile(backup), text);
  EXPECT_EQ(labor.fFileEdit(file.c_str(), "1", "1", "N/A", "first"), 1);
  EXPECT_EQ(ReadFile(file), "first\nmiddle\nline 60\n");
  EXPECT_EQ(labor.fFileEdit(m_dir.file("edit/none").c_str(), "1", "1", "N/A", "x"), -1);
  EXPECT_FALSE(Exists(m_dir.file("edit/none")));
}

TEST_F(FileManagement, CreatesDeletesAndChangesFiles) {
  const std::string file = m_dir.file("ops/new");
  const std::string dir = m_dir.file("ops/dir");
  ASSERT_EQ(::mkdir(m_dir.file("ops").c_str(), 0755), 0);
  EXPECT_EQ(labor.fCreateFile(file.c_str()), 1);
  EXPECT_EQ(labor.fCreateFile(file.c_str()), -1);
  EXPECT_EQ(std::string(labor.fGetReturnMsg()), "faile" + F + "create faile[file is existence]" + F);
  EXPECT_EQ(labor.fCreateDirectory(dir.c_str()), 1);
  EXPECT_EQ(labor.fCreateDirectory(dir.c_str()), -1);
  EXPECT_EQ(std::string(labor.fGetReturnMsg()), "faile" + F + "directory create faile[File exists]" + F);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0770u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0770u);

  struct Mode {
    std::string text;
    int result;
    mode_t mode;
  };
  for (const Mode& m : std::vector<Mode>{{"rw-r-----", 1, 0640}, {"rwsr-sr-t", 1, 07755}, {"rwSr--r-T", 1, 05644},
                                         {"rwx", -1, 05644}, {"rwxrwxrwq", -1, 05644}}) {
    std::snprintf(labor.m_strMode, sizeof(labor.m_strMode), "%s", m.text.c_str());
    EXPECT_EQ(labor.fChangeMode(file.c_str()), m.result) << m.text;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, m.mode) << m.text;
  }
  if (::geteuid() == 0) {
    std::snprintf(labor.m_strUserName, sizeof(labor.m_strUserName), "%s", "54321");
    std::snprintf(labor.m_strGroupName, sizeof(labor.m_strGroupName), "%s", "root");
    EXPECT_EQ(labor.fChangeUserGroup(file.c_str()), 1);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 54321u);
    EXPECT_EQ(st.st_gid, 0u);
  }
  std::snprintf(labor.m_strUserName, sizeof(labor.m_strUserName), "%s", "no-such-user-x");
  EXPECT_EQ(labor.fChangeUserGroup(file.c_str()), -1);

  m_dir.write("ops/dir/inside", "x");
  EXPECT_EQ(labor.fDeleteDirectory(dir.c_str()), -1);
  EXPECT_EQ(std::string(labor.fGetReturnMsg()), "faile" + F + "Directory not empty" + F);
  ::unlink(m_dir.file("ops/dir/inside").c_str());
  EXPECT_EQ(labor.fDeleteDirectory(dir.c_str()), 1);
  EXPECT_FALSE(Exists(dir));
}

}  // namespace
