#pragma once
// The load routine and what it learns about the installation: install
// folder, customer name and numbers, patch address, Chinese build.
//
// Loads run on the loading dialog's worker at start and later on the
// user-interface thread or the settings window's refresh thread: the texts
// are kept in a CInstallIdentity and read as copies; a load asked for while another
// runs, or while an update run is busy, does nothing, and a load off the
// user-interface thread keeps runs from beginning until it ends.
#include <atomic>
#include <functional>
#include <string>

#include "base/core/IniFile.h"
#include "base/core/Log.h"
#include "shell/startup/InstallIdentity.h"
#include "shell/startup/InstallationSource.h"

class CInstallInfoLoader {
public:
    enum LoadResult { kLoaded, kFailed, kSkipped };

    // ini and busy stay the caller's and must outlive the loader; busy may be null.
    CInstallInfoLoader(CIniFile& ini, const std::wstring& programFolder, const std::wstring& builtInPatchAddress,
                       InstallationSourceFactory factory, std::atomic<bool>* busy = nullptr);

    // Shows the built-in customers' warnings when asked to; null shows nothing.
    void SetNoticeSink(std::function<void(const std::wstring&)> sink) { m_notice = std::move(sink); }
    // The updater's log, which learns why Server was left as it was; it must
    // outlive the loader. Null (the default) writes no lines.
    void SetLog(bcl::CLog* log) { m_log = log; }

    // Cleans the old logs, reads ExecuteDir, queries the installation and,
    // when that fails and UseAuto is set, tries once in the other connection
    // mode, writing the previous mode back when that fails too.
    LoadResult Load(bool showWarnings);
    // The same for a thread other than the user-interface thread: holds the
    // update run's busy flag while it loads, so that no run begins while the
    // connection mode may be switched; the warning shows after its release.
    LoadResult LoadExcludingRuns(bool showWarnings);

    std::wstring GetInstallFolder() const;
    std::wstring GetCustomerName() const;
    std::wstring GetProductNumber() const;
    std::wstring GetCustomerNumber() const;
    std::wstring GetRegNumber() const;
    std::wstring GetPatchAddress() const;
    bool IsLoadFailed() const { return m_loadFailed; }
    bool IsChinese() const { return m_chinese; }

    // The load routine's warning for a customer number; empty for other numbers.
    static std::wstring CustomerWarning(const std::wstring& customerNumber);
    // Start-up's warning: the development server needs its name and its number.
    static std::wstring StartupWarning(const std::wstring& customerName, const std::wstring& customerNumber);

private:
    // The load itself; the warning is shown, or kept in deferredWarning when given.
    LoadResult LoadHere(bool showWarnings, std::wstring* deferredWarning);
    void ShowWarning(const std::wstring& warning);
    bool Query();
    void Clear();

    CIniFile& m_ini;
    const std::wstring m_programFolder;
    InstallationSourceFactory m_factory;
    std::atomic<bool>* m_busy;
    std::function<void(const std::wstring&)> m_notice;
    bcl::CLog* m_log = nullptr;

    std::atomic<bool> m_loading{false};
    CInstallIdentity m_identity;
    std::atomic<bool> m_loadFailed{false};
    std::atomic<bool> m_chinese{false};
};
