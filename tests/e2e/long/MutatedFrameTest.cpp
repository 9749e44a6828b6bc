// The mutated-frame run (long: about 90 seconds): after its key exchange a manager sends the
// installed pair frames made from valid requests, answers, events and alive packets with
// bytes flipped, lengths changed, pieces cut or repeated (a fixed seed), and connects again
// whenever the master closes its session. Both agents must stay up and, afterwards, answer a
// GET as before.
#include <sys/socket.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "AgentPair.h"
#include "QapClient.h"

namespace {

using e2e::AgentPair;
using e2e::Running;

constexpr int kSeconds = 90;

std::string Frame(char pid, char pdu, unsigned int req, char mgr, const char* oid, char type, const std::string& value) {
  CQapData p;
  p.setVersion(1);
  p.setProcessID(pid);
  p.setPduType(pdu);
  p.setRequestID(req);
  p.setManagerID(mgr);
  if (oid != nullptr) p.set_vb(oid, type, value.c_str());
  const char* bytes = p.makePacket();
  return std::string(bytes, static_cast<size_t>(p.getTotalLength()));
}

// The frames the mutations start from: requests for the monitoring agent, the master and an
// absent agent, answers and events in a manager's or an agent's name, alive and key-exchange
// packets on the open session.
std::vector<std::string> Bases() {
  std::vector<std::string> out;
  for (char pdu : {3, 4, 5, 6, 8, 11, 12, 13}) {
    out.push_back(Frame(4, pdu, 100, 0, "4.3.10.0", D_VB_NULL, ""));
    out.push_back(Frame(2, pdu, 101, 0, "2.3.1.1", D_VB_NULL, ""));
  }
  out.push_back(Frame(4, 8, 102, 0, "4.3.1.0", D_VB_INTEGER, std::string("\x00\x00\x00\x05", 4)));
  out.push_back(Frame(21, 3, 103, 0, "4.1.1.0", D_VB_NULL, ""));
  out.push_back(Frame(1, 7, 104, 1, "4.1.1.0", D_VB_OCTETSTRING, "answer"));
  out.push_back(Frame(1, 9, 105, 1, "4.1.1.0", D_VB_OCTETSTRING, "event"));
  out.push_back(Frame(4, 7, 106, 0, "4.3.10.0", D_VB_OCTETSTRING, std::string(300, 'v')));
  out.push_back(Frame(1, 1, 107, 0, nullptr, 0, ""));
  out.push_back(Frame(1, 2, 108, 0, "2.1.4.0", D_VB_OCTETSTRING, "some-key"));
  out.push_back(Frame(4, 99, 109, 0, "4.3.10.0", D_VB_NULL, ""));
  return out;
}

std::string Mutate(std::string f, std::mt19937& rng) {
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int s = 0; s < steps && !f.empty(); ++s) {
    const size_t at = rng() % f.size();
    switch (rng() % 7) {
      case 0:  // one byte anywhere
      case 1:
        f[at] = static_cast<char>(rng());
        break;
      case 2: {  // the total length: a little off, or far
        const unsigned int total = (rng() % 3 == 0) ? static_cast<unsigned int>(rng())
                                                    : static_cast<unsigned int>(f.size()) + (rng() % 9) - 4;
        if (f.size() >= 5) {
          for (int k = 0; k < 4; ++k) f[static_cast<size_t>(1 + k)] = static_cast<char>(total >> (24 - 8 * k));
        }
        break;
      }
      case 3:  // cut short
        f.resize(at);
        break;
      case 4:  // a piece repeated
        f.insert(at, f.substr(at, rng() % 16));
        break;
      case 5:  // a byte of the bindings' lengths
        if (f.size() > 23) f[22 + rng() % (f.size() - 22)] = static_cast<char>(rng() % 2 ? 0x81 : 0xFF);
        break;
      default:  // version or error status
        f[rng() % 2 == 0 ? 0 : (f.size() > 15 ? 15 : 0)] = static_cast<char>(rng() % 3);
        break;
    }
  }
  return f;
}

class PairMutated : public AgentPair {};

TEST_F(PairMutated, BothAgentsOutliveMutatedFramesAndStillAnswer) {
  WriteConfs("CHECK_INTERVAL=-1\n", "MIN_TAV_INTERVAL=5\n");
  // The codec names every binding it cannot read on standard error: that goes to a file.
  StartMaster(true);
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_TRUE(WaitForMonitoringAgent(*manager)) << MasterLog();
  manager->Finish();
  const int agent = AgentPid();
  ASSERT_TRUE(Running(agent));

  const std::vector<std::string> bases = Bases();
  std::mt19937 rng(24);
  QapClient session;
  int sessions = 0;
  long frames = 0;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
  while (elapsed() < std::chrono::seconds(kSeconds)) {
    if (session.socket() == nullptr) {
      // The last session ended: a new key exchange (another manager may still hold the key
      // for a moment, until its close is read).
      if (session.Connect(m_port, e2e::kManagerKey, 1) != 1 || session.Answer([] {}) != 0) {
        session.Close(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      ++sessions;
    }
    const std::string frame = Mutate(bases[rng() % bases.size()], rng);
    if (session.SendRaw(frame) != 1) {
      session.Close(true);
      continue;
    }
    ++frames;
    // What comes back is read and dropped; an end of the connection starts a new session.
    char sink[4096];
    ssize_t n;
    while ((n = ::recv(session.socket()->fGetSocketFd(), sink, sizeof sink, MSG_DONTWAIT)) > 0) {
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) session.Close(true);
    if (frames % 500 == 0) {
      ASSERT_TRUE(Running(m_master)) << "master gone after " << frames << " frames\n" << MasterLog();
      ASSERT_TRUE(Running(agent)) << "monitoring agent gone after " << frames << " frames\n" << AgentLog();
    }
  }
  session.Close(true);
  std::fprintf(stderr, "%ld mutated frames in %d sessions\n", frames, sessions);
  EXPECT_GT(sessions, 1);
  ASSERT_TRUE(Running(m_master)) << MasterLog();
  ASSERT_TRUE(Running(agent)) << AgentLog();

  // A manager's GET is answered as before.
  manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  EXPECT_TRUE(WaitForMonitoringAgent(*manager, 60)) << MasterLog();
  manager->Finish();
  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
  // No sanitizer found anything in the master (the monitoring agent would have ended).
  const std::string output = ReadFile(MasterOutput());
  EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output.substr(output.find("Sanitizer"), 4000);
  EXPECT_EQ(output.find("runtime error"), std::string::npos);
}

}  // namespace
