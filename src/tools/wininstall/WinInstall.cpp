// The Windows installer launcher's portable part.
#include "tools/wininstall/WinInstall.h"

namespace {

constexpr size_t kAnswerMax = 2047;

// "파일이 존재하지 않습니다." (the file does not exist) in EUC-KR.
const char kMissingEucKr[] =
    "\xc6\xc4\xc0\xcf\xc0\xcc \xc1\xb8\xc0\xe7\xc7\xcf\xc1\xf6 \xbe\xca\xbd\xc0\xb4\xcf\xb4\xd9.";

}  // namespace

std::string fgWinInstallWorkDir(const std::string& exePath, const std::string& baseName) {
  size_t cut = baseName.empty() ? std::string::npos : exePath.rfind(baseName);
  if (cut == std::string::npos) {
    const size_t slash = exePath.find_last_of("\\/");
    cut = slash == std::string::npos ? 0 : slash + 1;
  }
  std::string dir = exePath.substr(0, cut);
  size_t at = dir.find("Debug");
  if (at == std::string::npos) at = dir.find("Release");
  if (at != std::string::npos) dir.resize(at);
  return dir;
}

std::string fgWinInstallCommand(const std::string& javaHome) { return "install.bat \"" + javaHome + "\""; }

std::string fgWinInstallMissingText(const std::string& path) {
  return "*** Error : " + path + " " + kMissingEucKr + "\n";
}

int fgWinInstallAsk(FILE* in, FILE* out, const std::function<bool(const std::string&)>& exists,
                    std::string* home) {
  for (;;) {
    std::fputs("\nEnter JAVA_HOME (ex:C:/jdk1.4.2_02) :\n", out);
    std::fflush(out);
    std::string answer;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
      if (answer.size() < kAnswerMax) answer.push_back(static_cast<char>(c));
    }
    if (c == EOF) return -1;
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    if (answer.empty()) continue;
    const std::string java = answer + "/bin/java.exe";
    if (exists(java)) {
      *home = answer;
      return 1;
    }
    std::fputs(fgWinInstallMissingText(java).c_str(), out);
  }
}
