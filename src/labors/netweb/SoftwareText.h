// Text and file helpers the product detectors share: the directory-list search, line reading,
// tag lines, quoted values, words and install times from modification times.
#pragma once

#include <cstdio>
#include <string>

namespace swtext {

// The first file that exists (lstat) among dir + names[k] over the directories of list (joined
// by ":", runs of ":" count as one), each directory trying the names in order. true with the
// file in *found and the name's index in *kind; false when none exists.
bool FindInDirList(const char* list, const char* const* names, int count, std::string* found, int* kind);

// A file read line by line in pieces of at most width characters (a longer line gives several
// pieces). Owns the stream.
class LineFile {
 public:
  explicit LineFile(const std::string& path, int width = 255);
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  bool isOpen() const { return m_pFile != nullptr; }
  // The next piece into *line, its line feed cut off when cutLf. false at the end.
  bool next(std::string* line, bool cutLf);

 private:
  FILE* m_pFile;
  int m_nWidth;
};

// The tag of an XML-like line and the text searched for its attributes. A line holding "<"
// gives the tag after its first "<" up to the next blank (at most 29 characters) and the rest
// after that blank as attributes (none without a blank); a line without "<" keeps the tag and
// is searched whole, as the continuation of the tag before.
struct TagLine {
  std::string tag;
  std::string attrs;
  void take(const std::string& line);
};

// The value after key in text: from the first double quote after key to the next one (or the
// end). true with *value; false when key or the opening quote is missing.
bool QuotedAfter(const std::string& text, const char* key, std::string* value);

// The first word of line from pos on: separators (any of seps) skipped, up to the next
// separator or the end. Empty when pos lies beyond the line or no word follows.
std::string WordAt(const std::string& line, size_t pos, const char* seps);

// The modification time of path as "%d-%02d-%02d %02d:%02d:%02d" in UTC. false when the file
// cannot be examined.
bool ModTimeText(const std::string& path, std::string* text);

// The line without its last character, whatever it is.
std::string LessLast(const std::string& line);

}  // namespace swtext
