/*
 * Writes formatted log lines to a file. The constructor builds the file's folder chain and then
 * opens the shared file. Write formats through the base appender and appends the line as UTF-8.
 * The static helpers build a dated path beside the running program.
 */
#include "base/core/FileAppender.h"

#include <ctime>

#include "base/core/PathFunctions.h"
#include "base/core/StringConvert.h"

namespace bcl {

const wchar_t* const kLogPattern = L"%d %t [%s][%e] %m";

CFileAppender::CFileAppender(int level, const std::wstring& path, const std::wstring& pattern)
    : CLogAppender(level, pattern) {
    std::wstring folder = ExtractFolder(path);
    // A bare file name has no folder part, so no folder is created for it.
    if (!folder.empty()) CreateDirectoryPath(folder);
    m_file = CSharedLogFile::Open(path);
}

bool CFileAppender::Write(int level, const std::wstring& message) {
    std::wstring line;
    Format(level, message, line);
    if (!m_file->IsOpen()) return true;
    std::string bytes = ToUtf8(line);
    bytes += "\r\n";
    m_file->Append(bytes);
    return true;
}

std::wstring CFileAppender::DatedLogPath(const std::wstring& folder, const wchar_t* subFolder,
                                         const wchar_t* timeFormat) {
    std::time_t now = std::time(nullptr);
    std::tm local = *std::localtime(&now);
    wchar_t stamp[64] = {};
    std::wcsftime(stamp, 64, timeFormat, &local);
    std::wstring path = folder;
    // Appending only when missing keeps a folder that already ends in "\" from getting a doubled
    // separator.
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
