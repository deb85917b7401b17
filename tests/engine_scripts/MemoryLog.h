/*
 * CMemoryAppender keeps every written message in lines with its numeric level in front. CMemoryLog
 * attaches one to a named bcl::CLog, so tests can look for what was logged by whole line or by
 * prefix.
 */
#pragma once
// A log whose entries stay in memory as "level message".
#include <string>
#include <vector>

#include "base/core/Log.h"
#include "base/core/LogAppender.h"

class CMemoryAppender : public bcl::CLogAppender {
public:
    CMemoryAppender() : CLogAppender(300, L"%m") {}
    bool Write(int level, const std::wstring& message) override {
        lines.push_back(std::to_wstring(level) + L" " + message);
        return true;
    }
    std::vector<std::wstring> lines;
};

class CMemoryLog {
public:
    // appender is declared before log, so it is built first and destroyed last, outliving the log
    // that holds its address.
    explicit CMemoryLog(const wchar_t* name = L"CUpdateScriptManager") : log(name) { log.AddAppender(&appender); }
    bool Has(const std::wstring& line) const {
        for (const std::wstring& l : appender.lines)
            if (l == line) return true;
        return false;
    }
    bool HasPrefix(const std::wstring& prefix) const {
        for (const std::wstring& l : appender.lines)
            if (l.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }
    CMemoryAppender appender;
    bcl::CLog log;
};
