#pragma once
#include <string>
#include <vector>

#include "base/core/LogAppender.h"

namespace bcl {

// A named log that writes every entry to its appenders in the order they were
// added. Appenders are not owned. No lock: callers on several threads may interleave.
class CLog {
public:
    explicit CLog(const std::wstring& name);

    bool AddAppender(CLogAppender* appender);
    // Stops at the first appender that fails; true when none did (also with none).
    bool Write(int level, const std::wstring& message);
    const std::wstring& GetName() const { return m_name; }

private:
    std::vector<CLogAppender*> m_appenders;
    std::wstring m_name;
};

}  // namespace bcl
