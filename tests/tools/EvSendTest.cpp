// User-event sender evsend: the command line, the datagram pair a receiver gets and the answers
// it takes or ignores.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "PyPeer.h"
#include "ToolTest.h"
#include "tools/evsend/EvSend.h"



namespace {

// Parses a command line in process.
int Parse(std::vector<std::string> args, EvSendArgs* out) {
  args.insert(args.begin(), "evsend");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  return gfParseArgs(static_cast<int>(args.size()), argv.data(), out);
}

// The receiver tests/tools/ev_receiver.py on a port of its own.
class Receiver : public PyPeer {
 public:
  Receiver(const TempDir& tmp, const std::vector<std::string>& extra)
      : PyPeer(tmp, "tests/tools/ev_receiver.py", extra) {}
};

std::string Hex(const std::string& s) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// The record line of an event: marker, length, the 30 id bytes, level, text.
std::string Line(const std::string& id, int level, const std::string& text) {
  std::string idField = id;
  idField.resize(kEvIdSize, '\0');
  return "0f0f0f0f " + std::to_string(text.size()) + " " + Hex(idField) + " " + std::to_string(level) + " " + Hex(text);
}

}  // namespace

TEST(EvSendArgs, CommandLinesAreParsedAsTheUsageSays) {
  const std::string id30(30, 'i');
  const std::string word600(600, 'a');
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int ok;
    int port;
    std::string id;
    int level;
    std::string text;
  } rows[] = {
      {"two words", {"id", "3", "hello", "world"}, 1, 21004, "id", 3, "hello world"},
      {"port and tails", {"-port", "21104", "id", "3", "msg", "-phone=1|2", "-nodeid=node7"}, 1, 21104, "id", 3,
       "msg|ZARV_PHONE_LIST:1|2|ZARV_NODEID:node7"},
      {"tails either order", {"id", "0", "m", "-nodeid=n", "-phone=9"}, 1, 21004, "id", 0, "m|ZARV_PHONE_LIST:9|ZARV_NODEID:n"},
      {"id of 30 bytes", {id30, "5", "x"}, 1, 21004, id30, 5, "x"},
      {"id of 31 bytes", {id30 + "i", "5", "x"}, 0, 0, "", 0, ""},
      {"level 6", {"id", "6", "x"}, 0, 0, "", 0, ""},
      {"level -1", {"id", "-1", "x"}, 0, 0, "", 0, ""},
      {"level in letters", {"id", "abc", "x"}, 1, 21004, "id", 0, "x"},
      {"no message", {"id", "3"}, 0, 0, "", 0, ""},
      {"node id alone", {"id", "3", "-nodeid=node1"}, 1, 21004, "id", 3, "|ZARV_NODEID:node1"},
      {"empty phone list", {"id", "3", "-phone="}, 1, 21004, "id", 3, ""},
      {"port last", {"id", "3", "msg", "-port"}, 0, 0, "", 0, ""},
      {"message cut", {"id", "1", word600, word600, "-nodeid=unread"}, 1, 21004, "id", 1,
       word600 + " " + std::string(399, 'a')},
      {"phone of 5119", {"id", "1", "m", "-phone=" + std::string(5119, '1')}, 1, 21004, "id", 1,
       "m|ZARV_PHONE_LIST:" + std::string(5119, '1')},
      {"phone of 5120", {"id", "1", "m", "-phone=" + std::string(5120, '1')}, 0, 0, "", 0, ""},
      {"node id of 149", {"id", "1", "m", "-nodeid=" + std::string(149, 'n')}, 1, 21004, "id", 1,
       "m|ZARV_NODEID:" + std::string(149, 'n')},
      {"node id of 150", {"id", "1", "m", "-nodeid=" + std::string(150, 'n')}, 0, 0, "", 0, ""},
  };
  for (const Row& r : rows) {
    EvSendArgs a;
    ASSERT_EQ(Parse(r.args, &a), r.ok) << r.name;
    if (r.ok != 1) continue;
    EXPECT_EQ(a.port, r.port) << r.name;
    EXPECT_EQ(a.id, r.id) << r.name;
    EXPECT_EQ(a.level, r.level) << r.name;
    EXPECT_EQ(gfEventText(a.message, a.phone, a.nodeId), r.text) << r.name;
  }
}

