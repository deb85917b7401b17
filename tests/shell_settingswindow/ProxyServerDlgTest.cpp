/*
 * Tests the proxy dialog end to end against a real ini file in a temporary folder. Each test seeds
 * the file, then Run shows the dialog modally while DriveModal plays a script on a second thread,
 * once the subclass signals that OnInitDialog has finished. Scripts read and change controls
 * through the helpers and then press a button. Afterwards the test checks the dialog's return code
 * and the file, often byte for byte via Bytes, so a cancel path must leave the file untouched. The
 * stored password is checked through StoreProxyPassword, LoadProxyPassword and
 * IsProtectedProxyPassword rather than by its stored text.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ReadabilityCheck.h"
#include "SettingsWindowSupport.h"
#include "TestSupport.h"
#include "base/core/IniFile.h"
#include "base/core/ScopedHandle.h"
#include "shell/settings/ProxyPassword.h"
#include "shell/settingswindow/ProxyServerDlg.h"
#include "window/res/resource.h"

using namespace settingswindow;

namespace {

// The ini section the dialog reads and writes; every seeded and checked key lives here.
const wchar_t* const kSection = L"Velmora";

// Adds an event that tells the driver thread the dialog window exists.
class CTestProxyDlg : public CProxyServerDlg {
public:
    using CProxyServerDlg::CProxyServerDlg;
    // Manual-reset and initially unset, so once set it stays set for any later wait.
    CScopedKernelHandle shown{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};

protected:
    BOOL OnInitDialog() override {
        // The event is set only after the base class has filled the controls, so the script never
        // reads a half-initialised dialog.
        const BOOL result = CProxyServerDlg::OnInitDialog();
        ::SetEvent(shown.Get());
        return result;
    }
};

class ProxyServerDlgTest : public ::testing::Test {
protected:
    // m_dir is declared before m_ini, so it is built first and its folder exists when m_ini takes
    // the path; swapping the two members would take a path from an unconstructed object.
    ProxyServerDlgTest() : m_ini(m_dir.File(L"Velmora.ini").c_str()) {}
    // Makes a new dialog with no parent for each call; the return value is what DoModal returned,
    // IDOK or IDCANCEL in these tests.
    INT_PTR Run(const std::function<void(HWND)>& script) {
        CTestProxyDlg dialog(m_ini, nullptr);
        return DriveModal(
            dialog.shown.Get(), [&] { return dialog.GetHwnd(); }, [&] { return dialog.DoModal(); }, script);
    }
    // The raw file contents, so tests can compare before and after byte for byte instead of key by
    // key.
    std::string Bytes() { return testsupport::ReadFileBytes(m_dir.File(L"Velmora.ini")); }

    testsupport::CTempDir m_dir{L"proxydlg"};
    CIniFile m_ini;
};

TEST_F(ProxyServerDlgTest, OpensWithTheStoredValuesAndThePortsLow16Bits) {
    m_ini.WriteString(kSection, L"ProxyAddress", L"proxy.local");
    // 70000 does not fit in 16 bits, so the dialog shows 70000 - 65536 = 4464.
    m_ini.WriteUInt(kSection, L"ProxyPort", 70000);
    m_ini.WriteString(kSection, L"ProxyID", L"me");
    ASSERT_TRUE(StoreProxyPassword(m_ini, L"pw"));
    // Snapshot after seeding, compared at the end to show that opening and cancelling write
    // nothing.
    const std::string before = Bytes();
    Run([&](HWND w) {
        EXPECT_TRUE(Checked(w, IDC_PROXY_DEFAULT));  // UseDefaultProxy defaults to 1
        EXPECT_FALSE(Checked(w, IDC_PROXY_MANUAL));
        EXPECT_EQ(L"proxy.local", Text(w, IDC_PROXY_ADDRESS));
        EXPECT_EQ(L"4464", Text(w, IDC_PROXY_PORT));
        EXPECT_EQ(L"me", Text(w, IDC_PROXY_USER));
        EXPECT_EQ(L"pw", Text(w, IDC_PROXY_PASSWORD));
        // The automatic proxy leaves address and port as the template has them until a radio is clicked.
        EXPECT_TRUE(Enabled(w, IDC_PROXY_ADDRESS));
        EXPECT_TRUE(Enabled(w, IDC_PROXY_PORT));
        // Paints everything before the pixels are counted.
        Settle(w);
        // The radio lies on the skin: only its text and mark are dark.
        HWND radio = ::GetDlgItem(w, IDC_PROXY_DEFAULT);
        RECT area;
        ::GetClientRect(radio, &area);
        // Counts pure black pixels in the radio's client area; -1 means no screenshot was taken,
        // which fails the next check, so this test needs the build folder variable.
        const int black = Screenshot("proxy_dialog", radio, RGB(0, 0, 0));
        EXPECT_LE(0, black);
        // Fewer than a third of the area may be black; a dark background behind the radio would
        // exceed this.
        EXPECT_GT(area.right * area.bottom / 3, black);
        ExpectReadable(w, "proxy_dialog");
        // Manual keeps the address enabled; switching back to the default disables address and
        // port but leaves the user name enabled.
        Click(w, IDC_PROXY_MANUAL);
        EXPECT_TRUE(Enabled(w, IDC_PROXY_ADDRESS));
        Click(w, IDC_PROXY_DEFAULT);
        EXPECT_FALSE(Enabled(w, IDC_PROXY_ADDRESS));
        EXPECT_FALSE(Enabled(w, IDC_PROXY_PORT));
        EXPECT_TRUE(Enabled(w, IDC_PROXY_USER));
        Click(w, IDCANCEL);
    });
    // Cancel wrote nothing: the file bytes equal the snapshot.
    EXPECT_EQ(before, Bytes());
}

TEST_F(ProxyServerDlgTest, OkWritesTheModeFirstThenTheFourValuesWithThePasswordProtected) {
    const INT_PTR result = Run([&](HWND w) {
        Click(w, IDC_PROXY_MANUAL);
        SetText(w, IDC_PROXY_ADDRESS, L"10.0.0.8");
        SetText(w, IDC_PROXY_PORT, L"3128");
        SetText(w, IDC_PROXY_USER, L"user1");
        SetText(w, IDC_PROXY_PASSWORD, L"p@ss word");
        Click(w, IDOK);
    });
    EXPECT_EQ(IDOK, result);
    std::vector<std::wstring> keys;
    // GetKeyNames reports keys in file order, so comparing with order checks that UseDefaultProxy
    // is written before the four values.
    m_ini.GetKeyNames(kSection, &keys);
    const std::vector<std::wstring> order = {L"UseDefaultProxy", L"ProxyAddress", L"ProxyPort", L"ProxyID",
                                             L"ProxyPwd"};
    EXPECT_EQ(order, keys);
    // The manual radio is stored as 0.
    EXPECT_EQ(L"0", m_ini.GetString(kSection, L"UseDefaultProxy"));
    EXPECT_EQ(L"10.0.0.8", m_ini.GetString(kSection, L"ProxyAddress"));
    EXPECT_EQ(L"3128", m_ini.GetString(kSection, L"ProxyPort"));
    EXPECT_EQ(L"user1", m_ini.GetString(kSection, L"ProxyID"));
    EXPECT_TRUE(IsProtectedProxyPassword(m_ini.GetString(kSection, L"ProxyPwd")));
    // The plain password must not appear anywhere in the raw bytes, yet loading it returns the
    // original text, space included.
    EXPECT_EQ(std::string::npos, Bytes().find("p@ss"));
    EXPECT_EQ(L"p@ss word", LoadProxyPassword(m_ini));
}

TEST_F(ProxyServerDlgTest, PlainPasswordOfAnOlderFileIsShownAndProtectedOnOk) {
    // A value without the protection marker is shown as it stands, and OK rewrites it in protected
    // form that still loads to the same text.
    m_ini.WriteString(kSection, L"ProxyPwd", L"oldplain");
    Run([&](HWND w) {
        EXPECT_EQ(L"oldplain", Text(w, IDC_PROXY_PASSWORD));
        Click(w, IDOK);
    });
    EXPECT_TRUE(IsProtectedProxyPassword(m_ini.GetString(kSection, L"ProxyPwd")));
    EXPECT_EQ(L"oldplain", LoadProxyPassword(m_ini));
}

TEST_F(ProxyServerDlgTest, DamagedProtectedPasswordIsNeverShown) {
    // The marker followed by text that does not decode leaves the field empty rather than showing
    // the raw value.
    m_ini.WriteString(kSection, L"ProxyPwd", (std::wstring(kProtectedProxyPasswordMarker) + L"AAAAnotvalid").c_str());
    Run([&](HWND w) {
        EXPECT_EQ(L"", Text(w, IDC_PROXY_PASSWORD));
        Click(w, IDCANCEL);
    });
}

TEST_F(ProxyServerDlgTest, CloseBoxAndCloseWriteNothing) {
    m_ini.WriteString(kSection, L"ProxyAddress", L"kept");
    // Way 0 presses the dialog's close button and way 1 sends WM_CLOSE as the caption's close box
    // does; both edit the address first.
    for (int way = 0; way < 2; ++way) {
        const std::string before = Bytes();
        const INT_PTR result = Run([&](HWND w) {
            SetText(w, IDC_PROXY_ADDRESS, L"changed");
            if (way == 0) Click(w, IDC_CLOSE);
            if (way == 1) ::SendMessageW(w, WM_CLOSE, 0, 0);
        });
        // Both ways end in IDCANCEL with the file unchanged, so the edited address is dropped.
        EXPECT_EQ(IDCANCEL, result);
        EXPECT_EQ(before, Bytes());
    }
}

// A dialog window (not w itself) that w owns, once it shows; null after the limit.
HWND WaitForOwnedDialog(HWND w) {
    // Polls every 20 ms up to kLimit ms (10000 gives at most 500 tries), because the notice box
    // appears some time after the posted click.
    for (DWORD waited = 0; waited < kLimit; waited += 20) {
        struct Search {
            HWND owner;
            HWND found;
        } search = {w, nullptr};
        ::EnumThreadWindows(
            ::GetWindowThreadProcessId(w, nullptr),
            [](HWND window, LPARAM param) -> BOOL {
                Search* s = reinterpret_cast<Search*>(param);
                // Skips w itself and takes the first visible window whose owner is w; returning
                // FALSE stops the enumeration there.
                if (window != s->owner && ::GetWindow(window, GW_OWNER) == s->owner && ::IsWindowVisible(window)) {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        ::Sleep(20);
    }
    return nullptr;
}

// The texts of a window's children, one after another.
std::wstring ChildTexts(HWND window) {
    std::wstring texts;
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM param) -> BOOL {
            // Each text is cut at 511 characters, and every text, an empty one too, ends with "|",
            // so neighbouring texts cannot run together in a search.
            wchar_t text[512] = {};
            ::GetWindowTextW(child, text, 512);
            *reinterpret_cast<std::wstring*>(param) += std::wstring(text) + L"|";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

TEST_F(ProxyServerDlgTest, APasswordThatCannotBeStoredIsToldAndTheDialogStaysOpen) {
    // Velmora.ini is a folder here: nothing can be written to it.
    ASSERT_TRUE(::CreateDirectoryW(m_dir.File(L"Velmora.ini").c_str(), nullptr));
    // Filled in by the script and checked after the dialog has closed.
    bool told = false, stayedOpen = false;
    const INT_PTR result = Run([&](HWND w) {
        SetText(w, IDC_PROXY_PASSWORD, L"secret");
        ::PostMessageW(::GetDlgItem(w, IDOK), BM_CLICK, 0, 0);
        // The click above is posted, not sent through Click: the OK handler shows a modal notice,
        // and a sent BM_CLICK would block this thread until that notice closed.
        HWND box = WaitForOwnedDialog(w);
        // A failed assertion leaves only the script; DriveModal then posts WM_CLOSE to the dialog.
        ASSERT_NE(nullptr, box) << "no notice";
        // Looks for the notice's fixed text among the box's child texts.
        told = ChildTexts(box).find(L"프록시 비밀번호를 저장하지 못했습니다.") != std::wstring::npos;
        Click(box, IDOK);
        // Waits up to kLimit ms for the notice window to be destroyed before looking at the
        // dialog.
        for (DWORD waited = 0; waited < kLimit && ::IsWindow(box); waited += 20) ::Sleep(20);
        // The dialog is still shown after the failed store, so OK did not end it.
        stayedOpen = ::IsWindow(w) && ::IsWindowVisible(w);
        Click(w, IDCANCEL);
    });
    EXPECT_TRUE(told);
    EXPECT_TRUE(stayedOpen);
    // Leaving with Cancel gives IDCANCEL.
    EXPECT_EQ(IDCANCEL, result);
}

}  // namespace
