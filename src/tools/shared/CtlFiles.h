// The file steps of the control programs' start: removing left-overs by pattern, emptying a
// work folder, restoring a configuration file from its backup, and running an installation
// script. All are system calls; no shell reads any name.
#pragma once

// Removes every entry of dir whose name matches the shell pattern, as "rm -f dir/pattern"
// does: a name beginning with "." only when the pattern starts with "."; files and symbolic
// links (never what a link points to) go, folders stay. Returns the number removed, -1 when
// dir can't be read.
int fgRemoveMatching(const char* dir, const char* pattern);

// Empties dir as "rm -rf dir/*" does: every entry not beginning with "." goes, folders with
// everything in them. A symbolic link is removed itself and never followed, so nothing
// outside dir is touched. dir itself stays. Returns the number of entries of dir removed, -1
// when dir can't be opened.
int fgClearDirectory(const char* dir);

// Restores path from its backup "<path>_b" when path is missing or empty: the backup's
// content replaces path whole (through a temporary file and rename), with mode 0600.
// Returns 1 when restored, 0 when there was nothing to do (path holds data, or there is no
// backup), -1 when the backup could not be read or path not written.
int fgRestoreFromBackup(const char* path);

// Runs the program at path with one argument (null for none), never through a shell, and
// waits for it; quiet sends its standard output and error to /dev/null. Its exit status is
// not examined. Returns 1 when it ran, 0 when there is no such file (passed over), -1 when it
// could not be started.
int fgRunScript(const char* path, const char* argument, int quiet);
