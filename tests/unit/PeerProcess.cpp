// The Python peer process of the QAP tests.
#include "PeerProcess.h"

#include "support/FreePort.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/Poll.h"

PeerProcess::PeerProcess(const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  // A peer that exits early must not kill the test with SIGPIPE; no peer inherits another's pipes.
  ::signal(SIGPIPE, SIG_IGN);
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
  m_pid = ::fork();
  if (m_pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<std::string> all = {"python3", ORV_SOURCE_DIR "/tests/unit/qap_peer.py"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    ::execvp("python3", argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  m_in = in[1];
  m_out = out[0];
}

PeerProcess::~PeerProcess() { Finish(); }

void PeerProcess::Finish() {
  if (m_in >= 0) ::close(m_in);
  m_in = -1;
  if (m_pid > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    m_pid = -1;
  }
  if (m_out >= 0) ::close(m_out);
  m_out = -1;
}

std::string PeerProcess::Line(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const size_t nl = m_buffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = m_buffer.substr(0, nl);
      m_buffer.erase(0, nl + 1);
      return line;
    }
    if (m_out < 0) return "";
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    struct pollfd p = {m_out, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
    char chunk[4096];
    const ssize_t n = ::read(m_out, chunk, sizeof chunk);
    if (n <= 0) return "";
    m_buffer.append(chunk, static_cast<size_t>(n));
  }
}

std::string PeerProcess::WaitFor(const std::string& prefix, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
    std::string line = Line(static_cast<int>(left.count()) + 1);
    if (line.compare(0, prefix.size(), prefix) == 0) return line;
    if (line.empty()) return "";
  }
  return "";
}

void PeerProcess::Send(const std::string& line) {
  if (m_in < 0) return;
  std::string text = line + "\n";
  if (::write(m_in, text.data(), text.size()) < 0) return;
}

std::string Field(const std::string& line, const std::string& name) {
  const std::string key = " " + name + "=";
  size_t at = line.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  const size_t end = line.find(' ', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

int FreePort() { return FreeLoopbackPort(SOCK_STREAM); }

std::string PumpUntil(PeerProcess& peer, const std::string& prefix, const std::function<void()>& pass) {
  std::string found;
  WaitUntil([&] {
    pass();
    for (std::string line = peer.Line(0); !line.empty(); line = peer.Line(0)) {
      if (line.compare(0, prefix.size(), prefix) == 0) {
        found = line;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::string Hex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
