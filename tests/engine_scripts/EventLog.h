#pragma once
// Report lines a listener records, such as "progress XAT20080301.SQL 1/2 50",
// and a wait for the final one.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/core/ScopedHandle.h"

class CEventLog {
public:
    CEventLog() : m_done(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    void Add(const std::wstring& line, bool final = false) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        }
        if (final) ::SetEvent(m_done.Get());
    }
    // Waits for the final report; false after the limit.
    bool Wait(DWORD milliseconds = 60000) {
        return ::WaitForSingleObject(m_done.Get(), milliseconds) == WAIT_OBJECT_0;
    }
    std::vector<std::wstring> Lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::vector<std::wstring> LinesStartingWith(const std::wstring& prefix) {
        std::vector<std::wstring> result;
        for (const std::wstring& line : Lines())
            if (line.compare(0, prefix.size(), prefix) == 0) result.push_back(line);
        return result;
    }
    // Forgets the lines and the final report.
    void ClearLines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
        ::ResetEvent(m_done.Get());
    }
    static std::wstring Name(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

private:
    CScopedKernelHandle m_done;
    std::mutex m_mutex;
    std::vector<std::wstring> m_lines;
};
