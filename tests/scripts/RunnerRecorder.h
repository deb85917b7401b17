#pragma once
// Records what a script runner reports, as lines such as "progress XAT.SQL 1/2 50",
// and lets a test wait for the end of a run.
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/IScriptRunner.h"

class CRunnerRecorder : public IScriptRunnerListener {
public:
    CRunnerRecorder() : m_done(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~CRunnerRecorder() override { ::CloseHandle(m_done); }

    bool OnProgress(const std::wstring& path, long count, long number, long percent) override {
        Add(L"progress " + Name(path) + L" " + std::to_wstring(number) + L"/" + std::to_wstring(count) + L" " +
            std::to_wstring(percent));
        if (onProgress) onProgress(path, percent);
        return true;
    }
    void OnComplete() override { End(L"complete"); }
    void OnError(const std::wstring& path, const std::wstring& text) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            errors.push_back(text);
        }
        End(L"error " + Name(path));
    }
    void OnStop() override { End(L"stop"); }

    // Waits for the end of a run (complete, stop or error); false after the limit.
    bool Wait(DWORD milliseconds = 30000) { return ::WaitForSingleObject(m_done, milliseconds) == WAIT_OBJECT_0; }
    std::vector<std::wstring> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<std::wstring> Errors() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return errors;
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
        errors.clear();
        ::ResetEvent(m_done);
    }

    // Called on the runner's thread after each progress record.
    std::function<void(const std::wstring& path, long percent)> onProgress;

private:
    static std::wstring Name(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }
    void Add(const std::wstring& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(line);
    }
    void End(const std::wstring& line) {
        Add(line);
        ::SetEvent(m_done);
    }

    HANDLE m_done;
    std::mutex m_mutex;
    std::vector<std::wstring> m_events;
    std::vector<std::wstring> errors;
};
