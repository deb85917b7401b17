#pragma once
#include <string>

namespace bcl {

enum LogLevel { LOG_DEBUG = 100, LOG_INFO = 200, LOG_WARNING = 300, LOG_ERROR = 400, LOG_FATAL = 500 };

// "debug", "info", "warning", "error", "fatal"; "unknown" for any other value.
const wchar_t* LogLevelName(int level);

// A log destination. The level is kept but never filters: every entry is written.
// Appenders are destroyed through their own type by whoever made them.
class CLogAppender {
public:
    CLogAppender(int level, const std::wstring& pattern);
    virtual bool Write(int level, const std::wstring& message) = 0;

    // Replaces the first "%d", "%t", "%e", "%s", "%m" of the pattern, in that order.
    bool Format(int level, const std::wstring& message, std::wstring& output) const;
    void SetName(const std::wstring& name) { m_name = name; }
    const std::wstring& GetName() const { return m_name; }
    int GetLevel() const { return m_level; }

protected:
    ~CLogAppender() = default;

private:
    int m_level;
    std::wstring m_pattern;
    std::wstring m_name = L"unknown";
};

}  // namespace bcl
