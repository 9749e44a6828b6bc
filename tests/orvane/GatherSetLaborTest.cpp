// The master's gather-set labor "2.9": settings texts as a table checked against the file,
// the labors' run types and tables; the read-back text and its bound; the refused shapes;
// the file read and applied by a labor built at the next start.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeLabor.h"
#include "common/CObjectList.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/MasterLaborFixture.h"
#include "orvane/labors/CGatherSetLabor.h"

namespace {

using orvtest::Answer;
using orvtest::Bindings;
using orvtest::FillRequest;
using orvtest::Vb;

// Three listed labors with one binding each, and the gather-set labor on their list.
class GatherSet : public orvtest::MasterLaborTree {
 protected:
  void SetUp() override {
    MasterLaborTree::SetUp();
    ASSERT_NE(Registry(""), nullptr);  // the run's logger
    for (FakeLabor* l : {&m_master, &m_managers, &m_status}) {
      l->AddText(std::string(l->fGetCode()) + ".1.0", "value");
      Add(&m_list, l);
    }
    labor.fSetLaborList(&m_list);
  }
  static void Add(CObjectList* list, CLaborAbstract* l) {
    ST_OBJECTLIST_LNKLST_ node{};
    node.m_nIndex = std::atoi(std::strchr(l->fGetCode(), '.') + 1);
    node.m_pvdData = l;
    list->fAddNode(&node);
  }
  // A SET of the bindings: result and count, the reply's bindings in *reply.
  int Set(const std::vector<Vb>& vbs, int* count, std::vector<std::string>* reply = nullptr, int pos = 0) {
    CQapData request;
    FillRequest(&request, vbs);
    CQapData answer;
    *count = -1;
    const int result = labor.fSetOID(&request, pos, count, &answer);
    if (reply != nullptr) *reply = Bindings(answer);
    return result;
  }
  int SetText(const std::string& text) {
    int count = 0;
    return Set({{"2.9.1.0", D_VB_OCTETSTRING, text}}, &count);
  }
  std::string ReadBack() {
    int count = 0;
    std::vector<std::string> reply;
    EXPECT_EQ(Set({{"2.9.2.0", D_VB_OCTETSTRING, ""}}, &count, &reply), 1);
    return reply.size() == 1 ? reply[0] : "";
  }
  std::string File() const { return ReadFile(m_dir.file("Orvane/bin/GatherStatusFile.txt")); }
  ino_t FileInode() const {
    struct stat st {};
    ::stat("GatherStatusFile.txt", &st);
    return st.st_ino;
  }

