/*
 * Supplies the startup sequence's steps for the updater: crash filters, the single-instance mutex,
 * the daily log, COM and common controls, component checks and registrations, the INI defaults,
 * the install-info load behind a splash, and the modal main window. The constructor wires the
 * loader to the INI file, program folder, built-in server, informer factory and busy flag before
 * any step runs; EndStart clears the restart hand-off and closes the mutex at the end.
 */
#include "shell/app/VelmoraApp.h"

#include <commctrl.h>
#include <objbase.h>


#include "base/net/SoapAccessor.h"
#include "base/core/PathFunctions.h"
#include "base/core/SafeDelete.h"
#include "shell/startup/BuildSettings.h"
#include "shell/startup/ComponentRegistration.h"
#include "shell/os/OSVersion.h"
#include "shell/startup/ProgramFolderCheck.h"
#include "shell/settings/VelmoraIni.h"
#include "shell/app/InformerSource.h"
#include "shell/app/VelmoraDlg.h"
#include "shell/crash/CrashReport.h"
#include "shell/crash/CrashRestart.h"
#include "window/notice/LinkDlg.h"
#include "window/notice/LoadingDlg.h"
#include "window/notice/MsgBoxDlg.h"
#include "window/res/resource.h"

namespace {
const wchar_t kMutexName[] = L"Velmora";

}  // namespace

CVelmoraApp::CVelmoraApp(HINSTANCE instance) : m_instance(instance), m_commandLine(::GetCommandLineW()) {
    // A failure to read the module folder, thrown as an int, leaves the program folder empty
    // instead of stopping construction.
    try {
        m_programFolder = GetModuleFolder();
    } catch (int) {
    }
    m_loader.reset(new CInstallInfoLoader(m_ini, m_programFolder, BuiltInUpdateServerAddress(),
                                          &CInformerSource::Create, &m_busy));
    // The loader's notices go to Notice with no owner window.
    m_loader->SetNoticeSink([this](const std::wstring& text) { Notice(text); });
    m_loader->SetLog(&m_log);
}

CVelmoraApp::~CVelmoraApp() {
    // Balances only a CoInitialize that succeeded in InitializeRuntime.
    if (m_comInitialized) ::CoUninitialize();
}

int CVelmoraApp::Run() {
    CStartupSequence::Run();
    return 0;
}

void CVelmoraApp::Notice(const std::wstring& text, HWND owner) {
    CMsgBoxDlg(text, owner).DoModal();
}

void CVelmoraApp::InstallCrashFilters() {
    InstallRestartFilter();
    InstallReportFilter();
}

int CVelmoraApp::GetOsCode() { return COSVersion().GetOSCode(); }

CStartupSequence::InstanceState CVelmoraApp::AcquireInstance() {
    m_mutex.reset(new CSingleInstanceMutex(kMutexName));
    if (!m_mutex->IsCreated()) return kNoMutex;
    // A crash restart lets the mutex go before the new process starts.
    if (m_mutex->IsFirstInstance()) SetRestartMutex(m_mutex->GetHandle());
    return m_mutex->IsFirstInstance() ? kFirstInstance : kAnotherInstance;
}

bool CVelmoraApp::RestoreWindow(const std::wstring& title) {
    // Finds the running instance's window by its exact title and brings it back to the front.
    const HWND window = ::FindWindowW(nullptr, title.c_str());
    if (!window) return false;
    ::ShowWindow(window, SW_RESTORE);
    ::SetForegroundWindow(window);
    return true;
}

void CVelmoraApp::OpenDailyLog() {
    // The appender is owned by the application and registered with the log by raw pointer.
    m_appender.reset(new bcl::CFileAppender(300, bcl::CFileAppender::DailyLogPath(m_programFolder), bcl::kLogPattern));
    m_log.AddAppender(m_appender.get());
    m_log.Write(bcl::LOG_INFO, L"*** Start Velmora ***");
}

void CVelmoraApp::InitializeRuntime() {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    m_comInitialized = SUCCEEDED(::CoInitialize(nullptr));
}

bool CVelmoraApp::IsSoapClientPresent() {
    ISoapAccessor* soap = CreateSoapAccessor();
    const bool present = soap != nullptr;
    SafeDelete(&soap);
    return present;
}

void CVelmoraApp::RegisterOstrabridge() { CComponentRegistration::RegisterOstrabridge(m_programFolder); }

bool CVelmoraApp::IsMsxmlPresent() {
    // The system folder's msxml4.dll is registered first, then the presence check looks for its
    // DOM document class.
    CComponentRegistration::RegisterServerDll(CComponentRegistration::SystemFolderFile(L"msxml4.dll"));
    return CComponentRegistration::IsComClassAvailable(L"Msxml2.DOMDocument.4.0", L"msxml4.dll");
}

bool CVelmoraApp::IsPatcherPresent() {
    // The patcher executable is looked up as a regular file directly in the program folder.
    const DWORD attributes = ::GetFileAttributesW((m_programFolder + L"\\Sandrel.exe").c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CVelmoraApp::IsProgramFolderAccepted(const std::wstring& folder) { return IsSingleByteFolder(folder); }

void CVelmoraApp::ApplyIniDefaults() {
    // Points the INI object at the program folder's file before the defaults are applied to it.
    m_ini.SetPathName(CVelmoraIni::PathIn(m_programFolder).c_str());
    CVelmoraIni::ApplyDefaults(m_ini, BuiltInUpdateServerAddress());
}

void CVelmoraApp::RegisterAdo() {
    // A failed ADO registration is only reported to the debugger; startup goes on.
    if (!CComponentRegistration::RegisterServerDll(CComponentRegistration::AdoLibraryPath(), false)) {
        ::OutputDebugStringW(L"msado15.dll 등록 실패!!");
    }
}

void CVelmoraApp::LoadBehindSplash() {
    bool loaded = false;
    // The load brackets itself with its own CoInitialize and CoUninitialize so whichever thread
    // runs it has COM; loaded records that it ran at all.
    auto load = [this, &loaded](bool showWarnings) {
        const bool com = SUCCEEDED(::CoInitialize(nullptr));
        m_loader->Load(showWarnings);
        if (com) ::CoUninitialize();
        loaded = true;
    };
    {
        CLoadingDlg splash(false, nullptr, load);
        splash.DoModal();
    }
    // Without a display there is no splash: the load runs here.
    if (!loaded) load(false);
}

void CVelmoraApp::RunMainWindow() {
    CVelmoraDlg window(*this);
    // DoModal returns only when the main window ends, so this is the program's main loop.
    window.DoModal();
    m_log.Write(bcl::LOG_DEBUG, L"main window ended");
}

void CVelmoraApp::EndStart() {
    // The crash restart's mutex handle is cleared before the mutex itself is closed.
    SetRestartMutex(nullptr);
    if (m_mutex) m_mutex->Close();
    // The closing line is written only when the daily log was opened.
    if (m_appender) m_log.Write(bcl::LOG_INFO, L"***Close Velmora***");
}

void CVelmoraApp::ShowLinkDialog(const std::wstring& linkText, const std::wstring& address) {
    CLinkDlg(linkText, address, nullptr).DoModal();
}

void CVelmoraApp::ShowPlainMessage(const std::wstring& text, const std::wstring& caption) {
    ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

std::wstring CVelmoraApp::GetSoapDownloadPage() { return SoapToolkitDownloadPage(); }
std::wstring CVelmoraApp::GetMsxmlDownloadPage() { return MsxmlDownloadPage(); }
