/*
 * Appends one banner line, with CRLF, to a log file, creating the file if it is missing.
 */
#include "patcher/BannerLog.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "base/core/ScopedHandle.h"

const char* const kBannerLine = "************************** New Log Start ******************************";

bool WriteBannerLine(const std::wstring& path) {
    // FILE_APPEND_DATA writes at the end of the file. The sharing flags let other writers keep the
    // log open.
    CScopedFileHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    const std::string line = std::string(kBannerLine) + "\r\n";
    DWORD written = 0;
    // A short write counts as failure.
    return ::WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size();
}
