// Starting a program as a daemon detached from its caller, the way the control programs start
// the agents and the web logger.
#pragma once

#include <string>
#include <vector>

// Starts program with the argument vector argv (argv[0] first) as a daemon: a child calls
// setsid() and forks again, the grandchild closes every descriptor above 2 (it keeps 0, 1 and
// 2 and the working folder and environment of the caller), writes beforeExec to standard
// error and executes program. When program is null, or executing it fails, the grandchild
// writes afterFailure to standard error and ends with status 127. The daemon is so in a
// session of its own, is no child of the caller and has no controlling terminal. Texts may be
// null. Returns 1 once the daemon's process exists (the caller may end at once), -1 when a
// process could not be made.
int fgStartDetached(const char* program, const std::vector<std::string>& argv, const char* beforeExec,
                    const char* afterFailure);
