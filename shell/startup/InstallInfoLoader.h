#pragma once
// The load routine and what it learns about the installation: install
// folder, customer name and numbers, patch address, Chinese build.
//
// Loads run on the loading dialog's worker at start and later on the
// user-interface thread or the settings window's refresh thread: the texts
// are kept in a CInstallIdentity and read as copies; a load asked for while another
// runs, or while an update run is busy, does nothing.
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
                       InstallationSourceFactory factory, const std::atomic<bool>* busy = nullptr);

    // Shows the built-in customers' warnings when asked to; null shows nothing.
    void SetNoticeSink(std::function<void(const std::wstring&)> sink) { m_notice = std::move(sink); }
    // The updater's log, which learns why Server was left as it was; it must
    // outlive the loader. Null (the default) writes no lines.
    void SetLog(bcl::CLog* log) { m_log = log; }

    // Cleans the old logs, reads ExecuteDir, queries the installation and,
    // when that fails and UseAuto is set, tries once in the other connection
    // mode, writing the previous mode back when that fails too.
    LoadResult Load(bool showWarnings);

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
    bool Query();
    void Clear();

    CIniFile& m_ini;
    const std::wstring m_programFolder;
    InstallationSourceFactory m_factory;
    const std::atomic<bool>* m_busy;
    std::function<void(const std::wstring&)> m_notice;
    bcl::CLog* m_log = nullptr;

    std::atomic<bool> m_loading{false};
    CInstallIdentity m_identity;
    std::atomic<bool> m_loadFailed{false};
    std::atomic<bool> m_chinese{false};
};
