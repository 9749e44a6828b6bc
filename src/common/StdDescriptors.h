// Keeps descriptors 0, 1 and 2 open: descriptor 0 means "no file" and "no socket" throughout
// the agents, so a program started with them closed must not hand them out to files or sockets.
#pragma once

// Opens /dev/null on each of 0, 1 and 2 that is closed. Returns 1, or -1 when /dev/null
// could not be opened. Every program calls it on its first line.
int fgKeepStdDescriptors();
