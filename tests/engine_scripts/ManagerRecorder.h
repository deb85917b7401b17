/*
 * Two listeners turn script-manager callbacks into CEventLog lines, with each path shortened to
 * its file name. Complete, stopped and error reports set the final event that Wait waits for.
 * Optional hooks let a test act from inside a progress callback, and the install recorder also
 * collects error texts.
 */
#pragma once
// Records what a script manager reports to its client, as lines such as
// "progress XAT20080301.SQL 1/2 50", and lets a test wait for the final report.
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "EventLog.h"
#include "engine/scripts/IUpdateScriptManager.h"

class CDownloadRecorder : public IScriptDownloadListener, public CEventLog {
public:
    void OnScriptDownloadProgress(const std::wstring& file, DWORD done, DWORD total, int number, int count,
                                  const std::wstring&, const std::wstring&) override {
        // Only number/count is recorded; done, total and both texts are ignored, giving lines such
        // as 'progress XAT20080301.SQL 1/2'.
        Add(L"progress " + Name(file) + L" " + std::to_wstring(number) + L"/" + std::to_wstring(count));
        if (onProgress) onProgress();
    }
    void OnScriptDownloadComplete() override { Add(L"complete", true); }
    void OnScriptDownloadError(const std::wstring& text) override { Add(L"error " + text, true); }
    void OnScriptDownloadStopped() override { Add(L"stopped", true); }
    std::function<void()> onProgress;
};

class CInstallRecorder : public IScriptInstallListener, public CEventLog {
public:
    // Count comes before number in the signature, but the line prints number/count. The method
    // always returns true.
    bool OnScriptInstallProgress(const std::wstring& path, long count, long number, long percent) override {
        Add(L"progress " + Name(path) + L" " + std::to_wstring(number) + L"/" + std::to_wstring(count) + L" " +
            std::to_wstring(percent));
        if (onProgress) onProgress(percent);
        return true;
    }
    void OnScriptInstallComplete() override { Add(L"complete", true); }
    void OnScriptInstallError(const std::wstring& script, const std::wstring& text) override {
        {
            std::lock_guard<std::mutex> lock(m_errorMutex);
            errors.push_back(text);
        }
        // With finalErrors false the line is added without setting the final event, so Wait goes
        // on until complete or stopped.
        Add(L"error " + Name(script), finalErrors);
    }
    void OnScriptInstallStopped() override { Add(L"stopped", true); }
    std::vector<std::wstring> Errors() {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        return errors;
    }
    std::function<void(long percent)> onProgress;
    // Whether an error report ends the run (the runner stops at the first failing batch).
    bool finalErrors = true;

private:
    // Guards errors apart from CEventLog's own lock; the text is stored before Add takes that
    // lock.
    std::mutex m_errorMutex;
    std::vector<std::wstring> errors;
};
