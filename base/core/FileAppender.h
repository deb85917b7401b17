#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "base/core/LogAppender.h"
#include "base/core/SharedLogFile.h"

namespace bcl {

// Appends one line per entry to a file, as UTF-8 with CR LF line ends.
// The file is shared with other writers; each line is one append. Appenders of
// one process on one file write through one handle under one lock.
class CFileAppender : public CLogAppender {
public:
    CFileAppender(int level, const std::wstring& path, const std::wstring& pattern);

    // True whenever the appender exists; a file that could not be opened swallows the writes.
    bool Write(int level, const std::wstring& message) override;

    // "<folder>\<subFolder>\<local time formatted by strftime pattern>.log".
    static std::wstring DatedLogPath(const std::wstring& folder, const wchar_t* subFolder,
                                     const wchar_t* timeFormat);
    // The day's log of a program folder: "<folder>\dev_log\%Y-%m-%d.log".
    static std::wstring DailyLogPath(const std::wstring& folder);
    // The day's log beside this program, with the system's pattern; null when
    // the program's folder cannot be found.
    static std::unique_ptr<CFileAppender> OpenProgramDailyLog(int level);

private:
    std::shared_ptr<CSharedLogFile> m_file;
};

// The pattern every log of the system uses.
extern const wchar_t* const kLogPattern;

}  // namespace bcl
