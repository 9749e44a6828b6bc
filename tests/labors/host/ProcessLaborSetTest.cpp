// SETs of 4.14.10.0 through the event unit: the answers (status, index, echoed bindings) of
// the request forms a manager can send, the real-time list they start and its copy into
// 4.14.11.0, and a second SET while a list is still being built.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "EventUnitFixture.h"
#include "ProcessLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "labors/host/CSemLabor.h"
#include "labors/host/CShmLabor.h"

namespace {

constexpr int kU32 = 66;

typedef std::tuple<std::string, char, std::string> SetVb;  // identifier, type, value text

// A process labor (its gather and push threads left out: the test copies by hand) and the
// shared-memory and semaphore labors behind an event unit, as the agent lists them.
struct SetBench : ProcLabor {
  RecordingTcpUnit tcp;
  FakeGatherUnit igu;
  TestEventUnit evu{&tcp, 4};
  CPropManager pm;
  CObjectList labors;
  CShmLabor shm;
  CSemLabor sem;
  char key[16] = "MGRKEY";
  ST_TCPSESSION_LNKLST_ session{};
  std::unique_ptr<CVorMsg> msg;

  SetBench() {
    labor->m_nThreadStart = 1;
    labor->fINVGatherStart(nullptr);
    session.m_nIndex = 1;
    session.m_chRemoteProcessID = 2;
    session.m_pstrManagerKey = key;
    evu.fAddUnit("TMU", &tcp);
    evu.fAddUnit("IGU", &igu);
    EXPECT_EQ(evu.fInitUnit(&pm), 1);
    evu.fSetLaborList(&labors);
    Add(14, labor.get());
    Add(21, &shm);
    Add(23, &sem);
  }
  void Add(int id, CLaborAbstract* l) {
    ST_OBJECTLIST_LNKLST_ node{};
    node.m_nIndex = id;
    node.m_pvdData = l;
    labors.fAddNode(&node);
  }
  // Sends one SET of the bindings and returns the reply.
  const CQapData& Set(const std::vector<SetVb>& vbs) {
    CQapData request;
    request.setPduType(D_PDU_SET);
    request.setManagerID(1);
    request.setRequestID(77);
    for (const SetVb& vb : vbs) request.set_vb(std::get<0>(vb).c_str(), std::get<1>(vb), std::get<2>(vb).c_str());
    request.makePacket();
    msg = std::make_unique<CVorMsg>();
    msg->fSetQapData(&request);
    msg->fSetSession(&session);
    msg->fSetCommand("SET", "EVU|EVU");
    EXPECT_EQ(evu.fEventListen(msg.get()), 1);
    return *tcp.sent.back();
  }
  // Copies the finished list, as the next performance cycle does.
  bool CopyList() {
    return WaitFor(
        [&] {
          labor->fTAVGatherStart(nullptr);
          return labor->m_nActionType == -1;
        },
        10);
  }
};

// The rows of a real-time list: its header (with the time of the list) and the PID, ARGS,
// USER and NAME of each row.
std::set<std::string> ListRows(const std::string& list) {
  std::set<std::string> out;
  const std::vector<Fields> rows = TableRows(list);
  for (size_t i = 1; i < rows.size(); ++i) {
    out.insert(rows[i].size() == 6 ? rows[i][1] + "|" + rows[i][2] + "|" + rows[i][3] + "|" + rows[i][4] : "?");
  }
  return out;
}

TEST(ProcessLaborSet, AnswersToTheRequestForms) {
  const struct {
    const char* name;
    std::vector<SetVb> request;
    int status;
    int index;
    std::vector<Vb> reply;
    bool starts;
    const char* logged;
  } cases[] = {
      {"value 1 starts a list", {{"4.14.10.0", D_VB_UNSIGNED32, "1"}}, 0, 0, {{"4.14.10.0", kU32, "1"}}, true,
       "4.14 labor SET value 1"},
      {"value 2 starts nothing", {{"4.14.10.0", D_VB_UNSIGNED32, "2"}}, 0, 0, {{"4.14.10.0", kU32, "2"}}, false,
       "4.14 labor SET value 2"},
      {"an INTEGER is refused", {{"4.14.10.0", D_VB_INTEGER, "1"}}, 8, 1, {}, false, "4.14 labor SET failed 2"},
      {"another item of the labor is refused", {{"4.14.2.0", D_VB_UNSIGNED32, "1"}}, 8, 1, {}, false,
       "4.14 labor SET failed invalid oid"},
      {"a binding of another labor after it goes to that labor",
       {{"4.14.10.0", D_VB_UNSIGNED32, "1"}, {"4.23.1.1.1", D_VB_UNSIGNED32, "5"}},
       0, 0, {{"4.14.10.0", kU32, "1"}}, true, "pthread_create_real success"},
      {"a second binding of the wrong type fails on its own",
       {{"4.14.10.0", D_VB_UNSIGNED32, "1"}, {"4.14.10.0", D_VB_INTEGER, "1"}},
       8, 2, {{"4.14.10.0", kU32, "1"}}, true, "4.14 labor SET failed 2"},
      {"two bindings start one list, each echoed once",
       {{"4.14.10.0", D_VB_UNSIGNED32, "1"}, {"4.14.10.0", D_VB_UNSIGNED32, "1"}},
       0, 0, {{"4.14.10.0", kU32, "1"}, {"4.14.10.0", kU32, "1"}}, true, "pthread_create_real success"},
      {"a binding of the shared-memory labor fails", {{"4.21.1.1.1", D_VB_UNSIGNED32, "1"}}, 8, 1, {}, false, ""},
      {"a binding of the semaphore labor succeeds", {{"4.23.1.1.1", D_VB_UNSIGNED32, "1"}}, 0, 0, {}, false, ""},
  };
  for (const auto& c : cases) {
    UnitLogCapture log;
    SetBench t;
    const CQapData& reply = t.Set(c.request);
    EXPECT_EQ(reply.getErrorStatus(), c.status) << c.name;
    EXPECT_EQ(reply.getErrorIndex(), c.index) << c.name;
    EXPECT_EQ(Bindings(reply), c.reply) << c.name;
    EXPECT_EQ(t.labor->m_nActionType, c.starts ? 1 : -1) << c.name;
    EXPECT_TRUE(log.Has(c.logged)) << c.name;
    if (!c.starts) {
      EXPECT_FALSE(log.Has("fProcessRealTh start")) << c.name;
      continue;
    }
    // The list reads empty until it is copied, then holds every process without its end row.
    ExpectLines(*t.labor, "4.14.11.0 str \"\"\n");
    ASSERT_TRUE(t.CopyList()) << c.name;
    const std::string list = Value(*t.labor, "4.14.11.0");
    const std::string head =
        "1700000000\x03\x1f]INDEX\x03\x1f~PID\x03\x1f~ARGS\x03\x1f~USER\x03\x1f~NAME\x03\x1f~STIME\x03\x1f~";
    EXPECT_EQ(list.compare(0, head.size(), head), 0) << Visible(list.c_str(), static_cast<int>(list.size()));
    EXPECT_EQ(list.find("zarv_token_end"), std::string::npos);
    const std::string user = OwnUser();
    const std::set<std::string> expected = {"2|[kthreadd]|" + user + "|kthreadd", "18459|sleep 600|" + user + "|sleep",
                                            "18462|[sh]|" + user + "|sh", "18465|" + LongArgsOf18465() + "|" + user + "|sh",
                                            "18515|sleep 600|" + user + "|sleep"};
    EXPECT_EQ(ListRows(list), expected) << c.name;
    EXPECT_TRUE(log.Has("D_OID_PROC_REAL_LIST update [")) << c.name;
    EXPECT_NE(t.labor->m_nRealDataSaveTime, 0) << c.name;
  }
}

TEST(ProcessLaborSet, ResponsesAndMissingArgumentsAreNotTaken) {
  UnitLogCapture log;
  ProcLabor t;
  CQapData message;
  CQapData reply;
  message.set_vb("4.14.10.0", D_VB_UNSIGNED32, "1");
  int count = 0;
  message.setPduType(D_PDU_RESPONSE);
  EXPECT_EQ(t.labor->fSetOID(&message, 0, &count, &reply), -1);
  message.setPduType(D_PDU_SET);
  EXPECT_EQ(t.labor->fSetOID(&message, 0, nullptr, &reply), -1);
  EXPECT_EQ(t.labor->fSetOID(nullptr, 0, &count, &reply), -1);
  EXPECT_TRUE(log.Has("4.14 labor SET failed : arg error(recv qapdata : "));
  EXPECT_EQ(reply.getVBLength(), 0);
  EXPECT_EQ(t.labor->m_nActionType, -1);
  EXPECT_FALSE(log.Has("SET event received"));
}

// Makes a process's command line a named pipe that the test holds open, so that a walk reading
// it blocks until the test lets go; lets go at the end in any case.
class BlockingCmdline {
 public:
  BlockingCmdline(const std::string& path, const std::string& text) : m_path(path), m_text(text) {
    std::remove(path.c_str());
    if (mkfifo(path.c_str(), 0600) == 0) m_fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~BlockingCmdline() { Release(); }
  bool ok() const { return m_fd >= 0; }
  // Later walks find the text in a plain file; a walk that has the pipe open reads its end,
  // an empty command line.
  void Release() {
    if (m_fd < 0) return;
    const std::string tmp = m_path + ".new";
    if (FILE* f = std::fopen(tmp.c_str(), "we")) {
      std::fwrite(m_text.data(), 1, m_text.size(), f);
      std::fclose(f);
    }
    std::rename(tmp.c_str(), m_path.c_str());
    close(m_fd);
    m_fd = -1;
  }

 private:
  std::string m_path;
  std::string m_text;
  int m_fd = -1;
};

TEST(ProcessLaborSet, SecondSetWhileAListIsBuiltIsSkipped) {
  UnitLogCapture log;
  SetBench t;
  BlockingCmdline fifo(t.root.dir().file("proc/18459/cmdline"), std::string("sleep\0" "600\0", 10));
  ASSERT_TRUE(fifo.ok());
  const std::vector<SetVb> one = {{"4.14.10.0", D_VB_UNSIGNED32, "1"}};
  EXPECT_EQ(t.Set(one).getErrorStatus(), 0);
  ASSERT_TRUE(WaitFor([&] { return log.Has("fProcessRealTh start"); }, 10));
  // Running: the second SET answers success, logs the skip and starts nothing; no copy yet.
  const CQapData& second = t.Set(one);
  EXPECT_EQ(second.getErrorStatus(), 0);
  EXPECT_EQ(Bindings(second), (std::vector<Vb>{{"4.14.10.0", kU32, "1"}}));
  EXPECT_TRUE(log.Has("process thread is running. process gather was skipped"));
  EXPECT_EQ(t.labor->fTAVGatherStart(nullptr), 0);
  ExpectLines(*t.labor, "4.14.11.0 str \"\"\n");
  fifo.Release();
  ASSERT_TRUE(t.CopyList());
  EXPECT_EQ(ListRows(Value(*t.labor, "4.14.11.0")).count("18459|[sleep]|" + OwnUser() + "|sleep"), 1u);
  const std::string text = log.Text();
  size_t starts = 0;
  for (size_t at = text.find("fProcessRealTh start"); at != std::string::npos; at = text.find("fProcessRealTh start", at + 1)) {
    ++starts;
  }
  EXPECT_EQ(starts, 1u);

  // Finished and copied: the next SET starts a new list and empties 4.14.11.0 until it is done.
  EXPECT_EQ(t.Set(one).getErrorStatus(), 0);
  EXPECT_EQ(t.labor->m_nActionType, 1);
  ASSERT_TRUE(t.CopyList());
  EXPECT_EQ(ListRows(Value(*t.labor, "4.14.11.0")).size(), 5u);
}

}  // namespace
