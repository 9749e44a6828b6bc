// The code-page selector of the agent's working directory: "./locale.txt", or the output of
// "./localechk.sh" when that file is absent.
#pragma once

// The number after "=" on the first line that holds one (decimal, leading blanks allowed,
// read up to the first non-digit), or 0 when there is no such line or nothing can be read.
// The file is looked at no more than once a second of the clock seam (in between, the last answer
// stands) and read again only when its modification time (or identity) changed; while it is
// absent the script runs once per process, without a shell, and its answer is kept.
// Safe to call from any thread.
int fgLocaleSelector();

// Forgets what was read and whether the script ran (tests that change the working folder).
void fgLocaleSelectorReset();
