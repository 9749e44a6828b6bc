// The Windows installer launcher's portable part: the working directory rule, the batch
// file's command line and the JAVA_HOME prompt over streams. The Windows layer (win/) runs the
// batch file; these build and are tested on any system.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// The folder the batch file runs in: the executable's full file name up to its base name (the
// final backslash kept); when that folder holds "Debug" (looked for first) or "Release", the
// part before it.
std::string fgWinInstallWorkDir(const std::string& exePath, const std::string& baseName);

// The batch file's command line: "install.bat", a blank and the folder in double quotes.
std::string fgWinInstallCommand(const std::string& javaHome);

// The refusal of a folder without the Java program, in the EUC-KR code page:
// "*** Error : <path> (the file does not exist).\n".
std::string fgWinInstallMissingText(const std::string& path);

// Asks on out for the JAVA_HOME folder and reads answers from in (up to a newline, at most 2047
// characters kept, a carriage return before the newline dropped) until one is given for which
// exists("<answer>/bin/java.exe") holds: an empty answer asks again, a folder without the file
// is refused with fgWinInstallMissingText and asked for again. 1 with the folder in *home; -1
// when input ends before a newline.
int fgWinInstallAsk(FILE* in, FILE* out, const std::function<bool(const std::string&)>& exists,
                    std::string* home);
