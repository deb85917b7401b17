#pragma once
// Records what a script runner reports, as lines such as "progress XAT.SQL 1/2 50",
// and lets a test wait for the end of a run.
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "EventLog.h"
#include "engine/scripts/IScriptRunner.h"

class CRunnerRecorder : public IScriptRunnerListener, public CEventLog {
public:
    bool OnProgress(const std::wstring& path, long count, long number, long percent) override {
        Add(L"progress " + Name(path) + L" " + std::to_wstring(number) + L"/" + std::to_wstring(count) + L" " +
            std::to_wstring(percent));
        if (onProgress) onProgress(path, percent);
        return true;
    }
    void OnComplete() override { Add(L"complete", true); }
    void OnError(const std::wstring& path, const std::wstring& text) override {
        {
            std::lock_guard<std::mutex> lock(m_errorMutex);
            m_errors.push_back(text);
        }
        Add(L"error " + Name(path), true);
    }
    void OnStop() override { Add(L"stop", true); }

    std::vector<std::wstring> Errors() {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        return m_errors;
    }
    void Reset() {
        ClearLines();
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_errors.clear();
    }

    // Called on the runner's thread after each progress record.
    std::function<void(const std::wstring& path, long percent)> onProgress;

private:
    std::mutex m_errorMutex;
    std::vector<std::wstring> m_errors;
};
