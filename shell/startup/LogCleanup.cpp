/*
 * Deletes the "*.log" files of one subfolder of the program folder except the six whose paths sort
 * last, reading them through CFileList's ascending path scan.
 */
#include "shell/startup/LogCleanup.h"

#include <windows.h>

#include "shell/startup/FileList.h"

void CleanOldLogs(const std::wstring& programFolder, const std::wstring& name) {
    const size_t kKept = 6;
    std::wstring folder = programFolder;
    if (folder.empty() || folder.back() != L'\\') folder += L'\\';
    folder += name + L"\\";
    CFileList list;
    list.Scan(folder, L"*.log", false, CFileList::kPathAscending, false);
    const auto& items = list.Items();
    if (items.size() <= kKept) return;
    // Example: with nine logs, i runs from 0 to 2 and deletes the three lowest paths.
    for (size_t i = 0; i + kKept < items.size(); ++i) ::DeleteFileW(items[i].path.c_str());
}
