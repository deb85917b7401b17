/*
 * Runs the modal options window: four page dialogs share one area and a row of tab buttons picks
 * which one is shown. When the dialog opens, the pages are created and filled from the values
 * m_store loads. On OK every page writes its controls into a copy of those values; m_store checks
 * them, and a refusal shows its page and a notice, while a pass saves them, asks m_refresh to
 * refresh and closes. Pages are freed when the window is destroyed and again in the destructor.
 */
#include "shell/OptionDlg.h"

#include "shell/IOptionHost.h"
#include "shell/IOptionPrompts.h"
#include "shell/OptionDatabaseDlg.h"
#include "shell/OptionGeneralDlg.h"
#include "shell/OptionServerDlg.h"
#include "shell/OptionUpdateDlg.h"
#include "window/res/resource.h"

namespace {
// Tab buttons by page.
const int kTabIds[4] = {IDC_TAB_GENERAL, IDC_TAB_DATABASE, IDC_TAB_UPDATE, IDC_TAB_CONNECTION};
const COLORREF kTabTextColour = 0x694C2A;
}  // namespace

COptionDlg::COptionDlg(IOptionHost& host, IConnectionFileOpener& connections, IOptionPrompts& prompts,
                       ICustomerNumberSource& informer, HWND parent)
    : CDialogBase(IDD_OPTION, parent),
      m_host(host),
      m_prompts(prompts),
      m_store(host, connections),
      m_refresh(host, informer) {}

COptionDlg::~COptionDlg() {
    DestroyPages();
    if (m_font) ::DeleteObject(m_font);
}

