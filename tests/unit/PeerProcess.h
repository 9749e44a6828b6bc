// A Python peer of the QAP tests, run as a child process: its command lines go to its standard
// input, its event lines come back from its standard output.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "messaging/CQapData.h"

class PeerProcess {
 public:
  // Starts "python3 qap_peer.py <args>".
  explicit PeerProcess(const std::vector<std::string>& args);
  // Closes its input and waits for it (killing it after 5 seconds).
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The next line (without its line feed), or "" when none came within the seconds.
  std::string Line(int seconds = 5);
  // Skips lines until one starts with prefix and returns it; "" when none came in time. The
  // default is a safety net for a line that is due (a peer's interpreter can take seconds to
  // start on a loaded machine), not a timing.
  std::string WaitFor(const std::string& prefix, int seconds = 30);
  // Sends one command line.
  void Send(const std::string& line);
  // Closes its input (the peer ends its session) and waits for it to exit.
  void Finish();

 private:
  int m_pid = -1;
  int m_in = -1;   // its standard input
  int m_out = -1;  // its standard output
  std::string m_buffer;
};

// Pieces of a peer's event line: the value after "name=", or "" when absent.
std::string Field(const std::string& line, const std::string& name);
// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreePort();
// The total length of the message a peer's "send" command makes with a value of size bytes
// (one OCTET STRING binding of "4.1.1.0"). Inline: only the tests that call it link the codec.
inline int PeerSendTotal(size_t size) {
  CQapData m;
  m.setVersion(1);
  m.set_vb("4.1.1.0", D_VB_OCTETSTRING, std::string(size, 'x').c_str());
  m.makePacket();
  return m.getTotalLength();
}
// The text as lower-case hex digits, the form the peer prints keys and raw bytes in.
std::string Hex(const std::string& text);
// Runs pass (one accept pass of the unit under test) and reads the peer's lines until one
// begins with prefix, for at most 5 seconds; that line, or "" when none came.
std::string PumpUntil(PeerProcess& peer, const std::string& prefix, const std::function<void()>& pass);