TEST(EvSend, ReceiverGetsTheDatagramPairAndItsAnswerDecides) {
  const std::string id30(30, 'z');
  struct Row {
    const char* name;
    std::vector<std::string> receiver;
    std::vector<std::string> args;
    int exit;
    const char* err;
    std::string line;  // the receiver's record ("" none)
  } rows[] = {
      {"11-byte text", {}, {"id", "3", "hello", "world"}, 1, "event message send success.\n", Line("id", 3, "hello world")},
      {"38-byte text", {}, {"id", "3", "msg", "-phone=1|2", "-nodeid=node7"}, 1, "event message send success.\n",
       Line("id", 3, "msg|ZARV_PHONE_LIST:1|2|ZARV_NODEID:node7")},
      {"30-byte id", {}, {id30, "4", "boot"}, 1, "event message send success.\n", Line(id30, 4, "boot")},
      {"head alone", {"--result", "0"}, {"id", "2", "-phone="}, 0, "event message send fail (resp value=0).\n",
       Line("id", 2, "")},
      {"wrong echo ignored", {"--wrong-echo-first"}, {"id", "1", "x"}, 1, "event message send success.\n",
       Line("id", 1, "x")},
      {"result 0", {"--result", "0"}, {"id", "1", "x"}, 0, "event message send fail (resp value=0).\n",
       Line("id", 1, "x")},
      {"answer of another sender ignored", {"--stranger-first", "--result", "0"}, {"id", "1", "x"}, 0,
       "event message send fail (resp value=0).\n", Line("id", 1, "x")},
      {"no answer", {"--no-answer"}, {"id", "1", "x"}, 0, "response packet receive time out. phone version\n",
       Line("id", 1, "x")},
      {"level 6", {}, {"id", "6", "x"}, 0, "input <fault-no> error[0-5].\n", ""},
      {"port last", {}, {"id", "3", "x", "-port"}, 0, "input port argument error!!\n", ""},
      {"id of 31 bytes", {}, {id30 + "z", "3", "x"}, 0, "input <event-id> error[max length = 30 Bytes].\n", ""},
  };
  for (const Row& r : rows) {
    TempDir tmp;
    Receiver receiver(tmp, r.receiver);
    std::vector<std::string> args{ORV_EVSEND, "-port", std::to_string(receiver.port)};
    args.insert(args.end(), r.args.begin(), r.args.end());
    std::string err;
    EXPECT_EQ(tooltest::Run(args, tmp.path(), tmp, &err), r.exit) << r.name;
    EXPECT_NE(err.find(r.err), std::string::npos) << r.name << "\n" << err;
    if (r.line.empty()) {
      EXPECT_TRUE(receiver.record().empty()) << r.name;
    } else {
      EXPECT_EQ(receiver.record(), std::vector<std::string>{r.line}) << r.name;
    }
  }
}

TEST(EvSend, OverlongMessageIsCutAndSent) {
  TempDir tmp;
  Receiver receiver(tmp, {});
  const std::string word(700, 'w');
  std::string err;
  EXPECT_EQ(tooltest::Run({ORV_EVSEND, "-port", std::to_string(receiver.port), "id", "2", word, word, "-nodeid=late"}, tmp.path(), tmp, &err), 1);
  EXPECT_NE(err.find("warning : input <event-message> max length over[max length = 1000 Bytes].\n"), std::string::npos);
  const std::string cut = (word + " " + word).substr(0, 1000);
  EXPECT_EQ(receiver.record(), std::vector<std::string>{Line("id", 2, cut)});
}
