// The newest file of a folder whose name matches a wildcard pattern, as the log find and the
// customer event log choose the file of a folder-and-pattern row.
#pragma once

#include <string>

// Looks in dir (ending with "/") for the entries matching name (names starting with "." never
// do) and puts the path of the one modified last in *chosen (of equal times the first listed).
// 1 found; 0 none matches; -1 the folder's own status cannot be read, it is no folder or it
// does not open (*error gets the errno).
int fgNewestLogFile(const std::string& dir, const std::string& name, std::string* chosen, int* error);
