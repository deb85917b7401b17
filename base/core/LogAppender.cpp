/*
 * Builds a log line from the appender's pattern by filling its placeholders with the local date
 * and time, the level's name, the appender's name and the message. Derived appenders call Format
 * and then write the result.
 */
#include "base/core/LogAppender.h"

#include <windows.h>

#include <cwchar>

namespace bcl {

namespace {

void ReplaceFirst(std::wstring& text, const wchar_t* placeholder, const std::wstring& value) {
    size_t at = text.find(placeholder);
    // Every placeholder is two characters long, so exactly two characters are replaced.
    if (at != std::wstring::npos) text.replace(at, 2, value);
}

}  // namespace

const wchar_t* LogLevelName(int level) {
    switch (level) {
        case LOG_DEBUG: return L"debug";
        case LOG_INFO: return L"info";
        case LOG_WARNING: return L"warning";
        case LOG_ERROR: return L"error";
        case LOG_FATAL: return L"fatal";
        default: return L"unknown";
    }
}

CLogAppender::CLogAppender(int level, const std::wstring& pattern) : m_level(level), m_pattern(pattern) {}

bool CLogAppender::Format(int level, const std::wstring& message, std::wstring& output) const {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    wchar_t date[32];
    wchar_t time[32];
    // The date is YYYY/MM/DD and the time HH:MM:SS, both local and to the second.
    swprintf(date, 32, L"%04d/%02d/%02d", now.wYear, now.wMonth, now.wDay);
    swprintf(time, 32, L"%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
    output = m_pattern;
    ReplaceFirst(output, L"%d", date);
    ReplaceFirst(output, L"%t", time);
    ReplaceFirst(output, L"%e", LogLevelName(level));
    ReplaceFirst(output, L"%s", m_name);
    // The message goes in last, so a "%" sequence inside it is never replaced.
    ReplaceFirst(output, L"%m", message);
    return true;
}

}  // namespace bcl
