// Unit message envelope: splitting commands and paths, the iterators, results, clearing, and
// the attached message copy with what the envelope owns and what it leaves alone.
#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

#include "common/CVellLog.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "support/TempDir.h"

namespace {

// The envelope only refers to a session record; a block of bytes stands for one here.
struct FakeSession {
  alignas(8) unsigned char bytes[64] = {7};
  ST_TCPSESSION_LNKLST_* get() { return reinterpret_cast<ST_TCPSESSION_LNKLST_*>(bytes); }
};

std::vector<std::string> Tokens(CVorMsg& msg) {
  std::vector<std::string> out;
  while (char* t = msg.fGetCommand()) out.push_back(t);
  return out;
}

std::vector<std::string> Path(CVorMsg& msg) {
  std::vector<std::string> out;
  while (char* p = msg.fGetCmdPath()) out.push_back(p);
  return out;
}

using Texts = std::vector<std::string>;

}  // namespace

TEST(MessageEnvelope, SplitsCommandAndPathIntoEveryPiece) {
  struct Case {
    const char* command;
    const char* path;
    Texts tokens;
    Texts elements;
  } cases[] = {
      {"SEND|AGENT_ID|2", "TMU", {"SEND", "AGENT_ID", "2"}, {"TMU"}},
      {"GET", "EVU|EVU", {"GET"}, {"EVU", "EVU"}},
      {"SEND|MANAGER_KEY|", "TMU|TMU", {"SEND", "MANAGER_KEY", ""}, {"TMU", "TMU"}},
      {nullptr, nullptr, {}, {}},
      {"", "", {""}, {""}},
      {"A||B", "|X|", {"A", "", "B"}, {"", "X", ""}},
      {"|", "||", {"", ""}, {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command ? c.command : "(none)") + " / " + (c.path ? c.path : "(none)"));
    CVorMsg msg;
    EXPECT_EQ(msg.fSetCommand(c.command, c.path), static_cast<int>(c.tokens.size()));
    EXPECT_EQ(Tokens(msg), c.tokens);
    EXPECT_EQ(Path(msg), c.elements);
    EXPECT_EQ(msg.fGetCommand(), nullptr);  // stays at the end
    EXPECT_EQ(msg.fGetCmdPath(), nullptr);
  }
}

TEST(MessageEnvelope, SettingACommandAgainReplacesPiecesAndRestartsIterators) {
  CVorMsg msg;
  ASSERT_EQ(msg.fSetCommand("SEND|AGENT_ID|2", "TMU|TMU"), 3);
  EXPECT_STREQ(msg.fGetCommand(), "SEND");
  EXPECT_STREQ(msg.fGetCmdPath(), "TMU");
  ASSERT_EQ(msg.fSetCommand("GATHER", "IGU|IGU"), 1);
  EXPECT_EQ(Tokens(msg), Texts{"GATHER"});
  EXPECT_EQ(Path(msg), (Texts{"IGU", "IGU"}));
}

TEST(MessageEnvelope, CommandSeparatorTakesOneToThreeCharacters) {
  CVorMsg msg;
  EXPECT_EQ(msg.fSetCmdSplit(""), 0);
  EXPECT_EQ(msg.fSetCmdSplit("abcd"), 0);
  EXPECT_EQ(msg.fSetCmdSplit(nullptr), 0);
  ASSERT_EQ(msg.fSetCommand("A|B", "P|Q"), 2);  // still "|"
  EXPECT_EQ(msg.fSetCmdSplit("::"), 2);
  ASSERT_EQ(msg.fSetCommand("A::B|C::", "P|Q"), 3);
  EXPECT_EQ(Tokens(msg), (Texts{"A", "B|C", ""}));
  EXPECT_EQ(Path(msg), (Texts{"P", "Q"}));  // the path always splits at "|"
  EXPECT_EQ(msg.fSetCmdSplit("abc"), 3);
}

TEST(MessageEnvelope, ResultsAreNumberedFromOneAndRemovedTogether) {
  CVorMsg msg;
  EXPECT_EQ(msg.fAddResult("OK", "SEND"), 1);
  EXPECT_EQ(msg.fAddResult("FAIL", "CONNECT"), 1);
  EXPECT_EQ(msg.fAddResult(nullptr, nullptr), 1);
  EXPECT_STREQ(msg.fGetResult(1), "OK");
  EXPECT_STREQ(msg.fGetResult(2), "FAIL");
  EXPECT_STREQ(msg.fGetResult(3), "");
  EXPECT_EQ(msg.fGetResult(0), nullptr);
  EXPECT_EQ(msg.fGetResult(4), nullptr);
  EXPECT_EQ(msg.fGetResult(-1), nullptr);
  EXPECT_EQ(msg.fRemoveResult(), 1);
  EXPECT_EQ(msg.fGetResult(1), nullptr);
  msg.fAddResult("OK", "GET");
  EXPECT_STREQ(msg.fGetResult(1), "OK");
  EXPECT_EQ(msg.fGetResult(2), nullptr);
}

