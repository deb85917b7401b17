#pragma once
// The updater's start, in its fixed order. Each check that fails shows its
// refusal and ends the start; the steps themselves are the subclass's (the
// application, or a test's recorder).
#include <string>

class CStartupSequence {
public:
    enum InstanceState { kFirstInstance, kAnotherInstance, kNoMutex };

    virtual ~CStartupSequence() {}

    // Runs the start; true when the main window ran (and has ended).
    bool Run();

    // The refusals' texts.
    static const wchar_t* const kOsRefusal;
    static const wchar_t* const kAlreadyRunning;
    static const wchar_t* const kNoPatcher;
    static const wchar_t* const kSoapLinkText;
    static const wchar_t* const kMsxmlLinkText;
    static const wchar_t* const kMainWindowTitle;  // "Tarvex Updater"

    // OS codes 7 to 14 (Windows 2000 to 6.0) and 100 (newer) may run the updater.
    static bool IsSupportedOsCode(int osCode);

protected:
    virtual void InstallCrashFilters() = 0;
    virtual int GetOsCode() = 0;
    // Takes the named mutex "Velmora"; the subclass holds it until the start ends.
    virtual InstanceState AcquireInstance() = 0;
    // Restores the first instance's window with this title; false when there is none.
    virtual bool RestoreWindow(const std::wstring& title) = 0;
    // The daily log, and its line "*** Start Velmora ***".
    virtual void OpenDailyLog() = 0;
    // Common controls, COM on this thread.
    virtual void InitializeRuntime() = 0;
    virtual bool IsSoapClientPresent() = 0;
    virtual void RegisterOstrabridge() = 0;
    virtual bool IsMsxmlPresent() = 0;
    virtual bool IsPatcherPresent() = 0;
    // The program folder without its trailing backslash.
    virtual std::wstring GetProgramFolder() = 0;
    virtual bool IsProgramFolderAccepted(const std::wstring& folder) = 0;
    virtual void ApplyIniDefaults() = 0;
    virtual void RegisterAdo() = 0;
    // The load routine without warnings, behind the loading dialog.
    virtual void LoadBehindSplash() = 0;
    virtual std::wstring GetCustomerName() = 0;
    virtual std::wstring GetCustomerNumber() = 0;
    virtual void RunMainWindow() = 0;
    virtual void EndStart() = 0;  // releases what the start held (the mutex)

    virtual void ShowNotice(const std::wstring& text) = 0;
    virtual void ShowLinkDialog(const std::wstring& linkText, const std::wstring& address) = 0;
    virtual void ShowPlainMessage(const std::wstring& text, const std::wstring& caption) = 0;
    virtual std::wstring GetSoapDownloadPage() = 0;
    virtual std::wstring GetMsxmlDownloadPage() = 0;

private:
    bool RunChecks();
};
