// The detectors that read the product's own files from a directory list: WebLogic, JEUS,
// WebSphere and Resin.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "labors/netweb/ProductDetectors.h"
#include "labors/netweb/SoftwareText.h"

using swtext::LineFile;
using swtext::QuotedAfter;
using swtext::TagLine;

int CWeblogic::GetSoftwareInfo() {
  static const char* const kNames[] = {"registry.xml"};
  std::string file;
  int kind = 0;
  if (!swtext::FindInDirList(m_strDirPath, kNames, 1, &file, &kind)) return -1;
  LineFile in(file);
  if (!in.isOpen()) return -2;
  std::string version;
  std::string installed;
  int servicePack = 0;
  TagLine tl;
  std::string line;
  std::string value;
  while (in.next(&line, true)) {
    tl.take(line);
    // Each attribute is looked for in the whole attribute text, so their order in the
    // element does not matter.
    if (tl.tag == "product" && QuotedAfter(tl.attrs, "name=", &value)) version = value;
    if (tl.tag == "release" && QuotedAfter(tl.attrs, "level=", &value)) version += " " + value;
    if (QuotedAfter(tl.attrs, "InstallTime=", &value)) installed = value;
    if (QuotedAfter(tl.attrs, "ServicePackLevel=", &value)) servicePack = std::atoi(value.c_str());
  }
  version += " SP" + std::to_string(servicePack);
  if (!installed.empty()) InstallTime(installed.c_str());
  ProductVersion(version.c_str());
  return 1;
}

int CJeus::GetSoftwareInfo() {
  static const char* const kNames[] = {"UninstallerData/.com.zerog.registry.xml",
                                       "UninstallerData/JEUS5.0/.com.zerog.registry.xml"};
  std::string file;
  int kind = 0;
  if (!swtext::FindInDirList(m_strDirPath, kNames, 2, &file, &kind)) return -1;
  LineFile in(file);
  if (!in.isOpen()) return -2;
  std::string version;
  std::string installed;
  TagLine tl;
  std::string line;
  while (in.next(&line, true)) {
    tl.take(line);
    if (tl.tag == "product") {
      const size_t at = tl.attrs.find("version=");
      if (at != std::string::npos) {
        const size_t from = tl.attrs.find_first_not_of('"', at + 8);
        if (from != std::string::npos) {
          const size_t to = tl.attrs.find('"', from);
          version = tl.attrs.substr(from, to == std::string::npos ? std::string::npos : to - from);
        }
      }
    } else if (tl.tag == "registry") {
      const size_t at = tl.attrs.find("install_date=");
      if (at != std::string::npos) {
        const size_t quote = tl.attrs.find('"', at + 13);
        if (quote == std::string::npos) {
          installed = tl.attrs.substr(at + 13);
        } else {
          const size_t blank = tl.attrs.find(' ', quote + 1);
          installed = tl.attrs.substr(quote + 1, blank == std::string::npos ? std::string::npos : blank - quote - 1);
        }
      }
    }
  }
  if (!version.empty()) ProductVersion(version.c_str());
  if (!installed.empty()) InstallTime(installed.c_str());
  return !version.empty() || !installed.empty() ? 1 : -1;
}

int CWebSphere::GetSoftwareInfo() {
  const int version = GetVersionInfo();
  if (GetInstallTime() == 1) return 1;
  return version == 1 ? 1 : -1;
}

int CWebSphere::GetVersionInfo() {
  static const char* const kNames[] = {"properties/com/ibm/websphere/product.xml", "properties/version/BASE.product"};
  std::string file;
  int kind = 0;
  if (!swtext::FindInDirList(m_strDirPath, kNames, 2, &file, &kind)) return -1;
  return kind == 0 ? GetVersionInfo_4_WS4(file.c_str()) : GetVersionInfo_4_WS5(file.c_str());
}

namespace {

// The text between open and close in line (close missing: to the end). false without open.
bool Between(const std::string& line, const char* open, const char* close, std::string* text) {
  const size_t at = line.find(open);
  if (at == std::string::npos) return false;
  const size_t from = at + std::strlen(open);
  const size_t to = line.find(close, from);
  *text = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
  return true;
}

}  // namespace