// A loop's envelopes: the same command and path give the same envelope read from its first
// piece without the last send's results, as an envelope freed and set again would be.
TEST(MessageEnvelope, CacheRewindsTheEnvelopeOfARepeatedCommand) {
  CVorMsgCache cache;
  CVorMsg* rcv = cache.fGet("RCV|ALL", "TMU|TMU");
  EXPECT_EQ(Tokens(*rcv), (Texts{"RCV", "ALL"}));
  EXPECT_EQ(rcv->fGetCmdPath(), std::string("TMU"));  // a unit took one path element
  rcv->fAddResult("OK", "done");
  CVorMsg* select = cache.fGet("SELECT", "TMU|TMU");
  EXPECT_NE(select, rcv);
  EXPECT_EQ(Tokens(*select), (Texts{"SELECT"}));

  EXPECT_EQ(cache.fGet("RCV|ALL", "TMU|TMU"), rcv);
  EXPECT_EQ(Tokens(*rcv), (Texts{"RCV", "ALL"}));
  EXPECT_EQ(Path(*rcv), (Texts{"TMU", "TMU"}));
  EXPECT_EQ(rcv->fGetResult(1), nullptr);

  // A unit that put another command (or separator) on it: the next get sets it afresh.
  rcv->fSetCommand("SCHECK", "EVU");
  EXPECT_EQ(cache.fGet("RCV|ALL", "TMU|TMU"), rcv);
  EXPECT_EQ(Tokens(*rcv), (Texts{"RCV", "ALL"}));
  rcv->fSetCmdSplit(",");
  CVorMsg* again = cache.fGet("RCV|ALL", "TMU|TMU");
  EXPECT_EQ(Tokens(*again), (Texts{"RCV|ALL"}));  // split with the separator the envelope holds now

  // Beyond sixteen commands, and for an absent text, one spare envelope is set each time.
  for (int i = 0; i < 20; ++i) {
    const std::string command = "GATHER|" + std::to_string(i);
    CVorMsg* msg = cache.fGet(command.c_str(), "IGU|IGU");
    EXPECT_EQ(Tokens(*msg), (Texts{"GATHER", std::to_string(i)}));
  }
  CVorMsg* spare = cache.fGet(nullptr, "TMU");
  EXPECT_EQ(Tokens(*spare), Texts{});
  EXPECT_EQ(Path(*spare), (Texts{"TMU"}));
}

TEST(MessageEnvelope, FreeAllClearsTextsButKeepsMessageAndSession) {
  CVorMsg msg;
  FakeSession session;
  CQapData out;
  out.set_vb("4.3.1.0", D_VB_INTEGER, "5");
  out.makePacket();
  ASSERT_EQ(msg.fSetQapData(&out), 1);
  EXPECT_EQ(msg.fSetSession(session.get()), 1);
  msg.fSetCommand("GET", "EVU|EVU");
  msg.fAddResult("OK", "GET");
  EXPECT_EQ(msg.fFreeAll(), 1);
  EXPECT_EQ(msg.fGetCommand(), nullptr);
  EXPECT_EQ(msg.fGetCmdPath(), nullptr);
  EXPECT_EQ(msg.fGetResult(1), nullptr);
  ASSERT_NE(msg.fGetQapData(), nullptr);
  EXPECT_EQ(msg.fGetQapData()->getVBLength(), 1);
  EXPECT_EQ(msg.fGetSession(), session.get());
}

TEST(MessageEnvelope, AttachedMessageIsAPrivateCopyOfTheSerialisedBytes) {
  CQapData out;
  out.setPduType(D_PDU_GET);
  out.setProcessID(4);
  out.setManagerID(3);
  out.set_vb("4.3.24.0", D_VB_NULL, "");
  out.set_vb("4.3.1.0", D_VB_OCTETSTRING, "cpu");
  out.makePacket();
  FakeSession session;
  {
    CVorMsg msg;
    msg.fSetSession(session.get());
    ASSERT_EQ(msg.fSetQapData(&out), 1);
    CQapData* first = msg.fGetQapData();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, &out);
    EXPECT_EQ(first->getRequestID(), out.getRequestID());
    EXPECT_EQ(first->getPduType(), D_PDU_GET);
    EXPECT_EQ(first->getManagerID(), 3);
    ASSERT_EQ(first->getVBLength(), 2);
    char oid[128] = {}, value[128] = {};
    EXPECT_EQ(first->get_vb(1, oid, sizeof(oid), value, sizeof(value)), D_VB_OCTETSTRING);
    EXPECT_STREQ(oid, "4.3.1.0");
    EXPECT_STREQ(value, "cpu");

    // Changing the copy leaves the caller's message alone.
    first->setManagerID(0);
    EXPECT_EQ(out.getManagerID(), 3);

    // A second attach replaces (and frees) the first copy.
    CQapData received(out.getData(), out.getTotalLength());
    ASSERT_EQ(msg.fSetQapData(&received), 1);
    EXPECT_EQ(msg.fGetQapData()->getManagerID(), 3);
  }
  // The envelope is gone; the caller's message and the session are intact.
  EXPECT_EQ(out.getVBLength(), 2);
  EXPECT_EQ(session.bytes[0], 7);
}

