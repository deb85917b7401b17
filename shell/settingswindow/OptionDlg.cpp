/*
 * Runs the settings window: Open guards against re-entry and busy updates, OnInitDialog builds the
 * four pages, fills them with the store's loaded values and shows General, and OnOK gathers each
 * page's controls over a copy of those values, has the store check and save them and then requests
 * a refresh. The page objects exist only between CreatePages and OnDestroy or the destructor.
 */
#include "shell/settingswindow/OptionDlg.h"

#include "shell/settings/IOptionHost.h"
#include "shell/settingswindow/IOptionPrompts.h"
#include "shell/settingswindow/OptionDatabaseDlg.h"
#include "shell/settingswindow/OptionGeneralDlg.h"
#include "shell/settingswindow/OptionServerDlg.h"
#include "shell/settingswindow/OptionUpdateDlg.h"
#include "shell/settingswindow/SkinLayout.h"
#include "window/res/resource.h"

namespace {
// Tab buttons by page.
const int kTabIds[4] = {IDC_TAB_GENERAL, IDC_TAB_DATABASE, IDC_TAB_UPDATE, IDC_TAB_CONNECTION};
const COLORREF kTabTextColour = 0x694C2A;
}  // namespace

COptionDlg::COptionDlg(IOptionHost& host, IConnectionFileOpener& connections, IOptionPrompts& prompts,
                       ICustomerNumberSource& informer, HWND parent)
    : CSkinnedDialog(IDD_OPTION, parent),
      m_host(host),
      m_prompts(prompts),
      m_store(host, connections),
      m_refresh(host, informer) {}

COptionDlg::~COptionDlg() { DestroyPages(); }

INT_PTR COptionDlg::Open() {
    // A second call while DoModal is running returns 0 at once instead of nesting another modal
    // loop.
    if (m_open) return 0;
    if (m_host.IsUpdateBusy()) {
        m_prompts.ShowNotice(GetParentWindow(), kOptionsBusyText);
        return IDCANCEL;
    }
    m_open = true;
    const INT_PTR result = DoModal();
    m_open = false;
    return result;
}

HWND COptionDlg::PageWindow(OptionPage page) const {
    switch (page) {
    case OptionPage::General: return m_general ? m_general->GetHwnd() : nullptr;
    case OptionPage::Database: return m_database ? m_database->GetHwnd() : nullptr;
    case OptionPage::Update: return m_update ? m_update->GetHwnd() : nullptr;
    case OptionPage::Connection: return m_server ? m_server->GetHwnd() : nullptr;
    }
    return nullptr;
}

void COptionDlg::DestroyPages() {
    m_general.reset();
    m_database.reset();
    m_update.reset();
    m_server.reset();
}