  FakeLabor m_master{"2.1"};
  FakeLabor m_managers{"2.3"};
  FakeLabor m_status{"2.18"};
  CObjectList m_list{D_LIST_ASCENDING, 100, 0};
  CGatherSetLabor labor;
};

TEST_F(GatherSet, ConstructionAndIdentifiers) {
  EXPECT_STREQ(labor.fGetCode(), "2.9");
  EXPECT_EQ(labor.fGetGtrType(), 0);
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(Answer(labor, "4.32.1.0"), "1 4 1 2.9");
  EXPECT_EQ(Answer(labor, "4.32.2.0"), "1 4 1 2.9");
  // Nothing under "2.9" is read by a GET.
  for (const char* oid : {"2.9.1.0", "2.9.2.0", "2.9", "4.32.3.0"}) EXPECT_EQ(Answer(labor, oid), "-1") << oid;
}

// Each row changes the switches with one settings text; the file, the read-back text and the
// labors are checked after it. The rows build on each other.
TEST_F(GatherSet, SettingsTextsTable) {
  struct Row {
    const char* name;
    std::string text;
    int result;
    std::string file;
    int master, managers, status;  // run types
    size_t statusRecords;          // bindings left in "2.18"'s table
    int statusGathers;             // its inventory gathers so far
  };
  const Row rows[] = {
      {"2.18 off", "2.18~0~", 1, "2.18=0\n", 1, 1, 0, 0, 0},
      {"2.18 on again gathers it once", "2.18~1~", 1, "2.18=1\n", 1, 1, 1, 0, 1},
      {"a code without a setting adds nothing", "2.3", 1, "2.18=1\n", 1, 1, 1, 0, 1},
      {"two at once, runs of ~", "2.1~0~~2.3~0", 1, "2.18=1\n2.1=0\n2.3=0\n", 0, 0, 1, 0, 1},
      {"an unlisted code is kept", "2.40~0~", 1, "2.18=1\n2.1=0\n2.3=0\n2.40=0\n", 0, 0, 1, 0, 1},
      {"a setting cut to seven", "2.3~12345678~", 1, "2.18=1\n2.1=0\n2.3=1234567\n2.40=0\n", 0, 1234567, 1, 0, 1},
      {"a code with a line end is refused", "2.1~1~2.3\n2.18=0~0~", 0, "2.18=1\n2.1=0\n2.3=1234567\n2.40=0\n", 0,
       1234567, 1, 0, 1},
      {"a code with = is refused", "2.18=0~1~", 0, "2.18=1\n2.1=0\n2.3=1234567\n2.40=0\n", 0, 1234567, 1, 0, 1},
      {"an empty text re-applies", "", 1, "2.18=1\n2.1=0\n2.3=1234567\n2.40=0\n", 0, 1234567, 1, 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const ino_t before = FileInode();
    EXPECT_EQ(SetText(r.text), r.result);
    EXPECT_EQ(File(), r.file);
    // The file is replaced whole on every accepted text, changed or not; a refused one
    // leaves it as it was.
    if (r.result == 1) {
      EXPECT_NE(FileInode(), before);
    } else {
      EXPECT_EQ(FileInode(), before);
    }
    EXPECT_EQ(m_master.fGetGtrRunType(), r.master);
    EXPECT_EQ(m_managers.fGetGtrRunType(), r.managers);
    EXPECT_EQ(m_status.fGetGtrRunType(), r.status);
    EXPECT_EQ(static_cast<size_t>(m_status.fGetVBList()->fGetNodeCnt()), r.statusRecords);
    EXPECT_EQ(m_status.invCalls, r.statusGathers);
  }
  struct stat st {};
  ASSERT_EQ(::stat("GatherStatusFile.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(::access(("GatherStatusFile.txt_" + std::to_string(::getpid())).c_str(), F_OK), 0);
  EXPECT_EQ(ReadBack(), "2.9.2.0 4 2.18~1~2.1~0~2.3~1234567~2.40~0~");
  EXPECT_TRUE(Logged("[2.9]Gather status value add[2.18][0]"));
  EXPECT_TRUE(Logged("[2.9]Gather status value change[2.18][1]"));
  EXPECT_TRUE(Logged("[2.9]Gather status set valuce[2.40][0]"));
  EXPECT_TRUE(Logged("2.9 labor SET failed : gather status pair[2] holds a line end or a code with '='"));
}

// The list and the file keep every code; the answer carries the whole records that fit.
TEST_F(GatherSet, ReadBackIsCutToWholeRecordsWithin511Characters) {
  std::string text;
  std::string file;
  for (int i = 10; i < 70; ++i) {
    text += "2." + std::to_string(i) + "~1234567~";
    file += "2." + std::to_string(i) + "=1234567\n";
  }
  ASSERT_EQ(SetText(text), 1);
  EXPECT_EQ(File(), file);
  const std::string answer = ReadBack();
  const std::string value = answer.substr(std::string("2.9.2.0 4 ").size());
  // 13 characters a record: 39 of them fit.
  EXPECT_EQ(value, text.substr(0, 39 * 13));
  EXPECT_EQ(std::string(labor.m_strGatherInfo), value);
}

TEST_F(GatherSet, SetShapes) {
  struct Case {
    const char* name;
    std::vector<Vb> vbs;
    int pos;
    int result, count;
    size_t replied;
    std::string log;
  };
  const Vb off{"2.9.1.0", D_VB_OCTETSTRING, "2.18~0~"};
  const Case cases[] = {
      {"three bindings give two", {off, off, off}, 0, 1, 2, 2, ""},
      {"change and read", {off, {"2.9.2.0", D_VB_OCTETSTRING, ""}}, 0, 1, 2, 2, ""},
      {"a longer identifier counts", {{"2.9.1.0.7", D_VB_OCTETSTRING, "2.18~0~"}}, 0, 1, 1, 1, ""},
      {"settings of another type", {{"2.9.1.0", D_VB_UNSIGNED32, "1"}}, 0, 0, 0, 0,
       "2.9 labor SET failed : index[0], GatherSet index vaule type[D_VB_OCTETSTRING:4] is error(request value "
       "type[66])"},
      {"read of another type", {{"2.9.2.0", D_VB_UNSIGNED32, "1"}}, 0, 0, 0, 0,
       "index[0], file name vaule type[D_VB_UNSIGNED32:66] is error(request value type[66])"},
      {"a refusal keeps what came before", {off, {"2.9.2.0", D_VB_INTEGER, "1"}}, 0, 0, 1, 1, "index[1], file name"},
      {"another identifier first", {{"2.9.3.0", D_VB_OCTETSTRING, "x"}, off}, 0, -1, 0, 0, ""},
      {"another identifier second", {off, {"2.9.3.0", D_VB_OCTETSTRING, "x"}}, 0, 1, 1, 1, ""},
      {"no binding at the position", {off}, 1, -1, 0, 0, ""},
      {"from a later position", {{"2.9.3.0", D_VB_OCTETSTRING, "x"}, off}, 1, 1, 1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int count = 0;
    std::vector<std::string> reply;
    EXPECT_EQ(Set(c.vbs, &count, &reply, c.pos), c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(reply.size(), c.replied);
    if (!c.log.empty()) {
      EXPECT_TRUE(Logged(c.log)) << LogText();
    }
  }
  EXPECT_TRUE(Logged("SET event received"));

  CQapData response;
  FillRequest(&response, {off}, D_PDU_RESPONSE);
  CQapData reply;
  int count = 9;
  EXPECT_EQ(labor.fSetOID(&response, 0, &count, &reply), -1);
  EXPECT_EQ(labor.fSetOID(nullptr, 0, &count, &reply), -1);
  EXPECT_EQ(labor.fSetOID(&response, 0, nullptr, &reply), -1);
  EXPECT_EQ(count, 9);
}

// A labor built at the next start reads the file and applies it; without a file every labor
// keeps gathering.
TEST_F(GatherSet, NextStartAppliesTheFile) {
  ASSERT_EQ(SetText("2.18~0~2.3~0~"), 1);
  FakeLabor master("2.1");
  FakeLabor managers("2.3");
  FakeLabor status("2.18");
  CObjectList list(D_LIST_ASCENDING, 100, 0);
  for (FakeLabor* l : {&master, &managers, &status}) {
    l->AddText(std::string(l->fGetCode()) + ".1.0", "value");
    Add(&list, l);
  }
  CGatherSetLabor next;
  next.fSetLaborList(&list);
  EXPECT_EQ(next.fGatherFileChk(), 1);
  EXPECT_EQ(master.fGetGtrRunType(), 1);
  EXPECT_EQ(managers.fGetGtrRunType(), 0);
  EXPECT_EQ(status.fGetGtrRunType(), 0);
  EXPECT_EQ(status.fGetVBList()->fGetNodeCnt(), 0);
  EXPECT_EQ(master.fGetVBList()->fGetNodeCnt(), 1);

  ASSERT_EQ(::unlink("GatherStatusFile.txt"), 0);
  CGatherSetLabor bare;
  bare.fSetLaborList(&list);
  EXPECT_EQ(bare.fGatherFileChk(), 0);
  EXPECT_TRUE(Logged("[2.9]Gather File Not Exist"));
  EXPECT_EQ(bare.fAddLinkedList(), -1);
  EXPECT_TRUE(Logged("[2.9] : fopen fail["));
}

// Only whole lines "code=setting" of up to 255 characters count; a repeated code keeps its
// first line.
TEST_F(GatherSet, FileLinesThatCount) {
  const std::string longLine = "2.5=" + std::string(300, '1') + "\n";
  m_dir.write("Orvane/bin/GatherStatusFile.txt",
              "2.18=0\n2.3\n" + longLine + "2.18=1\n# note\n2.1=0");
  CGatherSetLabor next;
  next.fSetLaborList(&m_list);
  EXPECT_EQ(next.fAddLinkedList(), 1);
  next.fSetGatherRunGet();
  EXPECT_STREQ(next.m_strGatherInfo, "2.18~0~");

  m_dir.write("Orvane/bin/GatherStatusFile.txt", "2.3\n# nothing\n");
  CGatherSetLabor none;
  EXPECT_EQ(none.fAddLinkedList(), -1);
  // Without labors to switch, applying is refused.
  EXPECT_EQ(none.fSetGatherRunSet("2.3", 0), -1);
  EXPECT_EQ(labor.fSetGatherRunSet(nullptr, 0), -1);
  EXPECT_EQ(labor.fSetGatherRunSet("2.77", 0), 1);
}

}  // namespace