// A lent message is the sender's own object: attached as it is, refused as a copy would be,
// never freed by the envelope, and freed when a copy replaces it only if it was the envelope's.
TEST(MessageEnvelope, LentMessageIsAttachedAsItIsAndLeftToItsSender) {
  auto out = std::make_unique<CQapData>();
  out->setPduType(D_PDU_RESPONSE);
  out->set_vb("4.3.10.0", D_VB_OCTETSTRING, "load");
  out->makePacket();
  CQapData fresh;
  fresh.set_vb("4.3.1.0", D_VB_INTEGER, "1");
  {
    CVorMsg msg;
    EXPECT_EQ(msg.fLendQapData(nullptr), -1);
    EXPECT_EQ(msg.fLendQapData(&fresh), -1);  // never serialised
    EXPECT_EQ(msg.fGetQapData(), nullptr);
    ASSERT_EQ(msg.fLendQapData(out.get()), 1);
    EXPECT_EQ(msg.fGetQapData(), out.get());
    ASSERT_EQ(msg.fSetQapData(out.get()), 1);  // a copy replaces the lent one, which stays
    EXPECT_NE(msg.fGetQapData(), out.get());
    ASSERT_EQ(msg.fLendQapData(out.get()), 1);  // and the copy is freed for the lent one again
    EXPECT_EQ(msg.fGetQapData(), out.get());
  }
  {
    // Its own copy lent back to it is neither freed nor freed twice.
    CVorMsg msg;
    ASSERT_EQ(msg.fSetQapData(out.get()), 1);
    CQapData* own = msg.fGetQapData();
    ASSERT_EQ(msg.fLendQapData(own), 1);
    EXPECT_EQ(msg.fGetQapData()->getVBLength(), 1);
    ASSERT_EQ(msg.fSetQapData(own), 1);  // a copy of it replaces it; the lent one is not freed
    delete own;
  }
  EXPECT_EQ(out->getVBLength(), 1);  // the envelope is gone, the message is intact
}

TEST(MessageEnvelope, MessageThatWasNeverSerialisedIsRefused) {
  CVorMsg msg;
  EXPECT_EQ(msg.fSetQapData(nullptr), -1);
  EXPECT_EQ(msg.fGetQapData(), nullptr);

  CQapData fresh;
  fresh.set_vb("4.3.1.0", D_VB_INTEGER, "1");
  EXPECT_EQ(msg.fSetQapData(&fresh), -1);
  EXPECT_EQ(msg.fGetQapData(), nullptr);

  CQapData made;
  made.makePacket();  // an empty message, serialised: 22 bytes that say so
  ASSERT_EQ(msg.fSetQapData(&made), 1);
  CQapData* kept = msg.fGetQapData();
  EXPECT_EQ(kept->getTotalLength(), 22);
  EXPECT_EQ(msg.fSetQapData(&fresh), -1);
  EXPECT_EQ(msg.fGetQapData(), kept);  // a refused attach keeps what was there

  CQapData shortBytes("\x00\x01", 2);  // fewer bytes than a header
  EXPECT_EQ(msg.fSetQapData(&shortBytes), -1);
  EXPECT_EQ(msg.fGetQapData(), kept);

  // Bytes that claim more than they hold: a header read alone, and a cut message.
  CQapData whole;
  whole.set_vb("4.3.1.0", D_VB_OCTETSTRING, "a value that makes the message longer");
  std::string bytes(whole.makePacket(), static_cast<size_t>(whole.getTotalLength()));
  CQapData headerOnly(bytes.data());
  ASSERT_EQ(headerOnly.getTotalLength(), whole.getTotalLength());
  EXPECT_EQ(msg.fSetQapData(&headerOnly), -1);
  CQapData cut(bytes.data(), static_cast<int>(bytes.size()) - 5);
  EXPECT_EQ(msg.fSetQapData(&cut), -1);
  EXPECT_EQ(msg.fGetQapData(), kept);
}

TEST(MessageEnvelope, RefusedAttachIsLogged) {
  TempDir dir;
  auto log = std::make_unique<CVellLog>(2, "TAVAGENT", 7);
  log->fSetLogPath((dir.path() + "/").c_str());
  g_pclVellLog = log.get();
  CVellLog::fSetLogModeBit("ERROR:UNI:LIB");
  {
    CVorMsg msg;
    CQapData fresh;
    EXPECT_EQ(msg.fSetQapData(&fresh), -1);
  }
  g_pclVellLog = nullptr;
  CVellLog::fSetLogModeBit(nullptr);
  log.reset();

  std::string text;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) text += ReadFile(dir.file(name));
    }
    closedir(d);
  }
  EXPECT_NE(text.find("fSetQapData: message refused, not serialised whole (length 22, 22 bytes held)"),
            std::string::npos)
      << text;
}
