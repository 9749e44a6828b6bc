// Process groups: a process that starts a group takes what it starts along, one signal to
// the group ends them all, and the ids that would reach the caller's own group or every
// process are refused.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "common/ProcessGroup.h"
#include "support/ProcGroup.h"
#include "Poll.h"

namespace {

// A child that starts its own group (after setsid when asked), starts two sleeps and waits.
pid_t GroupWithSleeps(bool sessionFirst) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (sessionFirst) ::setsid();
    if (fgProcessGroupStart() != 1) ::_exit(3);
    for (int i = 0; i < 2; ++i) {
      if (::fork() == 0) {
        ::execl("/bin/sleep", "sleep", "100", static_cast<char*>(nullptr));
        ::_exit(127);
      }
    }
    ::pause();
    ::_exit(0);
  }
  return child;
}

TEST(ProcessGroup, OneSignalEndsTheLeaderAndWhatItStarted) {
  // The leader's sleeps come back to this process when it ends, so their ends are reaped here.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (bool sessionFirst : {false, true}) {
    SCOPED_TRACE(sessionFirst ? "session leader" : "plain process");
    const pid_t leader = GroupWithSleeps(sessionFirst);
    ASSERT_GT(leader, 0);
    ASSERT_TRUE(WaitUntil([&] { return PidsInGroup(leader).size() == 3; }, 10)) << PidsInGroup(leader).size();
    EXPECT_EQ(::getpgid(leader), leader);
    EXPECT_NE(::getpgrp(), leader);  // the caller stays in its own group

    EXPECT_EQ(fgProcessGroupKill(leader, SIGKILL), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(leader, &status, 0), leader);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return PidsInGroup(leader).empty(); }, 10));
    // Once its members are reaped the group is gone.
    EXPECT_TRUE(WaitUntil([&] {
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      return fgProcessGroupKill(leader, 0) == 0;
    }, 10));
  }
}

TEST(ProcessGroup, IdsThatNameNoRunnerAreRefused) {
  for (pid_t leader : {0, 1, -1, -5}) {
    errno = 0;
    EXPECT_EQ(fgProcessGroupKill(leader, 0), -1) << leader;
    EXPECT_EQ(errno, EINVAL) << leader;
  }
}

}  // namespace
