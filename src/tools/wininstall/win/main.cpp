// wininstall: asks for the JAVA_HOME folder until one holding bin/java.exe is given, then runs
// "install.bat \"<folder>\"" in a hidden window from the folder of this program (above a Debug
// or Release build folder) and waits for it. Returns 1 when the batch file ran and ended, -1
// otherwise (input ended, the batch file could not be started or did not end).
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "tools/wininstall/WinInstall.h"

namespace {

const char kBatch[] = "install.bat";

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The folder of this program by the working directory rule.
std::string WorkDir() {
  char path[MAX_PATH] = "";
  char base[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, path, sizeof path);
  HANDLE self = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
  if (self != nullptr) {
    GetModuleBaseNameA(self, nullptr, base, sizeof base);
    CloseHandle(self);
  }
  return fgWinInstallWorkDir(path, base);
}

// Ends a process that still runs by a thread of its own at ExitProcess(0); a process that has
// ended already is reported as aborted (1067).
void EndProcess(HANDLE process) {
  HANDLE dup = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &dup, PROCESS_ALL_ACCESS, FALSE, 0)) {
    return;
  }
  DWORD code = 0;
  if (GetExitCodeProcess(dup, &code) && code == STILL_ACTIVE) {
    // Through void*: the address is a plain code address, of a function with one argument.
    auto exitProcess = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("Kernel32"), "ExitProcess")));
    HANDLE thread = exitProcess != nullptr ? CreateRemoteThread(dup, nullptr, 0, exitProcess, nullptr, 0, nullptr)
                                           : nullptr;
    if (thread != nullptr) {
      WaitForSingleObject(dup, INFINITE);
      CloseHandle(thread);
    }
  } else {
    SetLastError(ERROR_PROCESS_ABORTED);
  }
  CloseHandle(dup);
}

}  // namespace

int main() {
  std::string home;
  if (fgWinInstallAsk(stdin, stdout, IsFile, &home) != 1) return -1;
  std::string command = fgWinInstallCommand(home);
  std::printf("\nrun process: %s\n", command.c_str());
  std::fflush(stdout);
  Sleep(500);

  const std::string dir = WorkDir();
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, dir.empty() ? nullptr : dir.c_str(),
                      &si, &pi)) {
    std::printf("\nCreateProcess(%s) is failed. errno:%ld:\n", kBatch, static_cast<long>(GetLastError()));
    std::fflush(stdout);
    Sleep(1000);
    return -1;
  }
  WaitForInputIdle(pi.hProcess, INFINITE);
  const DWORD waited = WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  if (waited == WAIT_TIMEOUT || code == STILL_ACTIVE) {
    std::printf(waited == WAIT_TIMEOUT ? "\nCreateProcess(%s) is waiting timeout.. errno:%ld:\n"
                                       : "\nCreateProcess(%s) is still alive... errno:%ld:\n",
                kBatch, static_cast<long>(GetLastError()));
    std::fflush(stdout);
    EndProcess(pi.hProcess);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    Sleep(1000);
    return -1;
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return 1;
}
