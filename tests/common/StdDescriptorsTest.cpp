// A program started with descriptors 0, 1 and 2 closed gets them back on /dev/null.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/StdDescriptors.h"

TEST(StdDescriptors, ClosedStandardDescriptorsAreReopenedOnDevNull) {
  struct Case { bool close0, close1, close2; } cases[] = {
      {true, true, true}, {true, false, false}, {false, true, true}, {false, false, true},
  };
  struct stat null_st;
  ASSERT_EQ(stat("/dev/null", &null_st), 0);
  for (const Case& c : cases) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int keep = dup(2);  // where the child reports, out of the way
      if (c.close0) close(0);
      if (c.close1) close(1);
      if (c.close2) close(2);
      int bad = 0;
      if (fgKeepStdDescriptors() != 1) bad |= 1;
      bool closed[3] = {c.close0, c.close1, c.close2};
      for (int fd = 0; fd <= 2; ++fd) {
        struct stat st;
        if (fstat(fd, &st) != 0) bad |= 2;
        else if (closed[fd] && st.st_rdev != null_st.st_rdev) bad |= 4;
      }
      // The next descriptor handed out is above the standard ones.
      int probe = open("/dev/null", O_RDONLY);
      if (probe <= 2) bad |= 8;
      close(keep);
      _exit(bad);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.close0 << c.close1 << c.close2;
  }
}
