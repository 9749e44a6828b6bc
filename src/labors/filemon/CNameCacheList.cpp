// Reading the account files into the file monitor's name caches.
#include "labors/filemon/CNameCacheList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int fgReadAccountFile(const char* path, const std::function<void(const char* name, long id)>& add) {
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return -1;
  char* line = nullptr;  // reused by getline for every line
  size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &capacity, file)) >= 0) {
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    // name:password:id:...; empty fields count, so "user::1000:1001" has the id 1000.
    char* first = std::strchr(line, ':');
    if (first == nullptr) continue;
    char* second = std::strchr(first + 1, ':');
    if (second == nullptr) continue;
    *first = '\0';
    char* idText = second + 1;
    char* idEnd = std::strchr(idText, ':');
    if (idEnd != nullptr) *idEnd = '\0';
    if (*idText == '\0') continue;
    char* end = nullptr;
    errno = 0;
    const long id = std::strtol(idText, &end, 10);
    if (*end != '\0' || errno != 0) continue;
    add(line, id);
  }
  std::free(line);
  std::fclose(file);
  return 1;
}

int fgReadAccountFile(const char* path, CUidToNameList* list) {
  return fgReadAccountFile(path, [list](const char* name, long id) { list->fAddUidName(id, name); });
}

int fgReadAccountFile(const char* path, CGidToNameList* list) {
  return fgReadAccountFile(path, [list](const char* name, long id) { list->fAddGidName(id, name); });
}
