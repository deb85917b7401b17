#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "DrivenDialog.h"
#include "StandInRecorder.h"
#include "TestSupport.h"
#include "base/core/RegistryFunctions.h"
#include "window/notice/AboutDlg.h"
#include "window/notice/LicenseViewDlg.h"
#include "window/notice/LinkDlg.h"
#include "window/notice/LoadingDlg.h"
#include "window/notice/MessageDlg.h"
#include "window/notice/MsgBoxDlg.h"
#include "window/res/resource.h"

namespace {

// Reads at most 255 characters plus the terminator; longer captions are cut.
std::wstring Caption(HWND window) {
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    return text;
}

}  // namespace

TEST(MsgBoxDlgTest, EndsWithOkAfterItsTimeOutAndShowsItsText) {
    std::wstring caption, body;
    SIZE size = {};
    CDriven<CMsgBoxDlg> box(
        [&](CDriven<CMsgBoxDlg>& d) {
            caption = Caption(d.GetHwnd());
            body = d.GetItemText(IDC_TEXT);
            size = WindowSize(d.GetHwnd());
        },
        L"\r\n\r\n업데이트 할 목록이 없습니다.", nullptr, 30);
    // Nothing in the script closes the box, so the 30 passed last must end it with IDOK on its
    // own.
    EXPECT_EQ(IDOK, box.DoModal());
    EXPECT_EQ(L"알림창", caption);
    EXPECT_EQ(L"\r\n\r\n업데이트 할 목록이 없습니다.", body);
    EXPECT_EQ(300, size.cx);
    EXPECT_EQ(145, size.cy);
    EXPECT_EQ(60000u, CMsgBoxDlg::kDefaultTimeoutMs);
}

TEST(MsgBoxDlgTest, EscapeCancelsWhileOkEnterAndTheCloseButtonGiveOk) {
    struct Case {
        const char* how;
        INT_PTR result;
    } cases[] = {{"escape", IDCANCEL}, {"enter", IDOK}, {"ok", IDOK}, {"close", IDOK}};
    for (const Case& c : cases) {
        const std::string how = c.how;
        CDriven<CMsgBoxDlg> box(
            [&](CDriven<CMsgBoxDlg>& d) {
                if (how == "escape") d.Key(VK_ESCAPE);
                if (how == "enter") d.Key(VK_RETURN);
                if (how == "ok") d.Click(IDOK);
                if (how == "close") d.Click(IDC_CLOSE);
            },
            L"text", nullptr);
        // Key posts to the OK button when there is one. Escape is the only case giving IDCANCEL;
        // the IDC_CLOSE button still gives IDOK.
        EXPECT_EQ(c.result, box.DoModal()) << c.how;
    }
}

TEST(MessageDlgTest, FoldsAndUnfoldsBackToExactlyItsSize) {
    SIZE opened = {}, folded = {}, again = {}, refolded = {}, last = {};
    bool foldVisible = false, unfoldHidden = false, foldedFlag = false;
    std::wstring cause;
    CDriven<CMessageDlg> box(
        [&](CDriven<CMessageDlg>& d) {
            opened = WindowSize(d.GetHwnd());
            cause = d.GetItemText(IDC_MESSAGE_CAUSE);
            foldVisible = (::GetWindowLongPtrW(d.GetItem(IDC_FOLD), GWL_STYLE) & WS_VISIBLE) != 0;
            unfoldHidden = (::GetWindowLongPtrW(d.GetItem(IDC_UNFOLD), GWL_STYLE) & WS_VISIBLE) == 0;
            // Click sends WM_COMMAND synchronously, so each size read after it already reflects
            // the fold or unfold.
            d.Click(IDC_FOLD);
            folded = WindowSize(d.GetHwnd());
            foldedFlag = d.IsFolded();
            d.Click(IDC_UNFOLD);
            again = WindowSize(d.GetHwnd());
            d.Click(IDC_FOLD);
            refolded = WindowSize(d.GetHwnd());
            d.Click(IDC_UNFOLD);
            last = WindowSize(d.GetHwnd());
            d.Click(IDC_CLOSE);
        },
        L"서버에 연결할 수 없습니다.", nullptr);
    EXPECT_EQ(IDOK, box.DoModal());
    EXPECT_EQ(L"☞ 원인 : 서버에 연결할 수 없습니다.", cause);
    EXPECT_TRUE(foldVisible);
    EXPECT_TRUE(unfoldHidden);
    EXPECT_EQ(320, opened.cx);
    EXPECT_EQ(370, opened.cy);
    EXPECT_TRUE(foldedFlag);
    EXPECT_EQ(320, folded.cx);
    // Folding takes exactly 225 pixels off the height, turning 370 into 145. Two full cycles must
    // land on the same sizes, so no error accumulates.
    EXPECT_EQ(370 - 225, folded.cy);
    EXPECT_EQ(opened.cx, again.cx);
    EXPECT_EQ(opened.cy, again.cy);
    EXPECT_EQ(folded.cy, refolded.cy);
    EXPECT_EQ(opened.cy, last.cy);
    EXPECT_EQ(opened.cx, last.cx);
}