void COptionDlg::CreatePages() {
    // Pages from an earlier opening are dropped first, because each modal run has a new dialog
    // window that the pages take as their parent.
    DestroyPages();
    HWND self = GetHwnd();
    m_general = std::make_unique<COptionGeneralDlg>(self);
    m_database = std::make_unique<COptionDatabaseDlg>(self);
    m_update = std::make_unique<COptionUpdateDlg>(self, m_prompts);
    m_server = std::make_unique<COptionServerDlg>(self, m_prompts, m_host.GetIniFile());
    m_general->Create();
    m_database->Create();
    m_update->Create();
    m_server->Create();
    // All four page windows are moved to the same place, so only ShowPage's show and hide decide
    // which one is seen.
    for (OptionPage page : {OptionPage::General, OptionPage::Database, OptionPage::Update, OptionPage::Connection}) {
        if (HWND window = PageWindow(page)) {
            ::SetWindowPos(window, nullptr, kPageLeft, kPageTop, COptionPage::kWidth, COptionPage::kHeight,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // m_loaded keeps the stored values; OnOK starts from this copy, so fields that no page reads
    // are written back unchanged.
    m_loaded = m_store.Load();
    m_general->ShowValues(m_loaded);
    m_database->ShowValues(m_loaded);
    m_update->ShowValues(m_loaded);
    m_server->ShowValues(m_loaded);
}

void COptionDlg::InitSkin() {
    LoadSkin(209);
    SkinButton(m_ok, IDOK, 192, 190, 190, 191);
    SkinButton(m_cancel, IDCANCEL, 192, 190, 190, 191);
    SkinCloseButton(L"취소");
    for (int i = 0; i < 4; ++i) {
        if (kTabIds[i] == IDC_TAB_DATABASE) {
            SkinButton(m_tabs[i], kTabIds[i], 250, 249, 248, 246, false);
        } else {
            SkinButton(m_tabs[i], kTabIds[i], 247, 246, 245, 246, false);
        }
        m_tabs[i].SetTextColor(kTabTextColour);
    }
    PlaceTabsAndButtons();
}

void COptionDlg::PlaceTabsAndButtons() {
    // Each tab stands on the page's top edge over the stretch its page leaves
    // open; OK and Cancel sit centred in the strip below the page.
    const int tabLeft[4] = {0, 78, 181, 258};
    // Each tab is raised by its own height so that its bottom meets kPageTop; for example, a
    // 24-pixel tab lands at y 78.
    for (int i = 0; i < 4; ++i) {
        HWND tab = GetItem(kTabIds[i]);
        RECT r;
        if (!tab || !::GetWindowRect(tab, &r)) continue;
        ::SetWindowPos(tab, nullptr, kPageLeft + tabLeft[i], kPageTop - (r.bottom - r.top), 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const SIZE skin = GetSkinSize();
    const int below = kPageTop + COptionPage::kHeight;
    RECT ok = {}, cancel = {};
    ::GetWindowRect(m_ok.GetHwnd(), &ok);
    ::GetWindowRect(m_cancel.GetHwnd(), &cancel);
    const int gap = 8, width = (ok.right - ok.left) + gap + (cancel.right - cancel.left);
    const int height = ok.bottom - ok.top;
    // When the strip below the page is lower than the buttons, they are only kept inside the skin
    // and not centred.
    if (skin.cy - below < height) {
        KeepInsideSkin(GetHwnd(), m_ok.GetHwnd(), skin);
        KeepInsideSkin(GetHwnd(), m_cancel.GetHwnd(), skin);
        return;
    }
    // With a 374 by 430 skin and two 80 by 24 buttons: top = 392 + (430-392-24)/2 = 399, left =
    // (374-168)/2 = 103, and Cancel sits at 191.
    const int top = below + (skin.cy - below - height) / 2, left = (skin.cx - width) / 2;
    ::SetWindowPos(m_ok.GetHwnd(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(m_cancel.GetHwnd(), nullptr, left + (ok.right - ok.left) + gap, top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL COptionDlg::OnInitDialog() {
    StyleTitle();
    // CreatePages must run before ShowPage, which shows or hides PageWindow results and would
    // otherwise find none.
    CreatePages();
    ShowPage(OptionPage::General);
    InitSkin();
    return TRUE;
}

void COptionDlg::ShowPage(OptionPage page) {
    m_current = page;
    // The code relies on index i being the OptionPage of kTabIds[i], so both must list the pages
    // in the same order: General, Database, Update, Connection.
    for (int i = 0; i < 4; ++i) {
        const OptionPage each = static_cast<OptionPage>(i);
        if (HWND window = PageWindow(each)) ::ShowWindow(window, each == page ? SW_SHOW : SW_HIDE);
        ::EnableWindow(GetItem(kTabIds[i]), each == page ? FALSE : TRUE);
    }
}

void COptionDlg::OnOK() {
    COptionValues values = m_loaded;
    m_general->ReadControls(values);
    m_database->ReadControls(values);
    m_update->ReadControls(values);
    m_server->ReadControls(values);
    const OptionRefusal refusal = m_store.Check(values);
    if (refusal != OptionRefusal::None) {
        // A busy refusal belongs to no page, so the current page stays; any other refusal switches
        // to the page holding the value concerned before the notice appears.
        if (refusal != OptionRefusal::UpdateBusy) ShowPage(PageOfRefusal(refusal));
        m_prompts.ShowNotice(GetHwnd(), RefusalText(refusal));
        return;
    }
    const COptionStore::SaveResult saved = m_store.Save(values);
    // A failed Run value is only reported: the rest is saved and the window still closes with
    // IDOK.
    if (!saved.runValueWritten) m_prompts.ShowNotice(GetHwnd(), kRunValueFailedText);
    m_refresh.Request();
    EndDialog(IDOK);
}

bool COptionDlg::OnCommand(WORD id, WORD code, HWND control) {
    if (code != BN_CLICKED) return CSkinnedDialog::OnCommand(id, code, control);
    switch (id) {
    case IDC_TAB_GENERAL: ShowPage(OptionPage::General); return true;
    case IDC_TAB_DATABASE: ShowPage(OptionPage::Database); return true;
    case IDC_TAB_UPDATE: ShowPage(OptionPage::Update); return true;
    case IDC_TAB_CONNECTION: ShowPage(OptionPage::Connection); return true;
    default: return CSkinnedDialog::OnCommand(id, code, control);
    }
}

// The pages go with the window here and again in the destructor; resetting an already empty
// pointer does nothing, so the second call has no effect.
void COptionDlg::OnDestroy() { DestroyPages(); }
