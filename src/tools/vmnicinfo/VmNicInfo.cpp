// vmnicinfo: the adapter walk and the program (see VmNicInfo.h for the contracts).
#include "tools/vmnicinfo/VmNicInfo.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/NStringLib.h"
#include "tools/shared/ToolProcess.h"

namespace {

const char* const kRunto = "../../utils/ETC/Runto";
const char* const kListingFile = "../aproc/shell/ifconfig.dat";
const char* const kSpeedFile = "../aproc/shell/vmnicinfobw.dat";
const char* const kBlanks = " \t\r\n";

void CopyText(char* dest, size_t size, const char* src) { std::snprintf(dest, size, "%s", src); }

}  // namespace

int fgVmNicSpeed(const char* line) {
  long long factor = 0;
  if (std::strstr(line, "Mb") != nullptr) {
    factor = 1000;
  } else if (std::strstr(line, "Gb") != nullptr) {
    factor = 1000000;
  }
  if (factor == 0) return 0;
  const long long n = NStrToLL(line);
  if (n > INT_MAX / factor) return INT_MAX;
  if (n < INT_MIN / factor) return INT_MIN;
  return static_cast<int>(n * factor);
}

void CVmNicInfo::fLine(const char* line, std::string* out) {
  if (std::strstr(line, "vmnic") != nullptr) {
    // A new adapter, whatever state the previous one was in.
    std::string copy = line;
    char* rest = nullptr;
    const char* name = Nstrtok(&copy[0], kBlanks, &rest);
    CopyText(m_strName, sizeof(m_strName), name != nullptr ? name : "");
    m_strAddr[0] = '\0';
    m_strMtu[0] = '\0';
    m_nSpeed = 0;
    for (const char* word = name; word != nullptr; word = Nstrtok(nullptr, kBlanks, &rest)) {
      if (std::strstr(word, "HWaddr") == nullptr) continue;
      // The rest of the line after the word, without its line end and trailing blanks.
      std::string addr = rest != nullptr ? line + (rest - copy.data()) : "";
      while (!addr.empty() && std::strchr(kBlanks, addr.back()) != nullptr) addr.pop_back();
      CopyText(m_strAddr, sizeof(m_strAddr), addr.c_str());
      break;
    }
    m_nState = 1;
  } else if (m_nState == 1 && std::strstr(line, "MTU") != nullptr) {
    std::string copy = line;
    char* rest = nullptr;
    for (const char* word = Nstrtok(&copy[0], kBlanks, &rest); word != nullptr;
         word = Nstrtok(nullptr, kBlanks, &rest)) {
      if (const char* mtu = std::strstr(word, "MTU:")) CopyText(m_strMtu, sizeof(m_strMtu), mtu + 4);
    }
    m_nState |= 2;
  } else if (m_nState == 3) {
    m_nSpeed = m_speedOf(m_strName);
    m_nState = 7;
  } else if (m_nState == 7) {
    char speed[16];
    std::snprintf(speed, sizeof(speed), "%d", m_nSpeed);
    out->append(m_strName).append(",").append(m_strAddr).append(",").append(m_strMtu).append(",");
    out->append(speed).append("\n");
    m_strName[0] = m_strAddr[0] = m_strMtu[0] = '\0';
    m_nSpeed = 0;
    m_nState = 0;
  }
}

void CVmNicInfo::fListing(FILE* listing, std::string* out) {
  char piece[256];
  while (std::fgets(piece, sizeof(piece), listing) != nullptr) fLine(piece, out);
}

int fgVmNicSpeedRead(const char* name) {
  // A speed file left by another adapter must not be taken for this one's.
  ::unlink(kSpeedFile);
  fgToolRunArgs(kRunto, {"5", "./shell/LINUX/vmnicinfobw.sh", name, kSpeedFile}, nullptr, false, nullptr,
                "/dev/null");
  FILE* f = std::fopen(kSpeedFile, "re");
  if (f == nullptr) return 0;
  char line[256] = {};
  const bool got = std::fgets(line, sizeof(line), f) != nullptr;
  std::fclose(f);
  return got ? fgVmNicSpeed(line) : 0;
}

int fgVmNicInfoMain() {
  fgToolRunArgs(kRunto, {"5", "./shell/LINUX/ifconfig.sh", kListingFile});
  FILE* listing = std::fopen(kListingFile, "re");
  if (listing == nullptr) {
    std::printf("file not found\n");
    return 0;
  }
  std::string out;
  CVmNicInfo walk(fgVmNicSpeedRead);
  walk.fListing(listing, &out);
  std::fclose(listing);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