// A second Open while the modal loop runs returns 0 without showing anything; a busy update is
// refused with IDCANCEL before the dialog appears.
INT_PTR COptionDlg::Open() {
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

// Null for a page that has not been created yet or has been destroyed, so callers may pass any
// page at any time.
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

// Destroying first gives each opening of the dialog fresh pages bound to the new window handle.
void COptionDlg::CreatePages() {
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
    // Every page gets the same rectangle, so switching pages only changes which one is visible.
    for (OptionPage page : {OptionPage::General, OptionPage::Database, OptionPage::Update, OptionPage::Connection}) {
        if (HWND window = PageWindow(page)) {
            ::SetWindowPos(window, nullptr, kPageLeft, kPageTop, COptionPage::kWidth, COptionPage::kHeight,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // m_loaded is kept so that OnOK starts from it and values no page shows are saved unchanged.
    m_loaded = m_store.Load();
    m_general->ShowValues(m_loaded);
    m_database->ShowValues(m_loaded);
    m_update->ShowValues(m_loaded);
    m_server->ShowValues(m_loaded);
}

void COptionDlg::InitSkin() {
    m_skin.Load(L"GIF", 209);
    for (CImageButton* button : {&m_ok, &m_cancel}) {
        button->SetSkin(L"GIF", 192, 190, 190, 191);
        button->SetTextColor(RGB(255, 255, 255));
        button->SetHandCursor(true);
        ::SendMessageW(button->GetHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    }
    m_close.SetSkin(L"GIF", 186, 186, 185, 0);
    m_close.SetHandCursor(true);
    m_close.SetToolTipText(L"취소");
    for (int i = 0; i < 4; ++i) {
        if (kTabIds[i] == IDC_TAB_DATABASE) {
            m_tabs[i].SetSkin(L"GIF", 250, 249, 248, 246);
        } else {
            m_tabs[i].SetSkin(L"GIF", 247, 246, 245, 246);
        }
        m_tabs[i].SetTextColor(kTabTextColour);
        m_tabs[i].SetHandCursor(true);
        ::SendMessageW(m_tabs[i].GetHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    }
}

// The font is made once per object, reused when the dialog is opened again and deleted only in the
// destructor.
BOOL COptionDlg::OnInitDialog() {
    if (!m_font) {
        m_font = ::CreateFontW(12, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, HANGUL_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"돋움");
    }
    if (SubclassItem(m_title, IDC_TITLE)) {
        m_title.SetTransparent(true).SetTextColor(RGB(255, 255, 255)).SetFontBold(true);
    }
    SubclassItem(m_ok, IDOK);
    SubclassItem(m_cancel, IDCANCEL);
    SubclassItem(m_close, IDC_CLOSE);
    for (int i = 0; i < 4; ++i) SubclassItem(m_tabs[i], kTabIds[i]);
    // Pages are created after the tabs are subclassed because ShowPage enables and disables those
    // tabs; the skin comes last so it is applied to buttons that are already subclassed.
    CreatePages();
    ShowPage(OptionPage::General);
    InitSkin();
    return TRUE;
}

// Relies on OptionPage values 0 to 3 following the order of kTabIds; the tab of the shown page is
// disabled so it cannot be clicked again.
void COptionDlg::ShowPage(OptionPage page) {
    m_current = page;
    for (int i = 0; i < 4; ++i) {
        const OptionPage each = static_cast<OptionPage>(i);
        if (HWND window = PageWindow(each)) ::ShowWindow(window, each == page ? SW_SHOW : SW_HIDE);
        ::EnableWindow(GetItem(kTabIds[i]), each == page ? FALSE : TRUE);
    }
}

void COptionDlg::OnOK() {
    // Each page overwrites only its own fields of this copy, so the order of the ReadControls
    // calls does not matter.
    COptionValues values = m_loaded;
    m_general->ReadControls(values);
    m_database->ReadControls(values);
    m_update->ReadControls(values);
    m_server->ReadControls(values);
    const OptionRefusal refusal = m_store.Check(values);
    if (refusal != OptionRefusal::None) {
        // UpdateBusy belongs to no page, so only its notice is shown; the dialog stays open after
        // any refusal.
        if (refusal != OptionRefusal::UpdateBusy) ShowPage(PageOfRefusal(refusal));
        m_prompts.ShowNotice(GetHwnd(), RefusalText(refusal));
        return;
    }
    const COptionStore::SaveResult saved = m_store.Save(values);
    // A failed run value is reported but does not stop the refresh or the closing.
    if (!saved.runValueWritten) m_prompts.ShowNotice(GetHwnd(), kRunValueFailedText);
    m_refresh.Request();
    EndDialog(IDOK);
}

bool COptionDlg::OnCommand(WORD id, WORD code, HWND) {
    if (code != BN_CLICKED) return false;
    switch (id) {
    case IDC_TAB_GENERAL: ShowPage(OptionPage::General); return true;
    case IDC_TAB_DATABASE: ShowPage(OptionPage::Database); return true;
    case IDC_TAB_UPDATE: ShowPage(OptionPage::Update); return true;
    case IDC_TAB_CONNECTION: ShowPage(OptionPage::Connection); return true;
    case IDC_CLOSE: OnCancel(); return true;
    default: return false;
    }
}

// The skin is painted as the whole background, so erasing is skipped once it is loaded to avoid a
// flash before WM_PAINT.
bool COptionDlg::OnMessage(UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(GetHwnd(), &paint);
        m_skin.Draw(dc, 0, 0);
        ::EndPaint(GetHwnd(), &paint);
        result = 0;
        return true;
    }
    case WM_ERASEBKGND:
        if (!m_skin.IsLoaded()) return false;
        result = TRUE;
        return true;
    case WM_LBUTTONDOWN:
        // A press within kDragStrip of the top is passed on as a caption press, which lets the
        // borderless window be dragged; false keeps the default handling too.
        if (static_cast<short>(HIWORD(lParam)) < kDragStrip) {
            ::PostMessageW(GetHwnd(), WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        }
        return false;
    default:
        return false;
    }
}

// Pages are freed with the window; the destructor's second DestroyPages then only resets empty
// pointers.
void COptionDlg::OnDestroy() { DestroyPages(); }