TEST(LoadingDlgTest, ClosesWhenItsWorkerEndsAndIgnoresEnterAndEscape) {
    // The event is manual-reset and starts unsignalled. It stays signalled once released, so the
    // final zero-time-out wait can prove that SetEvent ran.
    CScopedKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    bool warnings = true;
    DWORD workerThread = 0;
    bool visibleWhileLoading = false;
    CDriven<CLoadingDlg> splash(
        [&](CDriven<CLoadingDlg>& d) {
            // On turn 0 the script sends Escape, Enter and an IDCANCEL command, and none of them
            // may end the dialog; DoModal still returns IDOK once the worker ends.
            if (d.turn == 0) {
                d.Key(VK_ESCAPE);
                d.Key(VK_RETURN);
                ::PostMessageW(d.GetHwnd(), WM_COMMAND, IDCANCEL, 0);
                d.AgainLater();
            } else if (!::IsWindowVisible(d.GetHwnd()) && d.turn < 250) {
                // On a busy machine the timer can fall due before the loop's
                // first idle moment, which is when the dialog is shown.
                d.AgainLater();
            } else {
                // This is sampled once the dialog is shown or after 250 timer turns, which is at
                // least about 5 s at 20 ms each.
                visibleWhileLoading = ::IsWindowVisible(d.GetHwnd()) != FALSE;
                ::SetEvent(release.Get());  // only now may the routine end
            }
        },
        false, nullptr,
        [&](bool showWarnings) {
            // The worker runs on a thread other than the test's, which is checked after DoModal.
            // It waits at most 10 s for the release.
            warnings = showWarnings;
            workerThread = ::GetCurrentThreadId();
            ::WaitForSingleObject(release.Get(), 10000);
        });
    EXPECT_EQ(IDOK, splash.DoModal());
    EXPECT_FALSE(warnings);
    EXPECT_NE(::GetCurrentThreadId(), workerThread);
    EXPECT_TRUE(visibleWhileLoading);
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(release.Get(), 0));  // it ended only after the release
}


TEST(AboutDlgTest, TitleTellsTheConnectionMode) {
    // Only C:\Tarvex holds a connection-settings file.
    const CAboutDlg::DatabaseAddressReader reader = [](const std::wstring& folder, std::wstring& server, int& port) {
        if (folder != L"C:\\Tarvex") return false;
        server = L"10.0.0.7";
        port = 1433;
        return true;
    };
    struct Case {
        const wchar_t* conType;
        const wchar_t* executeDir;
        const wchar_t* custUrl;
        const wchar_t* title;
    } cases[] = {
        {L"CS", L"C:\\Tarvex", L"", L"프로그램 정보(CS버전) - 10.0.0.7,1433"},
        {L"CS", L"C:\\Other", L"", L"프로그램 정보(CS버전)"},  // no connection-settings file there
        {L"CS", L"", L"", L"프로그램 정보(CS버전)"},
        {L"Web", L"C:\\Tarvex", L"http://ws.tarvex.example", L"프로그램 정보(Web버전) - http://ws.tarvex.example"},
    };
    for (const Case& c : cases) {
        // CS titles add server,port only when the reader finds a file; Web titles add the URL
        // whatever the folder.
        EXPECT_EQ(std::wstring(c.title), CAboutDlg::TitleText(c.conType, c.executeDir, c.custUrl, reader)) << c.title;
    }
    // Without a reader, the CS title shows no address, even for the folder that has a settings
    // file.
    EXPECT_EQ(L"프로그램 정보(CS버전)", CAboutDlg::TitleText(L"CS", L"C:\\Tarvex", L"", nullptr));
}