int CWebSphere::GetVersionInfo_4_WS4(const char* file) {
  LineFile in(file);
  if (!in.isOpen()) return -2;
  bool inside = false;
  bool haveName = false;
  std::string name;
  std::vector<std::string> versions;
  std::string line;
  std::string text;
  while (in.next(&line, true)) {
    if (!inside) {
      inside = line.find("<appserver>") != std::string::npos;
      continue;
    }
    if (line.find("</appserver>") != std::string::npos) break;
    if (!haveName && Between(line, "<name>", "</name>", &text)) {
      name = text;
      haveName = true;
    }
    if (Between(line, "<version>", "</version>", &text)) versions.push_back(text);
    if (haveName && !versions.empty()) break;
  }
  if (!haveName && versions.empty()) return -1;
  // The name first, then each version after one blank, whatever their order in the file.
  std::string out = name;
  for (const std::string& v : versions) out += " " + v;
  ProductVersion(out.c_str());
  return 1;
}

int CWebSphere::GetVersionInfo_4_WS5(const char* file) {
  LineFile in(file);
  if (!in.isOpen()) return -2;
  std::string version;
  TagLine tl;
  std::string line;
  std::string value;
  while (in.next(&line, true)) {
    tl.take(line);
    const std::string tag = tl.tag.substr(0, tl.tag.find('>'));
    if (tag == "product" && QuotedAfter(tl.attrs, "name=", &value)) {
      version = value;
    } else if (tag == "version" && line.find('<') != std::string::npos) {
      const size_t gt = line.find('>', line.find('<'));
      if (gt != std::string::npos) {
        const size_t end = line.find("</version>", gt + 1);
        version += " " + line.substr(gt + 1, end == std::string::npos ? std::string::npos : end - gt - 1);
      }
    }
  }
  if (!version.empty()) ProductVersion(version.c_str());
  return 1;
}

int CWebSphere::GetInstallTime() {
  static const char* const kNames[] = {"logs/install.log", "logs/log.txt"};
  std::string file;
  int kind = 0;
  if (!swtext::FindInDirList(m_strDirPath, kNames, 2, &file, &kind)) return -1;
  return kind == 0 ? GetInstallTime_4_WS4(file.c_str()) : GetInstallTime_4_WS5(file.c_str());
}

int CWebSphere::GetInstallTime_4_WS4(const char* file) {
  LineFile in(file);
  if (!in.isOpen()) return -2;
  std::string found;
  std::string line;
  while (in.next(&line, true)) {
    if (line.find("Current Date") == std::string::npos) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const size_t from = line.find_first_not_of(' ', eq + 1);
    found = from == std::string::npos ? std::string() : line.substr(from);
  }
  if (found.empty()) return -1;
  InstallTime(found.c_str());
  return 1;
}

int CWebSphere::GetInstallTime_4_WS5(const char* file) {
  LineFile in(file, 63);
  if (!in.isOpen()) return -2;
  std::string piece;
  while (in.next(&piece, false)) {
    const size_t open = piece.find('(');
    if (open == std::string::npos) continue;
    const size_t blank = piece.find(' ', open + 1);
    const std::string found = piece.substr(open + 1, blank == std::string::npos ? std::string::npos : blank - open - 1);
    if (found.empty()) return -1;
    InstallTime(found.c_str());
    return 1;
  }
  return -1;
}

int CResin::GetSoftwareInfo() {
  static const char* const kNames[] = {"modules/c/src/common/version.h"};
  std::string file;
  int kind = 0;
  if (!swtext::FindInDirList(m_strDirPath, kNames, 1, &file, &kind)) return 0;
  LineFile in(file);
  if (!in.isOpen()) return 0;
  std::string taken;
  std::string line;
  while (in.next(&line, true)) {
    if (line.find("VERSION") == std::string::npos) continue;
    const size_t w1 = line.find_first_not_of(" \t");
    if (w1 == std::string::npos) continue;
    const std::string first = swtext::WordAt(line, w1, " \t");
    const std::string second = swtext::WordAt(line, w1 + first.size(), " \t");
    if (first != "#define" || second != "VERSION") continue;
    const size_t after = line.find("VERSION", w1 + first.size()) + 7;
    taken = swtext::WordAt(line, after, " \t");
  }
  // The word without its quotes: after any leading ones, up to the next.
  const size_t from = taken.find_first_not_of('"');
  std::string version;
  if (from != std::string::npos) version = taken.substr(from, taken.find('"', from) - from);
  ProductVersion(version.c_str());
  return 1;
}
