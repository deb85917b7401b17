#pragma once
// The settings window: four pages behind image tab buttons (General, Database
// backup, Update schedule, Connection). OK checks the pages, writes every
// setting and asks for the background refresh. The main window owns one for
// its whole life and opens it modally on the user-interface thread; the pages
// are made anew at every opening. It cannot be opened, and its OK writes
// nothing, while an update run is busy.
#include <windows.h>

#include <memory>

#include "shell/settings/OptionRefresh.h"
#include "shell/settings/OptionStore.h"
#include "shell/settings/OptionValues.h"
#include "window/controls/ImageButton.h"
#include "window/notice/SkinnedDialog.h"

class COptionDatabaseDlg;
class COptionGeneralDlg;
class COptionServerDlg;
class COptionUpdateDlg;
class IConnectionFileOpener;
class IOptionHost;
class IOptionPrompts;

class COptionDlg : public CSkinnedDialog {
public:
    // Where the pages sit in the window.
    static constexpr int kPageLeft = 9;
    static constexpr int kPageTop = 102;

    COptionDlg(IOptionHost& host, IConnectionFileOpener& connections, IOptionPrompts& prompts,
               ICustomerNumberSource& informer, HWND parent);
    ~COptionDlg() override;

    // Shows the window modally: IDOK after a save, IDCANCEL otherwise. While an
    // update run is busy only a notice is shown; while the window is open a
    // second request does nothing (0).
    INT_PTR Open();
    // The refresh started by the last OK; the destructor waits for it.
    COptionRefresh& Refresh() { return m_refresh; }

    // The page shown now, and a page's window (for the tests and the owner).
    OptionPage CurrentPage() const { return m_current; }
    HWND PageWindow(OptionPage page) const;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    void OnDestroy() override;

private:
    void InitSkin();
    void PlaceTabsAndButtons();
    void CreatePages();
    void DestroyPages();
    void ShowPage(OptionPage page);

    IOptionHost& m_host;
    IOptionPrompts& m_prompts;
    COptionStore m_store;
    COptionRefresh m_refresh;
    COptionValues m_loaded;
    OptionPage m_current = OptionPage::General;
    bool m_open = false;

    std::unique_ptr<COptionGeneralDlg> m_general;
    std::unique_ptr<COptionUpdateDlg> m_update;
    std::unique_ptr<COptionDatabaseDlg> m_database;
    std::unique_ptr<COptionServerDlg> m_server;

    CImageButton m_ok, m_cancel;
    CImageButton m_tabs[4];
};
