/*
 * Passes each entry to its appenders in turn, and names every added appender after the log so its
 * "%s" shows the log's name.
 */
#include "base/core/Log.h"

namespace bcl {

CLog::CLog(const std::wstring& name) : m_name(name) {}

bool CLog::AddAppender(CLogAppender* appender) {
    appender->SetName(m_name);
    m_appenders.push_back(appender);
    return true;
}

bool CLog::Write(int level, const std::wstring& message) {
    for (CLogAppender* appender : m_appenders) {
        if (!appender->Write(level, message)) return false;
    }
    return true;
}

}  // namespace bcl