TEST(AboutDlgTest, ReadsTheModeFromTheRegistryAndCloses) {
    // The current values are saved so they can be put back. EXPECT failures do not stop the test,
    // so the restore at the end still runs.
    const std::wstring formerType = GetLastConType(), formerUrl = GetCustUrl();
    SetLastConType(L"Web");
    SetCustUrl(L"http://ws.tarvex.example");
    struct Case {
        const char* how;
        INT_PTR result;
    } cases[] = {{"ok", IDOK}, {"close", IDCANCEL}, {"escape", IDCANCEL}};
    // Here the IDC_CLOSE button ends with IDCANCEL, unlike the message box's close button.
    for (const Case& c : cases) {
        const std::string how = c.how;
        std::wstring title, body;
        CDriven<CAboutDlg> about(
            [&](CDriven<CAboutDlg>& d) {
                title = d.GetTitle();
                body = d.GetItemText(IDC_TEXT);
                if (how == "ok") d.Click(IDOK);
                if (how == "close") d.Click(IDC_CLOSE);
                if (how == "escape") d.Key(VK_ESCAPE);
            },
            nullptr);
        EXPECT_EQ(c.result, about.DoModal()) << c.how;
        EXPECT_EQ(L"프로그램 정보(Web버전) - http://ws.tarvex.example", title);
        EXPECT_EQ(L"Tarvex 업데이트 관리자\r\n Version : 1.0.0.3", body);
    }
    SetLastConType(formerType);
    SetCustUrl(formerUrl);
}

TEST(LicenseViewDlgTest, AgreeRefuseAndNoAcceptanceByEnter) {
    struct Case {
        const char* how;
        INT_PTR result;
    } cases[] = {{"agree", IDOK}, {"refuse", IDCANCEL}, {"close", IDCANCEL}, {"escape", IDCANCEL}, {"enter", 99}};
    for (const Case& c : cases) {
        const std::string how = c.how;
        size_t length = 0;
        CDriven<CLicenseViewDlg> agreement(
            [&](CDriven<CLicenseViewDlg>& d) {
                length = d.GetItemText(IDC_LICENSE_EDIT).size();
                if (how == "agree") d.Click(IDOK);
                if (how == "refuse") d.Click(IDCANCEL);
                if (how == "close") d.Click(IDC_CLOSE);
                if (how == "escape") d.Key(VK_ESCAPE);
                // Enter is posted before Again's run-script message, so it is handled first. Had
                // Enter accepted, the dialog would already be gone and 99 would never be returned.
                if (how == "enter" && d.turn == 0) {
                    d.Key(VK_RETURN);
                    d.Again();  // the dialog is still open on the next turn
                } else if (how == "enter") {
                    d.EndDialog(99);
                }
            },
            nullptr);
        EXPECT_EQ(c.result, agreement.DoModal()) << c.how;
        // Every case loads the same license text of 1794 characters.
        EXPECT_EQ(1794u, length);
    }
}

TEST(LinkDlgTest, ClickOnTheLinkOpensItsAddress) {
    testsupport::CTempDir folder(L"linkdlg");
    const std::wstring program = folder.File(L"Setup.exe");
    ASSERT_TRUE(testsupport::CopyFileTo(testsupport::BinFolder() + L"\\velmora_standin.exe", program));
    testsupport::CStandInRecorder recorder(folder.Path());
    std::wstring link, caption;
    CDriven<CLinkDlg> dialog(
        [&](CDriven<CLinkDlg>& d) {
            caption = Caption(d.GetHwnd());
            link = d.GetItemText(IDC_LINK);
            ::SendMessageW(d.GetHwnd(), WM_COMMAND, MAKEWPARAM(IDC_LINK, STN_CLICKED),
                           reinterpret_cast<LPARAM>(d.GetItem(IDC_LINK)));
            d.Click(IDCANCEL);  // "확인"
        },
        L"Soap Toolkit 3.0 설치", program, nullptr);
    // The button the script clicks carries IDCANCEL, so DoModal returns it.
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ(L"필수 구성 요소 설치", caption);
    EXPECT_EQ(L"Soap Toolkit 3.0 설치", link);
    ASSERT_TRUE(recorder.WaitForLines(1, 20000));
    const auto starts = recorder.Starts();
    ASSERT_EQ(1u, starts.size());
    EXPECT_NE(std::wstring::npos, starts[0].commandLine.find(L"Setup.exe"));
    recorder.Quit();
}
