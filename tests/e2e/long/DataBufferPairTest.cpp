// The data buffer through the pair (long: the master answers the agent's session walk every
// 30 seconds, and buffering ends only at the seventh connected answer): with DATABUFFER_CONFIG 1
// the CPU labor's values go to "BUF" files while the master has no manager session; once a
// manager has been connected for seven answers, its SET of 4.60.1.0 brings the buffer files
// back in batches whose 4.60.2.0 values, joined, are the files' records less their newlines,
// ended by "buf_end".
#include <dirent.h>

#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::Unhex;
using e2e::Vbs;

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class DataBufferPair : public AgentPair {
 protected:
  std::string BufferDir() const { return Home("TAVAgent") + "buffer"; }
  // The names in the buffer folder.
  std::vector<std::string> BufferFiles() const {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(BufferDir().c_str())) {
      while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') out.emplace_back(e->d_name);
      }
      ::closedir(d);
    }
    return out;
  }
  // The text of the "BUF" family's files (not "BUNF").
  std::string Buffered() const {
    std::string text;
    for (const std::string& name : BufferFiles()) {
      if (name.find("BUF") != std::string::npos) text += ReadFile(BufferDir() + "/" + name);
    }
    return text;
  }
  // Every record of every buffer file, in folder order, less the newlines.
  std::string Records() const {
    std::string all;
    for (const std::string& name : BufferFiles()) {
      for (char c : ReadFile(BufferDir() + "/" + name)) {
        if (c != '\n') all += c;
      }
    }
    return all;
  }
};

TEST_F(DataBufferPair, BufferedValuesComeBackAfterTheSeventhConnectedAnswer) {
  // The CPU labor's string setting writes its values to the buffer, every 5 seconds from the
  // start.
  WriteConfs("CHECK_INTERVAL=-1\n", "MIN_TAV_INTERVAL=5\nCPU_STR_GATHER=1\nDATABUFFER_CONFIG=1\n");
  m_dir.write("tree/TAVAgent/bin/GatherIntervalFile.txt", "4.3=5\n");
  StartMaster();

  // No manager session: the master's first answer turns buffering on, and the CPU values go to
  // the buffer files.
  ASSERT_TRUE(WaitUntil([&] { return AgentLog().find("Buffering on") != std::string::npos; }, 90)) << AgentLog();
  ASSERT_TRUE(WaitUntil([&] { return Buffered().find("4.3.") != std::string::npos; }, 60)) << AgentLog();

  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  // Held through six connected answers, off at the seventh.
  ASSERT_TRUE(WaitUntil([&] { return Count(AgentLog(), "ConnectFlag=[1]") >= 7; }, 7 * 30 + 90)) << AgentLog();

  // The labors that write buffer records stop, so the files stay as they are.
  const int stopReq = ++m_req;
  manager->Send("set 4 " + std::to_string(stopReq) + " 0 4.32.1.0 4 4.3~0~4.8~0 4.32.1.0 4 4.9~0");
  const std::string stopped = Answer(*manager, stopReq, 30);
  ASSERT_EQ(Field(stopped, "err"), "0") << stopped;
  const std::string records = Records();
  ASSERT_NE(Buffered().find("4.3."), std::string::npos);

  // The push: answered at once with the buffer size, then the batches, which carry the request
  // id the SET's value gives (here the SET's own).
  const int pushReq = ++m_req;
  manager->Send("set 4 " + std::to_string(pushReq) + " 0 4.60.1.0 66 " + std::to_string(pushReq));
  std::string joined;
  bool ended = false;
  bool answered = false;
  for (std::string line = manager->WaitFor("PKT", 60); !line.empty() && !ended; line = manager->WaitFor("PKT", 60)) {
    if (Field(line, "req") != std::to_string(pushReq)) continue;
    if (Field(line, "pdu") != "10") {
      answered = true;
      EXPECT_EQ(Field(line, "err"), "0") << line;
      continue;
    }
    for (const e2e::Seen& vb : Vbs(line)) {
      if (vb.oid == "4.60.2.0") {
        EXPECT_FALSE(ended) << "a value after buf_end";
        joined += Unhex(vb.hex);
      } else if (vb.oid == "4.60.3.0") {
        EXPECT_EQ(Unhex(vb.hex), "buf_end");
        ended = true;
      }
    }
  }
  EXPECT_TRUE(answered);
  ASSERT_TRUE(ended) << AgentLog();
  EXPECT_EQ(joined, records);
  manager->Finish();
  EXPECT_EQ(StopMaster(90), 0);
}

}  // namespace
