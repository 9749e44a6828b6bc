// Process groups: a program that starts commands leads a group of its own, so that it, the
// commands and everything they start can be ended together by one signal to the group.
#pragma once

#include <sys/types.h>

// Makes the calling process the leader of a new process group whose id is its own process id;
// the programs it starts from then on inherit the group. 1 when the process leads its group
// (also when it already did, as a session leader does), -1 otherwise (errno set).
int fgProcessGroupStart();

// Sends sig to every process of the group whose id is leader (a runner's process id, as read
// from its process-id file). 1 when sent, 0 when no process is in that group, -1 when leader
// is below 2 (0 and 1 would name the caller's own group or every process there is) or the
// signal could not be sent (errno set).
int fgProcessGroupKill(pid_t leader, int sig);

// A descriptor that turns readable (poll POLLIN) once process pid has ended, whoever its
// parent is: a process descriptor, close-on-exec. -1 when the process is gone already or the
// kernel has no such descriptors (errno set); the caller then looks in steps.
int fgProcessWatch(pid_t pid);
