#include "engine/files/UpdateInstaller.h"

#include <ole2.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/core/PathFunctions.h"
#include "base/core/ScopedHandle.h"
#include "base/core/ScopedLock.h"
#include "engine/files/UpdateInstallListener.h"
#include "engine/files/UpdateManager.h"
#include "engine/transfer/ZipReader.h"

using bcl::CScopedLock;

namespace {

// Where a listed file is installed: its folder and name.
std::wstring InstalledPath(const UPDATE_FILE_RECORD& file) {
    std::wstring path = file.folder;
    AppendBackslash(path);
    return path + file.name;
}

}  // namespace

bool CUpdateInstaller::Start(IUpdateInstallListener* listener) {
    {
        CScopedLock lock(m_lock);
        m_listener = listener;
    }
    if (listener) {
        Close();
        bcl::CThread::Start();
        return true;
    }
    return InstallFiles();
}

void CUpdateInstaller::DetachListener() {
    CScopedLock lock(m_lock);
    m_listener = nullptr;
}

IUpdateInstallListener* CUpdateInstaller::Listener() {
    CScopedLock lock(m_lock);
    return m_listener;
}

DWORD CUpdateInstaller::Run() {
    try {
        InstallFiles();
    } catch (...) {
        m_manager.m_installActive = false;
    }
    return 0;
}

bool CUpdateInstaller::InstallFiles() {
    // Ends the installation: a new one may start while the listener hears the end.
    auto finish = [this]() -> IUpdateInstallListener* {
        m_manager.m_installActive = false;
        return Listener();
    };
    if (m_manager.IsInstallCancelled()) {
        if (IUpdateInstallListener* listener = finish()) listener->OnFileInstallStopped();
        return true;
    }
    const std::vector<UPDATE_FILE_RECORD> files = m_manager.GetUpdateFiles();
    const int total = static_cast<int>(files.size());
    wchar_t line[128];
    swprintf(line, 128, L"************Install Files(Total : %d)************", total);
    m_manager.WriteLog(200, line);

    std::wstring firstFailure;
    for (int i = 0; i < total; ++i) {
        const std::wstring target = InstalledPath(files[i]);
        const std::wstring archive = target + L".zip";
        bool ok = false;
        try {
            ok = ExtractZip(archive);
        } catch (...) {
            ok = false;
        }
        if (ok) {
            m_manager.WriteLog(200, target);
        } else {
            m_manager.WriteLog(400, L"failed to Install File(" + target + L")");
            if (firstFailure.empty()) firstFailure = target;
        }
        if (IUpdateInstallListener* listener = Listener()) listener->OnFileInstallProgress(archive, i + 1, total);
        if (m_manager.IsInstallCancelled()) {
            // A cancel is the client's wish, not a failure of the installation.
            if (IUpdateInstallListener* listener = finish()) listener->OnFileInstallStopped();
            return true;
        }
    }
    m_manager.WriteLog(200, std::wstring(43, L'*'));
    if (m_manager.ShouldRegisterComponents()) {
        // Every listed file, also one whose archive failed (its earlier copy).
        for (const UPDATE_FILE_RECORD& file : files) {
            try {
                RegisterComponent(InstalledPath(file));
            } catch (...) {
            }
        }
    }
    if (!firstFailure.empty()) {
        // An archive that did not unpack is an error of the installation, not a success.
        const std::wstring text = L"failed to Install File(" + firstFailure + L")";
        m_manager.SetLastError(UPDATE_ERROR_EXTRACT_FILE, text);
        if (IUpdateInstallListener* listener = finish()) listener->OnFileInstallError(text);
        return false;
    }
    if (IUpdateInstallListener* listener = finish()) listener->OnFileInstallComplete();
    return true;
}

bool CUpdateInstaller::ExtractZip(const std::wstring& archivePath) {
    CZipReader reader;
    reader.Open(archivePath);
    bool ok = reader.GetCount() > 0 && reader.ExtractFile(0, ExtractFolder(archivePath), 65535);
    reader.Close();
    if (ok) ::DeleteFileW(archivePath.c_str());
    return ok;
}

bool CUpdateInstaller::RegisterComponent(const std::wstring& filePath) {
    std::wstring extension = GetFileExtension(filePath);
    std::transform(extension.begin(), extension.end(), extension.begin(), ::towlower);
    if (extension != L".dll" && extension != L".ocx") return false;
    return CallExport(filePath, "DllRegisterServer");
}

bool CUpdateInstaller::CallExport(const std::wstring& filePath, const char* exportName) {
    const HRESULT ole = ::OleInitialize(nullptr);
    bool result = false;
    {
        CScopedLibrary library(::LoadLibraryExW(filePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        if (library) {
            typedef HRESULT(STDAPICALLTYPE * ExportFn)();
            ExportFn function =
                reinterpret_cast<ExportFn>(reinterpret_cast<void*>(::GetProcAddress(library.Get(), exportName)));
            if (function) result = SUCCEEDED(function());
        }
    }
    if (SUCCEEDED(ole)) ::OleUninitialize();
    return result;
}
