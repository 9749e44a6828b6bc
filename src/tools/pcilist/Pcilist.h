// pcilist: turns the kernel's old PCI listing /proc/pci into the numbered list
// "../aproc/shell/pcilist.dat" of device class and description.
#pragma once

#include <string>
#include <utility>

// Copies without leading white space, trailing white space, or both. rtrim never removes the
// first character.
std::string ltrim(const std::string& text);
std::string rtrim(const std::string& text);
std::string trim(const std::string& text);

// The lister. Owns nothing but its two paths; one thread.
class CPcilist {
 public:
  // root: the host root before /proc/pci (empty in production); out: the list file, relative to
  // the agent's bin folder unless absolute.
  explicit CPcilist(std::string root = "", std::string out = "../aproc/shell/pcilist.dat")
      : m_strRoot(std::move(root)), m_strOutPath(std::move(out)) {}

  // Removes the old list, then writes one line "%d::%s::0::%s\n" (number from 1, class name,
  // 0, description; "UNKNOWN" for an empty part) per device of /proc/pci. With debug 1 the lines
  // read, the devices, the failures and the count go to standard error. Returns the number of
  // devices written, 0 when /proc/pci or the list file cannot be opened.
  int fPcilist(int debug);

 private:
  std::string m_strRoot;
  std::string m_strOutPath;
};
