// The terminal runner ptyrun beside `script -qc CMD /dev/null` (short output, ls in colour, one
// megabyte), its relay while the command runs, a background holder of the terminal, the
// command text and its exit status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTest.h"
#include "UpdateTree.h"
#include "common/CommonUtil.h"
#include "support/TempDir.h"
#include "tools/ptyrun/PtyRun.h"

namespace {

const std::string kProgram = ORV_PTYRUN_PROGRAM;

TEST(Ptyrun, BesideScript) {
  TempDir tmp;
  // A folder for ls: a plain file, an executable and a folder, coloured apart.
  tmp.write("ls/plain.txt", "x");
  tooltest::Script(tmp, "ls/run.sh", "#!/bin/sh\n");
  tmp.write("ls/sub/keep", "");
  std::string mega;
  for (int i = 0; mega.size() < 1000000; ++i) mega += "line " + std::to_string(i) + " of the megabyte\n";
  tmp.write("mega.txt", mega);
  struct Case {
    const char* name;
    std::string command;
  };
  const Case cases[] = {
      {"short output on both streams", "echo out; echo err >&2; printf 'a\\tb'"},
      {"ls in colour", "ls -1 --color=auto " + fgShellWord(tmp.file("ls"))},
      {"one megabyte", "cat " + fgShellWord(tmp.file("mega.txt"))},
      {"a failing command", "echo before; exit 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ours = tmp.file("ours"), theirs = tmp.file("theirs");
    ASSERT_EQ(Sh(fgShellWord(kProgram) + " " + fgShellWord(c.command) + " < /dev/null > " + fgShellWord(ours)), 0);
    Sh("SHELL=/bin/sh script -qc " + fgShellWord(c.command) + " /dev/null < /dev/null > " + fgShellWord(theirs));
    const std::string a = ReadFile(ours), b = ReadFile(theirs);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << a.substr(0, 200) << "\n---\n" << b.substr(0, 200);
  }
  EXPECT_NE(ReadFile(tmp.file("ours")).find("before\r\n"), std::string::npos);
}

// Reads from fd what arrives within seconds until text holds want. The text read.
std::string ReadUntil(int fd, const std::string& want, int seconds) {
  std::string text;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (text.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) break;
    text.append(buf, static_cast<size_t>(r));
  }
  return text;
}

// Output is passed on while the command still runs; a process left in the background holding
// the terminal does not hold the run.
TEST(Ptyrun, RelaysAtOnceAndEndsWithTheCommand) {
  TempDir tmp;
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const std::string stop = tmp.file("stop"), holder = tmp.file("holder.pid");
  const std::string command = "echo first; while [ ! -e " + fgShellWord(stop) +
                              " ]; do sleep 0.05; done; sleep 60 & echo $! > " + fgShellWord(holder) +
                              "; echo second";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execl(kProgram.c_str(), "ptyrun", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  EXPECT_EQ(ReadUntil(out[0], "first\r\n", 20), "first\r\n");
  tmp.write("stop", "");
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  ASSERT_TRUE(tooltest::WaitExit(pid, 30, &status));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 20);
  EXPECT_EQ(tooltest::ExitCode(status), 0);
  EXPECT_EQ(ReadUntil(out[0], "second\r\n", 5), "second\r\n");
  ::close(out[0]);
  const std::string holderPid = ReadFile(holder);
  ASSERT_FALSE(holderPid.empty());
  ::kill(std::stoi(holderPid), SIGKILL);
}

TEST(Ptyrun, CommandTextIsTheWordsEachFollowedByABlank) {
  char w1[] = "echo";
  char w2[] = "a  b";
  std::string longWord(3000, 'w');
  char* words[] = {w1, w2, &longWord[0]};
  EXPECT_EQ(fgPtyRunCommand(3, words), "echo a  b " + longWord + " ");
  EXPECT_EQ(fgPtyRunCommand(0, words), "");
}

}  // namespace
