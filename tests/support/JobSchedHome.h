// A scheduler home's daemons, as their status files "jobsched.status.<pid>" name them.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/CCmdScheduler.h"

// The process ids the status files of the home name.
inline std::vector<int> JobSchedDaemons(const std::string& home) {
  std::vector<int> pids;
  if (DIR* d = ::opendir(home.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.compare(0, 16, "jobsched.status.") == 0) pids.push_back(std::atoi(name.c_str() + 16));
    }
    ::closedir(d);
  }
  return pids;
}

// The daemon of the home, 0 when no status file names one.
inline int JobSchedDaemonPid(const std::string& home) {
  const std::vector<int> pids = JobSchedDaemons(home);
  return pids.empty() ? 0 : pids.back();
}

// Removes every status file of the home and kills the daemon it names (a test's clean-up).
inline void StopJobSchedDaemons(const std::string& home) {
  for (int pid : JobSchedDaemons(home)) {
    ::unlink((home + "jobsched.status." + std::to_string(pid)).c_str());
    if (pid > 1) ::kill(pid, SIGKILL);
  }
}

// Hands the command to a command scheduler in daemon mode on home and starts the home's
// daemon through its start script, both from the folder bin (an agent's bin, which stays the
// daemon's working directory) as an agent does it.
inline void ScheduleFrom(const std::string& bin, const std::string& home, const char* key, const char* command) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(::chdir(bin.c_str()), 0);
  {
    CCmdScheduler sched;
    sched.fSetCmdSchedulerHomePath(home.c_str());
    EXPECT_EQ(sched.fCmdSave(key, command), 0);
    EXPECT_EQ(sched.fCmdSchedulerStart(), 1);
  }
  ASSERT_EQ(::chdir(cwd), 0);
}
