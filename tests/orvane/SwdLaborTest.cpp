// The software distribution labor "2.5": request sequences as a table (answers, return values,
// the files left behind), the refused names, the temporary folder settings, files planted at
// the temporary name, and an install that crosses file systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/MasterLaborFixture.h"
#include "orvane/labors/CSwdLabor.h"

namespace {

using orvtest::Bindings;
using orvtest::Vb;

// One SET: the items (an N_PACKET value is given as its bytes), what fSetOID returns and the
// reply's "oid type value" lines.
struct Step {
  std::vector<Vb> vbs;
  int result;
  std::vector<std::string> answer;
};

// The items of a request: folder, name, start flag, action and, unless piece is "-", the piece.
std::vector<Vb> Items(const std::string& dir, const std::string& name, const std::string& start,
                      const std::string& action, const std::string& piece = "-") {
  std::vector<Vb> vbs{{"2.5.1.0", D_VB_OCTETSTRING, dir},
                      {"2.5.2.0", D_VB_OCTETSTRING, name},
                      {"2.5.3.0", D_VB_UNSIGNED32, start},
                      {"2.5.4.0", D_VB_UNSIGNED32, action}};
  if (piece != "-") vbs.push_back({"2.5.5.0", D_VB_NPACKET, piece});
  return vbs;
}

const std::vector<std::string> kWrote = {"2.5.1.0 4 1", "2.5.2.0 4 1", "2.5.3.0 66 1", "2.5.4.0 66 1",
                                         "2.5.5.0 192 1"};
const std::vector<std::string> kWriteFailed = {"2.5.1.0 4 1", "2.5.2.0 4 1", "2.5.3.0 66 1", "2.5.4.0 66 0",
                                               "2.5.5.0 192 1"};
std::vector<std::string> Result(const std::string& r) { return {"2.5.1.0 4 1", "2.5.2.0 4 1", "2.5.4.0 66 " + r}; }

class SwdLabor : public orvtest::MasterLaborTree {
 protected:
  void SetUp() override {
    MasterLaborTree::SetUp();
    ASSERT_EQ(::mkdir(m_dir.file("Orvane/aproc/temp").c_str(), 0700), 0);
  }
  // The labor as the master builds it, after MasterAgent.conf with the extra lines.
  void Build(const std::string& extra = "") {
    if (m_top == nullptr) {
      ASSERT_NE(Registry(extra), nullptr);
    } else {
      WriteMaster(extra);
    }
    m_labor = std::make_unique<CSwdLabor>();
  }
  // Runs one SET; its result, with *count and the reply's lines.
  int Run(const std::vector<Vb>& vbs, int* count, std::vector<std::string>* answer) {
    CQapData request;
    request.setVersion(1);
    request.setPduType(D_PDU_SET);
    for (const Vb& vb : vbs) {
      if (vb.type == D_VB_NPACKET) {
        request.set_vb_packet(vb.oid.c_str(), vb.value.data(), static_cast<int>(vb.value.size()));
      } else {
        request.set_vb(vb.oid.c_str(), vb.type, vb.value.c_str());
      }
    }
    CQapData reply;
    *count = -1;
    const int result = m_labor->fSetOID(&request, 0, count, &reply);
    *answer = Bindings(reply);
    return result;
  }
  void RunSteps(const std::vector<Step>& steps, const std::string& name) {
    for (size_t i = 0; i < steps.size(); ++i) {
      int count = 0;
      std::vector<std::string> answer;
      EXPECT_EQ(Run(steps[i].vbs, &count, &answer), steps[i].result) << name << " step " << i;
      EXPECT_EQ(count, 5) << name << " step " << i;
      EXPECT_EQ(answer, steps[i].answer) << name << " step " << i;
    }
  }
  std::string Temp(const std::string& name) const { return m_dir.file("Orvane/aproc/temp/" + name); }
  static bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }

  std::unique_ptr<CSwdLabor> m_labor;
};

