/*
 * Tests the self-patcher's progress dialog and the self-patcher flavour of the update engine
 * against the test server. Each dialog test publishes a one-file catalog, creates a manager with
 * self-patcher options, runs CheckUpdate, and then runs the modal dialog on this thread; the
 * dialog run downloads and installs, and ends with IDOK or IDCANCEL. A thread-local CBT hook
 * (CBarWatch) sees the dialog and its progress bar as they are created. CDialogWatch uses that
 * moment to queue closing input, and CShownCheck uses it to start a timer that checks readability
 * once the window is visible. Server faults are set inside a test and reset to "{}" before it
 * ends, so later tests see a plain server.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EngineTestSupport.h"
#include "ReadabilityCheck.h"
#include "TestSupport.h"
#include "base/core/SafeDelete.h"
#include "engine/files/IUpdateManager.h"
#include "engine/files/UpdateManagerFactory.h"
#include "patcher/PatchProgressDlg.h"

using testsupport::CTempDir;

// The position is on a 0 to 1000 scale, done x 1000 / total, truncated, with 0 when total is 0 and
// never above 1000. For example 5/10 gives 500 and 1023/1024 gives 999, not 1000. In the last case
// done x 1000 is 4,300,000,000, which is past 32 bits, so 999 shows the product is taken in a
// wider type.
TEST(PatchProgressDlgTest, PositionIsComputedWithoutOverflowAndClamped) {
    struct Case {
        DWORD done, total;
        int position;
    } cases[] = {
        {0, 0, 0},          {5, 0, 0},       {0, 10, 0},     {5, 10, 500},
        {1023, 1024, 999},  {10, 10, 1000},  {11, 10, 1000},  // more than announced: clamped
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1000},    {0x80000000u, 0xFFFFFFFFu, 500},
        {4300000u, 4300001u, 999},            // done x 1000 passes 32 bits
    };
    // The streamed done/total names the failing case.
    for (const Case& c : cases) {
        EXPECT_EQ(c.position, CPatchProgressDlg::ProgressPosition(c.done, c.total)) << c.done << "/" << c.total;
    }
}

namespace {

// The local time that matches the <date> in the published catalog; the archive's server write time
// is set to it, and installed files are expected to carry it.
const FILETIME kCatalogTime = enginetest::LocalTime(2024, 5, 1, 10, 0);

// Publishes a catalog that lists one file, data.bin. With withArchive, it also publishes 300000
// noise bytes for that file and sets their write time to kCatalogTime. Without it, the catalog
// names a file the server cannot serve, which is how the failure tests make the download fail.
void PublishOneFile(const std::wstring& folder, bool withArchive) {
    enginetest::Publish(folder + L"/Sandrel/Sandrel.xml",
                        "<catalog><fileinfo name=\"data.bin\"><folderType>0</folderType><version>1</version>"
                        "<path></path><date>2024-05-01 10:00</date><size>0</size></fileinfo></catalog>");
    if (!withArchive) return;
    enginetest::Publish(folder + L"/Sandrel/UserFolder/data.bin", enginetest::NoiseBytes(300000));
    enginetest::SetLastWriteTime(enginetest::ServerRoot() + L"\\" + folder + L"\\Sandrel\\UserFolder\\data.bin",
                                 kCatalogTime);
}

// Runs the dialog on this thread over a real manager, as the self-patcher does.
INT_PTR RunDialog(const std::wstring& folder, const std::wstring& installFolder, int* lastPosition) {
    CUpdateManagerFactory factory;
    IUpdateManager* manager = factory.CreateInstance(testsupport::ServerBaseUrl() + L"/" + folder + L"/Sandrel",
                                                     installFolder, UPDATE_MANAGER_OPTIONS::SelfPatcher());
    // With no manager, the test records a failure and returns -1, which matches no result the
    // tests expect.
    EXPECT_NE(nullptr, manager);
    if (!manager) return -1;
    // 1 means an update is pending; the dialog only runs the download and install that follow this
    // check.
    EXPECT_EQ(1, manager->CheckUpdate());
    // The progress class must be registered before DoModal, or the dialog's bar control cannot be
    // created.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    CPatchProgressDlg dialog(manager);
    INT_PTR result = dialog.DoModal(::GetModuleHandleW(nullptr));
    *lastPosition = dialog.GetLastPosition();
    // The manager is destroyed only after the dialog that used it is done.
    factory.DestroyInstance(&manager);
    return result;
}

}  // namespace

TEST(PatchProgressDlgTest, DownloadsAndInstallsThenEndsWithOk) {
    CTempDir install(L"dialog");
    PublishOneFile(L"dialog_ok", true);
    int position = -1;
    EXPECT_EQ(IDOK, RunDialog(L"dialog_ok", install.Path(), &position));
    // 1000 is the top of ProgressPosition's scale.
    EXPECT_EQ(1000, position);  // the bar reached its end
    EXPECT_TRUE(enginetest::NoiseBytes(300000) == testsupport::ReadFileBytes(install.File(L"data.bin")));
    // The installed file takes its write time from the catalog, not from the time of download.
    EXPECT_TRUE(enginetest::SameTime(kCatalogTime, enginetest::GetLastWriteTime(install.File(L"data.bin"))));
}

namespace {

// Calls its handler when this thread creates the progress window's bar, with
// the bar's creation data (its parent is the dialog) and the dialog's own.
class CBarWatch {
public:
    using Handler = std::function<void(const CREATESTRUCTW& bar, const CREATESTRUCTW& dialog)>;
    // Sets itself as the one current watch and hooks only this thread, so only windows created by
    // this thread's dialog code are seen. A later watch replaces the earlier one in s_current.
    explicit CBarWatch(Handler handler) : m_handler(std::move(handler)) {
        s_current = this;
        m_hook = ::SetWindowsHookExW(WH_CBT, &CBarWatch::Proc, nullptr, ::GetCurrentThreadId());
    }
    // Unhooks before clearing s_current, so Proc cannot run with a watch that is going away.
    ~CBarWatch() {
        if (m_hook) ::UnhookWindowsHookEx(m_hook);
        s_current = nullptr;
    }
    // Copies are deleted because the hook and the static pointer both refer to this one object.
    CBarWatch(const CBarWatch&) = delete;
    CBarWatch& operator=(const CBarWatch&) = delete;

    // False when SetWindowsHookExW failed; then the handler is never called.
    bool Hooked() const { return m_hook != nullptr; }

private:
    // At HCBT_CREATEWND the window handle exists and lParam carries its creation data. A dialog is
    // created before its controls, so the "#32770" dialog's data is stored first and then handed
    // over with the bar's.
    static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_CREATEWND && s_current) {
            const CREATESTRUCTW* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs;
            wchar_t className[64] = {};
            ::GetClassNameW(reinterpret_cast<HWND>(wParam), className, 64);
            if (::lstrcmpW(className, L"#32770") == 0) {
                s_current->m_dialog = *create;
            } else if (::lstrcmpiW(className, PROGRESS_CLASSW) == 0) {
                s_current->m_handler(*create, s_current->m_dialog);
            }
        }
        // Every code is passed on, and the hook never blocks a window's creation.
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static CBarWatch* s_current;
    Handler m_handler;
    CREATESTRUCTW m_dialog = {};
    HHOOK m_hook = nullptr;
};

CBarWatch* CBarWatch::s_current = nullptr;

// Notes the dialog's and the bar's styles, and queues Enter, Esc, the close
// box, IDOK and IDCANCEL for the dialog as soon as its bar exists, ahead of
// anything the download posts.
class CDialogWatch {
public:
    bool Hooked() const { return m_watch.Hooked(); }
    // Filled in at the moment the bar is created; they stay 0 if no bar is seen.
    DWORD dialogStyle = 0, dialogExStyle = 0, barStyle = 0, barExStyle = 0;
    // For a child window, hMenu holds its control id; -1 means no bar was seen.
    INT_PTR barId = -1;
    // Counts the posts that succeeded; the test expects all six.
    int posted = 0;

private:
    // Posting at the bar's creation puts these messages in the queue ahead of anything the
    // download posts later. The modal loop therefore handles Enter, Esc, IDOK, IDCANCEL and both
    // close requests first, and the test expects the run still to end with IDOK after the install.
    void OnBar(const CREATESTRUCTW& bar, const CREATESTRUCTW& dialogCreate) {
        dialogStyle = dialogCreate.style;
        dialogExStyle = dialogCreate.dwExStyle;
        barStyle = bar.style;
        barExStyle = bar.dwExStyle;
        barId = reinterpret_cast<INT_PTR>(bar.hMenu);
        // The bar's parent is the dialog window, the target of every queued message.
        HWND dialog = bar.hwndParent;
        const MSG keys[] = {
            {dialog, WM_KEYDOWN, VK_RETURN, 0}, {dialog, WM_KEYDOWN, VK_ESCAPE, 0},
            {dialog, WM_COMMAND, IDOK, 0},      {dialog, WM_COMMAND, IDCANCEL, 0},
            {dialog, WM_CLOSE, 0, 0},           {dialog, WM_SYSCOMMAND, SC_CLOSE, 0},
        };
        for (const MSG& m : keys) posted += ::PostMessageW(m.hwnd, m.message, m.wParam, m.lParam) ? 1 : 0;
    }

    // Declared after the fields OnBar writes, so those are initialized before the hook starts.
    CBarWatch m_watch{[this](const CREATESTRUCTW& bar, const CREATESTRUCTW& dialog) { OnBar(bar, dialog); }};
};

}  // namespace

TEST(PatchProgressDlgTest, EnterEscAndTheCloseBoxDoNotEndIt) {
    CTempDir install(L"dialog");
    PublishOneFile(L"dialog_keys", true);
    CDialogWatch watch;
    // Without the hook nothing is posted, and the test would prove nothing.
    ASSERT_TRUE(watch.Hooked());
    int position = -1;
    EXPECT_EQ(IDOK, RunDialog(L"dialog_keys", install.Path(), &position));
    EXPECT_EQ(6, watch.posted);
    EXPECT_TRUE(enginetest::NoiseBytes(300000) == testsupport::ReadFileBytes(install.File(L"data.bin")));

    // Dialog 101: a pop-up with a system menu and no caption, topmost, with a
    // static edge; its one control is the smooth bordered bar 1001.
    EXPECT_EQ(static_cast<DWORD>(WS_POPUP | WS_SYSMENU | DS_3DLOOK),
              watch.dialogStyle & (WS_POPUP | WS_SYSMENU | DS_3DLOOK));
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME; the check only fails when both are set.
    EXPECT_NE(static_cast<DWORD>(WS_CAPTION), watch.dialogStyle & WS_CAPTION);
    EXPECT_EQ(static_cast<DWORD>(WS_EX_TOPMOST | WS_EX_STATICEDGE),
              watch.dialogExStyle & (WS_EX_TOPMOST | WS_EX_STATICEDGE));
    // The bar's control id, 1001.
    EXPECT_EQ(1001, watch.barId);
    EXPECT_TRUE(watch.barStyle & PBS_SMOOTH);
    // The dialog manager turns a control's border into a sunken edge in a 3-D dialog.
    EXPECT_TRUE((watch.barStyle & WS_BORDER) || (watch.barExStyle & WS_EX_CLIENTEDGE));
}

namespace {

// Checks the progress window once it shows: the bar watch notes the dialog
// when its bar is made, a timer of this thread looks at it from the modal loop.
class CShownCheck {
public:
    // Only one check can be current, because the timer callback finds its object through
    // s_current.
    CShownCheck() { s_current = this; }
    ~CShownCheck() {
        // Stops the timer if the window was never seen shown.
        if (m_timer) ::KillTimer(nullptr, m_timer);
        s_current = nullptr;
    }
    CShownCheck(const CShownCheck&) = delete;
    CShownCheck& operator=(const CShownCheck&) = delete;

    bool checked = false;
    std::vector<std::string> faults;

private:
    // Runs every 100 ms from this thread's message loop, which is the dialog's modal loop. It
    // returns until the dialog is visible, then stops the timer and runs CheckReadable once;
    // `checked` keeps it from running again.
    static void CALLBACK Look(HWND, UINT, UINT_PTR, DWORD) {
        CShownCheck* self = s_current;
        if (!self || self->checked || !::IsWindowVisible(self->m_dialog)) return;
        ::KillTimer(nullptr, self->m_timer);
        self->m_timer = 0;
        self->checked = true;
        self->faults = CheckReadable(self->m_dialog);
    }

    static CShownCheck* s_current;
    UINT_PTR m_timer = 0;
    HWND m_dialog = nullptr;
    // Only the first bar counts. Its parent is kept, and a thread timer with no window is started;
    // the id that SetTimer returns is the one KillTimer needs.
    CBarWatch m_watch{[this](const CREATESTRUCTW& bar, const CREATESTRUCTW&) {
        if (m_dialog) return;
        m_dialog = bar.hwndParent;
        m_timer = ::SetTimer(nullptr, 0, 100, &CShownCheck::Look);
    }};
};

CShownCheck* CShownCheck::s_current = nullptr;

}  // namespace

// The window reads while the download runs (the server holds the archive back).
TEST(PatchProgressDlgTest, ItsWindowReads) {
    CTempDir install(L"dialog");
    PublishOneFile(L"dialog_look", true);
    // The server pauses the archive after 1000 bytes for 4 seconds, so the window stays shown long
    // enough for the 100 ms timer to see it.
    enginetest::SetFaults("{\"/dialog_look/Sandrel/UserFolder/data.bin.zip\": {\"stall\": {\"after\": 1000, \"seconds\": 4}}}");
    int position = -1;
    {
        // Scoped so that the hook and timer are gone before the faults are reset and the file is
        // checked.
        CShownCheck check;
        EXPECT_EQ(IDOK, RunDialog(L"dialog_look", install.Path(), &position));
        EXPECT_TRUE(check.checked) << "the window was not seen shown";
        EXPECT_TRUE(check.faults.empty()) << "the self-patcher's window does not read:" << JoinFaults(check.faults);
    }
    enginetest::SetFaults("{}");
    EXPECT_TRUE(enginetest::NoiseBytes(300000) == testsupport::ReadFileBytes(install.File(L"data.bin")));
}

TEST(PatchProgressDlgTest, AFailedDownloadEndsWithCancel) {
    CTempDir install(L"dialog");
    PublishOneFile(L"dialog_404", false);
    int position = -1;
    // The archive is missing, so the download fails and the dialog ends with IDCANCEL.
    EXPECT_EQ(IDCANCEL, RunDialog(L"dialog_404", install.Path(), &position));
    // Nothing is installed after the failure.
    EXPECT_FALSE(testsupport::FileExists(install.File(L"data.bin")));
}

// A dialog that cannot be made (no display, here: no dialog resource in the
// module) must not leave the files old: they are downloaded and installed
// without it.
TEST(PatchProgressDlgTest, WithoutItsWindowTheFilesAreInstalledAllTheSame) {
    CTempDir install(L"dialog");
    PublishOneFile(L"dialog_none", true);
    CUpdateManagerFactory factory;
    IUpdateManager* manager = factory.CreateInstance(testsupport::ServerBaseUrl() + L"/dialog_none/Sandrel",
                                                     install.Path(), UPDATE_MANAGER_OPTIONS::SelfPatcher());
    ASSERT_NE(nullptr, manager);
    ASSERT_EQ(1, manager->CheckUpdate());
    // kernel32's module holds no resource for this dialog, so DoModal cannot create its window.
    const HINSTANCE withoutDialog = ::GetModuleHandleW(L"kernel32.dll");
    {
        CPatchProgressDlg dialog(manager);
        // -1 is DoModal's result when the window cannot be made.
        ASSERT_EQ(-1, dialog.DoModal(withoutDialog));
    }
    // Run falls back to downloading and installing without a window and reports IDOK, as a dialog
    // run does.
    EXPECT_EQ(IDOK, CPatchProgressDlg::Run(manager, withoutDialog));
    EXPECT_TRUE(enginetest::NoiseBytes(300000) == testsupport::ReadFileBytes(install.File(L"data.bin")));
    EXPECT_TRUE(enginetest::SameTime(kCatalogTime, enginetest::GetLastWriteTime(install.File(L"data.bin"))));
    // The downloaded archive is not left beside the installed file.
    EXPECT_FALSE(testsupport::FileExists(install.File(L"data.bin.zip")));
    factory.DestroyInstance(&manager);

    // A failed download ends it with IDCANCEL and leaves nothing.
    PublishOneFile(L"dialog_none_404", false);
    manager = factory.CreateInstance(testsupport::ServerBaseUrl() + L"/dialog_none_404/Sandrel", install.Path(),
                                     UPDATE_MANAGER_OPTIONS::SelfPatcher());
    ASSERT_NE(nullptr, manager);
    ::DeleteFileW(install.File(L"data.bin").c_str());
    ASSERT_EQ(1, manager->CheckUpdate());
    EXPECT_EQ(IDCANCEL, CPatchProgressDlg::Run(manager, withoutDialog));
    EXPECT_FALSE(testsupport::FileExists(install.File(L"data.bin")));
    factory.DestroyInstance(&manager);
}

// Each case makes CheckUpdate fail in one module and checks how the error text begins and ends.
TEST(SelfPatcherEngineTest, ErrorTextsUseTheSelfPatchersWording) {
    CTempDir install(L"texts");
    const std::wstring folder = L"patcher_texts";
    const std::wstring url = testsupport::ServerBaseUrl() + L"/" + folder + L"/Sandrel";
    // A catalog cut off mid-element, so it cannot be loaded.
    enginetest::Publish(folder + L"/Sandrel/Broken.xml", "<catalog><fileinfo name='x'>");
    // An HTML page under an archive name, so extraction fails.
    enginetest::Publish(folder + L"/Sandrel/Garbage.xml.zip", "<html>an error page, not an archive</html>");
    struct Case {
        const wchar_t* module;
        std::wstring textStart;
        std::wstring textEnd;
    } cases[] = {
        {L"Missing", L"failed download file : " + url + L"/Missing.xml.zip", L".xml.zip"},
        {L"Broken", L"failed load file : ", L"\\Broken.xml"},
        {L"Garbage", L"failed extract file : ", L"\\Garbage.xml.zip"},  // no error code after the name
    };
    CUpdateManagerFactory factory;
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::ToUtf8(c.module));
        IUpdateManager* manager =
            factory.CreateInstance(url, install.Path(), UPDATE_MANAGER_OPTIONS::SelfPatcher());
        ASSERT_NE(nullptr, manager);
        ASSERT_TRUE(manager->AddModule(c.module));
        EXPECT_EQ(-1, manager->CheckUpdate());
        const std::wstring text = manager->GetLastErrorText();
        // Position 0 means the text starts with textStart.
        EXPECT_EQ(0u, text.find(c.textStart)) << testsupport::ToUtf8(text);
        // rfind landing at size minus the suffix length means the text ends with textEnd.
        EXPECT_EQ(text.size() - c.textEnd.size(), text.rfind(c.textEnd)) << testsupport::ToUtf8(text);
        factory.DestroyInstance(&manager);
    }

    IUpdateManager* manager = factory.CreateInstance(url, install.Path(), UPDATE_MANAGER_OPTIONS::SelfPatcher());
    ASSERT_NE(nullptr, manager);
    // A null module name is refused with its own error code.
    EXPECT_FALSE(manager->AddModule(nullptr));
    EXPECT_EQ(UPDATE_ERROR_MODULE_NAME_NULL, manager->GetLastErrorCode());
    // The text is expected exactly as written here.
    EXPECT_EQ(L"ModuenName is Null", manager->GetLastErrorText());
    // Overwriting the total catalog with non-XML moves the failure to the catalog load; the text
    // names the file without a path.
    enginetest::Publish(folder + L"/Sandrel/Sandrel.xml", "not xml at all");
    EXPECT_EQ(-1, manager->CheckUpdate());
    EXPECT_EQ(UPDATE_ERROR_LOAD_TOTAL_CATALOG, manager->GetLastErrorCode());
    EXPECT_EQ(L"failed load file : Sandrel.xml", manager->GetLastErrorText());
    factory.DestroyInstance(&manager);
}

TEST(SelfPatcherEngineTest, TheCatalogIsFetchedIntoTheWorkFolderOnly) {
    // The first request for the catalog fails; the updater's engine would try
    // again for its program folder, the self-patcher's gives up: nothing new.
    CTempDir install(L"workfolder");
    const std::string catalog = "/patcher_work/Sandrel/Sandrel.xml.zip";
    enginetest::Publish(L"patcher_work/Sandrel/Sandrel.xml",
                        "<catalog><fileinfo name=\"data.bin\"><folderType>0</folderType><version>1</version>"
                        "<path></path><date>2024-05-01 10:00</date><size>0</size></fileinfo></catalog>");
    // The catalog archive answers 503 once, then normally.
    enginetest::SetFaults("{\"" + catalog + "\": {\"status\": 503, \"times\": 1}}");
    CUpdateManagerFactory factory;
    IUpdateManager* manager = factory.CreateInstance(testsupport::ServerBaseUrl() + L"/patcher_work/Sandrel",
                                                     install.Path(), UPDATE_MANAGER_OPTIONS::SelfPatcher());
    ASSERT_NE(nullptr, manager);
    // 0 means nothing new; the error code records why.
    EXPECT_EQ(0, manager->CheckUpdate());
    EXPECT_EQ(UPDATE_ERROR_DOWNLOAD_CATALOG, manager->GetLastErrorCode());
    const std::string requests = enginetest::Requests();
    size_t asked = 0;
    // Counts each occurrence of the catalog path followed by a space in the request log, resuming
    // one past the previous hit.
    for (size_t at = requests.find(catalog + " "); at != std::string::npos; at = requests.find(catalog + " ", at + 1)) {
        ++asked;
    }
    // Exactly one request shows that the self-patcher made no second attempt.
    EXPECT_EQ(1u, asked);
    // The same manager takes the catalog at its next check.
    EXPECT_EQ(1, manager->CheckUpdate());
    factory.DestroyInstance(&manager);
    // Resets the fault list so later tests see a plain server.
    enginetest::SetFaults("{}");
}
