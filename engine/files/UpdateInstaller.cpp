/*
 * Runs an installation over a copy of the manager's update file list. Each file's archive
 * "<folder>\<name>.zip" is unpacked beside it and deleted, with a progress report per file; then,
 * when the manager asks for it, every listed file is registered as a COM component. The listener
 * pointer is shared with the manager's destructor and read under m_lock at each use, so
 * DetachListener silences later reports. The manager's install flag is cleared before the final
 * report. The registration helpers are static and also serve the manager directly.
 */
#include "engine/files/UpdateInstaller.h"

#include <ole2.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/core/ComPtr.h"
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
    // Example: folder "C:\App" and name "a.dll" give "C:\App\a.dll", with AppendBackslash putting
    // the separator between them.
    std::wstring path = file.folder;
    AppendBackslash(path);
    return path + file.name;
}

}  // namespace

bool CUpdateInstaller::Start(IUpdateInstallListener* listener) {
    {
        CScopedLock lock(m_lock);
        // Set before either path is taken, so the thread and the synchronous run read the same
        // listener.
        m_listener = listener;
    }
    if (listener) {
        Close();
        // Returns before any file is installed; the outcome reaches the client only through the
        // listener.
        bcl::CThread::Start();
        return true;
    }
    // Without a listener, Listener() gives null inside InstallFiles, so no reports are made and
    // the return value is the only result.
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
    // The listener is called on this thread and may use COM.
    CComInit com;
    try {
        InstallFiles();
    } catch (...) {
        // InstallFiles clears the flag on each of its normal exits; an escaping exception would
        // leave it set and make every later StartInstall return -1, hence the reset here.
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
    // A cancel before the first file still ends with OnFileInstallStopped, so the installation
    // gets its one final report.
    if (m_manager.IsInstallCancelled()) {
        if (IUpdateInstallListener* listener = finish()) listener->OnFileInstallStopped();
        return true;
    }
    // A copy, so the loop does not read the manager's list while it runs.
    const std::vector<UPDATE_FILE_RECORD> files = m_manager.GetUpdateFiles();
    const int total = static_cast<int>(files.size());
    wchar_t line[128];
    swprintf(line, 128, L"************Install Files(Total : %d)************", total);
    m_manager.WriteLog(200, line);

    std::wstring firstFailure;
    // A failed archive does not stop the loop; only the first failure's path is kept for the error
    // text.
    for (int i = 0; i < total; ++i) {
        const std::wstring target = InstalledPath(files[i]);
        const std::wstring archive = target + L".zip";
        bool ok = false;
        try {
            // ExtractZip may throw CZipException, which counts as a failed file just like a false
            // result.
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
        // The number is 1-based: with 3 files the reports carry 1/3, 2/3 and 3/3.
        if (IUpdateInstallListener* listener = Listener()) listener->OnFileInstallProgress(archive, i + 1, total);
        // Checked after each file, so a cancel lets the current archive finish and skips the
        // remaining files and the registration.
        if (m_manager.IsInstallCancelled()) {
            // A cancel is the client's wish, not a failure of the installation.
            if (IUpdateInstallListener* listener = finish()) listener->OnFileInstallStopped();
            return true;
        }
    }
    m_manager.WriteLog(200, std::wstring(43, L'*'));
    // Registration failures and exceptions are swallowed; they never turn the installation into an
    // error.
    if (m_manager.ShouldRegisterComponents()) {
        // Every listed file, also one whose archive failed (its earlier copy).
        for (const UPDATE_FILE_RECORD& file : files) {
            try {
                m_manager.RegisterComponent(InstalledPath(file));
            } catch (...) {
            }
        }
    }
    if (!firstFailure.empty()) {
        // An archive that did not unpack is an error of the installation, not a success.
        const std::wstring text = L"failed to Install File(" + firstFailure + L")";
        // The last error is set before the report, so a listener that calls GetLastErrorText sees
        // this text.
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
    // Only the first entry is extracted; an archive with no entries counts as a failure.
    bool ok = reader.GetCount() > 0 && reader.ExtractFile(0, ExtractFolder(archivePath), 65535);
    reader.Close();
    // The archive is deleted only after a successful extraction, so a failed one stays on disk.
    if (ok) ::DeleteFileW(archivePath.c_str());
    return ok;
}

bool CUpdateInstaller::RegisterComponent(const std::wstring& filePath, std::wstring* failure) {
    std::wstring extension = GetFileExtension(filePath);
    // Lower-cased so that ".DLL" and ".Ocx" match too.
    std::transform(extension.begin(), extension.end(), extension.begin(), ::towlower);
    if (extension != L".dll" && extension != L".ocx") return false;
#ifdef _WIN64
    // The bitness this process cannot load: a 64-bit build hands 32-bit images to another
    // regsvr32, and a 32-bit build hands over 64-bit ones.
    const WORD otherMachine = IMAGE_FILE_MACHINE_I386;
#else
    const WORD otherMachine = IMAGE_FILE_MACHINE_AMD64;
#endif
    // An unreadable or non-PE file gives 0, which matches neither machine, so it goes to
    // CallExport.
    if (ReadMachineType(filePath) == otherMachine) {
        std::wstring reason;
        if (RegisterOtherBitness(filePath, otherMachine, reason)) return true;
        if (failure) *failure = L"failed to Register Component(" + filePath + L") : " + reason;
        return false;
    }
    // Same bitness: the library is loaded in this process and its DllRegisterServer is called.
    return CallExport(filePath, "DllRegisterServer");
}

WORD CUpdateInstaller::ReadMachineType(const std::wstring& filePath) {
    CScopedFileHandle file(::CreateFileW(filePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    auto readAt = [&file](LONG offset, void* buffer, DWORD size) {
        DWORD read = 0;
        return ::SetFilePointer(file.Get(), offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
               ::ReadFile(file.Get(), buffer, size, &read, nullptr) && read == size;
    };
    IMAGE_DOS_HEADER dos = {};
    // e_lfanew in the DOS header gives the offset of the PE signature; a non-positive offset is
    // refused before seeking.
    if (!readAt(0, &dos, sizeof(dos)) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0) return 0;
    // Read in one piece because the signature is directly followed by the file header in the
    // image.
    struct {
        DWORD signature;
        IMAGE_FILE_HEADER header;
    } pe = {};
    if (!readAt(dos.e_lfanew, &pe, sizeof(pe)) || pe.signature != IMAGE_NT_SIGNATURE) return 0;
    return pe.header.Machine;
}

bool CUpdateInstaller::RegisterOtherBitness(const std::wstring& filePath, WORD machine, std::wstring& failure) {
    // The system folder of the other bitness: the WOW64 folder holds the
    // 32-bit programs; a 32-bit process reaches the 64-bit ones through "Sysnative".
    wchar_t folder[MAX_PATH] = {};
    UINT length = 0;
    if (machine == IMAGE_FILE_MACHINE_I386) {
        length = ::GetSystemWow64DirectoryW(folder, MAX_PATH);
    } else {
        length = ::GetWindowsDirectoryW(folder, MAX_PATH);
        // The suffix is added only when it fits in the buffer. The length is then measured again,
        // so a failed GetWindowsDirectoryW leaves an empty buffer and gives 0.
        if (length && length < MAX_PATH - 10) wcscat(folder, L"\\Sysnative");
        length = static_cast<UINT>(wcslen(folder));
    }
    // GetSystemWow64DirectoryW returns the needed size when the buffer is too small, which is at
    // least MAX_PATH, so that case is refused here too.
    if (length == 0 || length >= MAX_PATH) {
        wchar_t text[96];
        swprintf(text, 96, L"no system folder for its bitness (error %lu)", ::GetLastError());
        failure = text;
        return false;
    }
    const std::wstring program = std::wstring(folder) + L"\\regsvr32.exe";
    // Program and file are both quoted, so paths with spaces stay single arguments; CreateProcessW
    // may write to the command line, hence the writable buffer.
    std::wstring commandLine = L"\"" + program + L"\" /s \"" + filePath + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &process)) {
        wchar_t text[64];
        swprintf(text, 64, L" could not be started (error %lu)", ::GetLastError());
        failure = program + text;
        return false;
    }
    CScopedKernelHandle processHandle(process.hProcess), threadHandle(process.hThread);
    DWORD exitCode = 0;
    // Waits at most two minutes; a regsvr32 still running then is terminated and counted as a
    // failure.
    if (::WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 1);
        failure = program + L" did not end";
        return false;
    }
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    if (exitCode != 0) {
        wchar_t text[64];
        swprintf(text, 64, L" ended with %lu", exitCode);
        failure = program + text;
        return false;
    }
    return true;
}

bool CUpdateInstaller::CallExport(const std::wstring& filePath, const char* exportName) {
    // OLE is uninitialised only when this call succeeded (S_OK or S_FALSE), which keeps the
    // thread's count balanced; a thread already in another apartment mode gets a failure and is
    // left alone.
    const HRESULT ole = ::OleInitialize(nullptr);
    bool result = false;
    {
        // The library's scope closes before OleUninitialize, so the DLL is unloaded while OLE is
        // still initialised.
        CScopedLibrary library(::LoadLibraryExW(filePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        if (library) {
            typedef HRESULT(STDAPICALLTYPE * ExportFn)();
            ExportFn function =
                reinterpret_cast<ExportFn>(reinterpret_cast<void*>(::GetProcAddress(library.Get(), exportName)));
            // A missing export or a failing HRESULT both give false.
            if (function) result = SUCCEEDED(function());
        }
    }
    if (SUCCEEDED(ole)) ::OleUninitialize();
    return result;
}