TEST_F(SwdLabor, RequestSequencesAnswerAndLeaveTheirFiles) {
  const std::string a100(100, 'a');
  const std::string b50(50, 'b');
  const std::string target = m_dir.file("target");
  const std::string deep = m_dir.file("made/deeper");
  // Bytes of every value, a zero among them.
  std::string binary;
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::map<std::string, std::string> files;  // path -> content ("<none>": absent)
  };
  const std::vector<Case> cases = {
      {"pieces add up",
       {{Items(target, "f1", "0", "1", a100), 1, kWrote},
        {Items(target, "f1", "1", "1", b50), 1, kWrote},
        {Items(target, "f1", "1", "2"), 1, Result("150")}},
       {{Temp("f1"), a100 + b50}}},
      {"a start flag of 0 starts over",
       {{Items(target, "f2", "0", "1", a100), 1, kWrote}, {Items(target, "f2", "0", "1", b50), 1, kWrote}},
       {{Temp("f2"), b50}}},
      {"appending without a temporary file creates it",
       {{Items(target, "f3", "1", "1", b50), 1, kWrote}, {Items(target, "f3", "1", "2"), 1, Result("50")}},
       {{Temp("f3"), b50}}},
      {"no piece empties the file and answers 0",
       {{Items(target, "f4", "0", "1", a100), 1, kWrote},
        {Items(target, "f4", "0", "1"), 1, kWriteFailed},
        {Items(target, "f4", "1", "2"), 1, Result("0")}},
       {{Temp("f4"), ""}}},
      {"install into a folder that does not exist",
       {{Items(deep, "f5", "0", "1", binary), 1, kWrote}, {Items(deep, "f5", "1", "3"), 1, Result("1")}},
       {{deep + "/f5", binary}, {Temp("f5"), "<none>"}}},
      {"install over an existing file, folder given with its slash",
       {{Items(target + "/", "f6", "0", "1", a100), 1, kWrote}, {Items(target + "/", "f6", "1", "3"), 1, Result("1")}},
       {{target + "/f6", a100}}},
      {"install without a temporary file",
       {{Items(target, "f7", "1", "3"), 1, Result("0")}},
       {{target + "/f7", "<none>"}}},
      {"discard, then size and discard again answer 0",
       {{Items(target, "f8", "0", "1", a100), 1, kWrote},
        {Items(target, "f8", "1", "4"), 1, Result("1")},
        {Items(target, "f8", "1", "2"), 1, Result("0")},
        {Items(target, "f8", "1", "4"), 1, Result("0")}},
       {{Temp("f8"), "<none>"}}},
      {"an action of none answers nothing",
       {{Items(target, "f9", "0", "0", a100), 1, {}}, {Items(target, "f9", "0", "5", a100), 1, {}}},
       {{Temp("f9"), "<none>"}}},
      {"a text piece is taken too",
       {{{{"2.5.4.0", D_VB_UNSIGNED32, "1"},
          {"2.5.5.0", D_VB_OCTETSTRING, "text piece"},
          {"2.5.2.0", D_VB_OCTETSTRING, "f10"},
          {"2.5.1.0", D_VB_OCTETSTRING, target},
          {"2.5.3.0", D_VB_UNSIGNED32, "0"}},
         1,
         kWrote}},
       {{Temp("f10"), "text piece"}}},
  };
  Build();
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  m_dir.write("target/f6", "old content");
  for (const Case& c : cases) {
    RunSteps(c.steps, c.name);
    for (const auto& file : c.files) {
      if (file.second == "<none>") {
        EXPECT_FALSE(Exists(file.first)) << c.name << ": " << file.first;
      } else {
        EXPECT_EQ(ReadFile(file.first), file.second) << c.name << ": " << file.first;
      }
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(m_dir.file("made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0770u);
  ASSERT_EQ(::stat(deep.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0770u);
  EXPECT_TRUE(Logged("2.5 labor set-oid start"));
}

TEST_F(SwdLabor, RefusedFolderOrNameWritesNothing) {
  const std::string target = m_dir.file("target");
  struct Case {
    std::string name;
    std::vector<Vb> vbs;
  };
  const std::vector<Case> cases = {
      {"no folder", {{"2.5.2.0", D_VB_OCTETSTRING, "x"}, {"2.5.4.0", D_VB_UNSIGNED32, "1"},
                     {"2.5.5.0", D_VB_OCTETSTRING, "data"}}},
      {"empty name", Items(target, "", "0", "1", "data")},
      {"parent name", Items(target, "../x", "0", "1", "data")},
      {"name with a folder", Items(target, "a/x", "0", "1", "data")},
      {"dot", Items(target, ".", "0", "1", "data")},
      {"dot dot", Items(target, "..", "0", "1", "data")},
      {"name over 127", Items(target, std::string(128, 'n'), "0", "1", "data")},
      {"folder over 255", Items("/" + std::string(255, 'd'), "x", "0", "1", "data")},
  };
  Build();
  for (const Case& c : cases) {
    int count = 0;
    std::vector<std::string> answer;
    EXPECT_EQ(Run(c.vbs, &count, &answer), -1) << c.name;
    EXPECT_EQ(count, 5) << c.name;
    EXPECT_TRUE(answer.empty()) << c.name;
  }
  EXPECT_EQ(FolderText(m_dir.file("Orvane/aproc/temp")), "");
  EXPECT_FALSE(Exists(m_dir.file("Orvane/aproc/x")));
  // The longest accepted shapes are taken whole.
  int count = 0;
  std::vector<std::string> answer;
  EXPECT_EQ(Run(Items(target, std::string(127, 'n'), "0", "1", "data"), &count, &answer), 1);
  EXPECT_EQ(answer, kWrote);
  EXPECT_TRUE(Logged("Path, FileName length is zero"));
}

TEST_F(SwdLabor, TemporaryFolderFollowsTheSetting) {
  const std::string longPath = "/" + std::string(140, 'p') + "/";
  struct Case {
    std::string conf;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "../aproc/temp/"},
      {"SWD_TEMP_PATH=/var/tmp/\n", "/var/tmp/"},
      {"SWD_TEMP_PATH=/var/tmp\n", "/var/tmp/"},
      {"SWD_TEMP_PATH=relative\n", Home() + "aproc/temp/"},
      {"SWD_TEMP_PATH=" + longPath + "\n", "../aproc/temp/"},
  };
  for (const Case& c : cases) {
    Build(c.conf);
    EXPECT_EQ(std::string(m_labor->fGetTempDir()), c.expected) << c.conf;
  }
}

TEST_F(SwdLabor, AnswersNoIdentifierAndNoResponse) {
  Build();
  for (const char* oid : {"2.5", "2.5.1", "2.5.1.0", "2.5.5.0"}) {
    EXPECT_EQ(orvtest::Answer(*m_labor, oid), "0") << oid;
  }
  for (const char* oid : {"2.5.6.0", "2.4.1.0", "2.5.1.0.1"}) EXPECT_EQ(orvtest::Answer(*m_labor, oid), "-1") << oid;
  CQapData response;
  response.setPduType(D_PDU_RESPONSE);
  response.set_vb("2.5.1.0", D_VB_OCTETSTRING, "x");
  CQapData reply;
  int count = 0;
  EXPECT_EQ(m_labor->fSetOID(&response, 0, &count, &reply), -1);
  EXPECT_EQ(m_labor->fSetOID(nullptr, 0, &count, &reply), -1);
  EXPECT_EQ(m_labor->fTAVGatherStart(&reply), -1);
  EXPECT_EQ(m_labor->fINVGatherStart(&reply), -1);
}

// A link, a second name of another file, or a file of another user at the temporary name: the
// piece is refused and the file behind it keeps its content.
TEST_F(SwdLabor, FilePlantedAtTheTemporaryNameIsRefused) {
  const std::string victim = m_dir.write("victim", "precious");
  Build();
  struct Case {
    std::string name;
    std::function<bool(const std::string&)> plant;
  };
  const std::vector<Case> cases = {
      {"symbolic link", [&](const std::string& at) { return ::symlink(victim.c_str(), at.c_str()) == 0; }},
      {"hard link", [&](const std::string& at) { return ::link(victim.c_str(), at.c_str()) == 0; }},
      {"another user's file",
       [&](const std::string& at) {
         m_dir.write("Orvane/aproc/temp/" + at.substr(at.rfind('/') + 1), "theirs");
         return ::geteuid() == 0 && ::chown(at.c_str(), 65534, 65534) == 0;
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "planted" + std::to_string(++n);
    if (!c.plant(Temp(name))) {
      ::unlink(Temp(name).c_str());
      std::printf("skipped \"%s\": it needs root\n", c.name.c_str());
      continue;
    }
    for (const char* start : {"0", "1"}) {
      int count = 0;
      std::vector<std::string> answer;
      EXPECT_EQ(Run(Items(m_dir.file("t"), name, start, "1", "new bytes"), &count, &answer), 1) << c.name;
      EXPECT_EQ(answer, kWriteFailed) << c.name;
      // Nor is it installed.
      EXPECT_EQ(Run(Items(m_dir.file("t"), name, "1", "3"), &count, &answer), 1) << c.name;
      EXPECT_EQ(answer, Result("0")) << c.name;
    }
    EXPECT_FALSE(Exists(m_dir.file("t/" + name))) << c.name;
  }
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_EQ(ReadFile(Temp("planted3")), Exists(Temp("planted3")) ? "theirs" : "");
}

// With the temporary folder on another file system (the shared-memory one) the install copies:
// the target is whole, keeps the temporary file's mode, and no copy or temporary file is left.
TEST_F(SwdLabor, InstallAcrossFileSystemsCopiesWhole) {
  char tmpl[] = "/dev/shm/orv-swd-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) GTEST_SKIP() << "no /dev/shm to hold the temporary folder";
  const std::string temp = std::string(tmpl) + "/";
  struct stat shm {};
  struct stat here {};
  ::stat(tmpl, &shm);
  ::stat(m_dir.path().c_str(), &here);
  if (shm.st_dev == here.st_dev) {
    ::rmdir(tmpl);
    GTEST_SKIP() << "/dev/shm is on the test folder's file system";
  }
  Build("SWD_TEMP_PATH=" + temp + "\n");
  std::string content;
  for (int i = 0; i < 300000; ++i) content.push_back(static_cast<char>(i * 7));
  const std::string target = m_dir.file("installed");
  RunSteps({{Items(target, "big", "0", "1", content.substr(0, 100000)), 1, kWrote},
            {Items(target, "big", "1", "1", content.substr(100000)), 1, kWrote}},
           "pieces");
  ASSERT_EQ(::chmod((temp + "big").c_str(), 0750), 0);
  RunSteps({{Items(target, "big", "1", "3"), 1, Result("1")}}, "install");
  EXPECT_EQ(ReadFile(target + "/big"), content);
  struct stat st {};
  ASSERT_EQ(::stat((target + "/big").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_FALSE(Exists(temp + "big"));
  EXPECT_EQ(FolderText(target), content);  // the target alone: no copy left beside it
  ::rmdir(tmpl);
}

}  // namespace
