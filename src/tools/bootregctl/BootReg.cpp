// The boot registration tool's argument rules, its usage text and the script runs.
#include "tools/bootregctl/BootReg.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kDefaultRc[] = "nvell";
const char kDefaultRcFile[] = "/etc/rc.nvell2";

void fgArgError() { std::fprintf(stderr, "[ERROR] Input argument error !!\n"); }

void fgUsage() {
  static const char* const kLines[] = {
      "\nUsed : bootregctl {-d=<agent install path> -add[=<rc file> | -del}",
      "\nDescription : ",
      "          -d=<agent install path> Agent install path infomation",
      "                                  ex) nice example : -d=/export/home/zarv/JUXAgent  -add",
      "                                      bad  example : -d=/export/home/zarv/JUXAgent/ -add",
      "",
      "          -add[=<rc file>]        Auto start script add(/etc/inittab) ",
      nullptr,  // the default rc file line
      nullptr,  // the inittab line
      "                                                    # auto start jux agent service",
      "                                  > <rc file> : #!/bin/sh",
      "                                                LD_LIBRARY_PATH=$LD_LIBRARY_PATH:[AgentInstallPath]/LIB",
      "                                                export LD_LIBRARY_PATH",
      "                                                cd [AgentInstallPath];[AgentInstallPath]/agentstart.sh",
      "                                  <rc file> mode is 0700(-rwx------)",
      "                                  default <rc file> is rc.nvell2",
      "                                  ex1) -d=/export/home/zarv/JUXAgent  -add",
      nullptr,  // the example's rc file
      "                                  ex2) -d=/export/home/zarv/JUXAgent  -add=rc.nvell1",
      "                                       <rc file> = /etc/rc.vell1",
      "",
      "          -del                    Auto start script delete(/etc/inittab)",
      "                                   and <rc file> delete.",
      "\nExample : ",
      "          Auto start script add",
      "          ex1) bootregctl -d=/export/home/zarv/JUXAgent -add",
      "          ex2) bootregctl -d=/export/home/zarv/JUXAgent -add=rc.nvell2",
      "",
      "          Auto start script delete",
      "          ex1) bootregctl -del",
      "",
  };
  int filled = 0;
  for (const char* line : kLines) {
    if (line != nullptr) {
      std::printf("%s\n", line);
      continue;
    }
    switch (filled++) {
      case 0:
        std::printf("                                   and <rc file> (default %s create.\n\n", kDefaultRcFile);
        break;
      case 1:
        std::printf("                                  > /etc/inittab : rvq1:3:once:%s > /dev/null 2>&1 \n\n",
                    kDefaultRcFile);
        break;
      default:
        std::printf("                                       <rc file> = %s\n\n", kDefaultRcFile);
        break;
    }
  }
}

// A path given after "=" without its trailing "/" (a lone "/" stays).
std::string fgTrimSlash(const char* text) {
  std::string path = text;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Runs args (the script first) in the current directory and waits for it. Only the start is
// judged, as a shell's start would be: true unless the child could not be made; a script that
// is missing or fails counts as run.
bool fgStartScript(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::execv(argv[0], argv.data());
    std::fprintf(stderr, "%s : %s\n", argv[0], std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

// "-del" alone or "-del=<dir above the installation>".
int fgDeleteFrom(const char* arg) {
  std::string top = ".";
  if (std::strlen(arg) >= 6) {
    const char* eq = std::strchr(arg, '=');
    if (eq == nullptr) {
      fgArgError();
      return 0;
    }
    top = fgTrimSlash(eq + 1);
  }
  const std::string home = top + "/JUXAgent";
  if (!fgStartScript({home + "/utils/ETC/Runto", "5", home + "/utils/INSTALL/AgentConf.sh", "/",
                      std::string("-del=") + kDefaultRc})) {
    std::fprintf(stderr, "auto start script delete faeild\n");
    return 0;
  }
  std::printf("auto start script delete success");
  return 1;
}

// "<install path> -del[=<rc file>]": no message.
int fgDeleteAt(const char* path, const char* arg) {
  std::string rc = kDefaultRc;
  if (std::strlen(arg) >= 6) {
    const char* eq = std::strchr(arg, '=');
    if (eq == nullptr) {
      fgArgError();
      fgUsage();
      return 0;
    }
    rc = fgTrimSlash(eq + 1);
  }
  fgStartScript({std::string(path) + "/utils/INSTALL/AgentConf.sh", path, "-del=" + rc});
  return 0;
}

// "-d=<install path> -add[=<rc file>]".
int fgAdd(const char* pathArg, const char* arg) {
  const std::string path = fgTrimSlash(pathArg + 3);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "[ERROR] %s directory chek error : %s\n", path.c_str(), std::strerror(errno));
    return 0;
  }
  if (!S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "[ERROR] %s is not directory\n", path.c_str());
    return 0;
  }
  if (std::strncmp(arg, "-add", 4) != 0) {
    fgArgError();
    fgUsage();
    return 0;
  }
  const char* eq = std::strchr(arg, '=');
  const std::string rc = eq != nullptr ? fgTrimSlash(eq + 1) : std::string(kDefaultRc);
  if (!fgStartScript({path + "/utils/INSTALL/AgentConf.sh", path, "-add=" + rc})) {
    std::fprintf(stderr, "auto start script add failed.\n");
    return 0;
  }
  std::printf("auto start script add success.");
  return 1;
}

}  // namespace

int fgBootRegRun(int argc, char** argv) {
  if (argc == 2 && std::strstr(argv[1], "-del") != nullptr) return fgDeleteFrom(argv[1]);
  if (argc == 3 && std::strstr(argv[2], "-del") != nullptr) return fgDeleteAt(argv[1], argv[2]);
  if (argc == 3 && std::strncmp(argv[1], "-d=", 3) == 0) return fgAdd(argv[1], argv[2]);
  fgArgError();
  fgUsage();
  return 0;
}
