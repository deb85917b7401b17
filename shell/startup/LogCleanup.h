#pragma once
#include <string>

// Keeps the six "*.log" files of "<program folder>\<name>\" whose full paths
// sort last (for the date-named logs, the six newest) and deletes the others.
// Subfolders and other files are not touched; failed deletions are ignored.
void CleanOldLogs(const std::wstring& programFolder, const std::wstring& name);
