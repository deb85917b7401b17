#include "base/core/FileAppender.h"

#include <ctime>

#include "base/core/PathFunctions.h"
#include "base/core/StringConvert.h"

namespace bcl {

const wchar_t* const kLogPattern = L"%d %t [%s][%e] %m";

CFileAppender::CFileAppender(int level, const std::wstring& path, const std::wstring& pattern)
    : CLogAppender(level, pattern) {
    std::wstring folder = ExtractFolder(path);
    if (!folder.empty()) CreateDirectoryPath(folder);
    m_file.Reset(::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool CFileAppender::Write(int level, const std::wstring& message) {
    std::wstring line;
    Format(level, message, line);
    if (!m_file) return true;
    std::string bytes = ToUtf8(line);
    bytes += "\r\n";
    DWORD written = 0;
    ::WriteFile(m_file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return true;
}

std::wstring CFileAppender::DatedLogPath(const std::wstring& folder, const wchar_t* subFolder,
                                         const wchar_t* timeFormat) {
    std::time_t now = std::time(nullptr);
    std::tm local = *std::localtime(&now);
    wchar_t stamp[64] = {};
    std::wcsftime(stamp, 64, timeFormat, &local);
    std::wstring path = folder;
    AppendBackslash(path);
    return path + subFolder + L"\\" + stamp + L".log";
}

std::wstring CFileAppender::DailyLogPath(const std::wstring& folder) {
    return DatedLogPath(folder, L"dev_log", L"%Y-%m-%d");
}

std::unique_ptr<CFileAppender> CFileAppender::OpenProgramDailyLog(int level) {
    std::wstring folder;
    try {
        folder = GetModuleFolder();
    } catch (int) {
        return nullptr;
    }
    return std::unique_ptr<CFileAppender>(new CFileAppender(level, DailyLogPath(folder), kLogPattern));
}

}  // namespace bcl
