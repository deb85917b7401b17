#pragma once
// Drives a modal window of the settings from a second thread, as a user
// would, while the user-interface thread runs the window's modal loop.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/settingswindow/IOptionPrompts.h"
#include "shell/settings/OptionRefresh.h"

namespace settingswindow {

const DWORD kLimit = 10000;

// Records the questions; answers as told.
class CRecordingPrompts : public IOptionPrompts {
public:
    void ShowNotice(HWND parent, const std::wstring& text) override;
    bool AskAgreement(HWND parent) override;
    bool PickFolder(HWND parent, const std::wstring& initialFolder, const std::wstring& title,
                    std::wstring* folder) override;

    std::vector<std::wstring> notices;
    int agreements = 0;
    bool agree = true;
    std::wstring folderToPick;
    std::wstring pickTitle;
};

// The informer of the refresh: the customer number does not change.
class CSameCustomer : public ICustomerNumberSource {
public:
    bool GetCustomerNumber(const CProxySettings&, std::wstring* number) override;
    volatile LONG calls = 0;
};

// Runs the script on a thread of its own once the event is set, with the
// window, and closes the window afterwards if the script left it open. The
// caller runs the modal loop meanwhile (run()); when run() returns without
// showing the window, the script does not run.
INT_PTR DriveModal(HANDLE shown, const std::function<HWND()>& window, const std::function<INT_PTR()>& run,
                   const std::function<void(HWND)>& script);

// A button clicked the way the mouse does it.
void Click(HWND dialog, int id);
void SetText(HWND dialog, int id, const std::wstring& text);
std::wstring Text(HWND dialog, int id);
bool Checked(HWND dialog, int id);
bool Enabled(HWND dialog, int id);
void Select(HWND dialog, int id, int row);
int Selected(HWND dialog, int id);
// Waits until the window has painted everything.
void Settle(HWND window);
// Screenshot of the display into <build>/screenshots/settings/<name>.png;
// the number of pixels of the window's client area in the colour, -1 when no
// screenshot could be taken.
int Screenshot(const std::string& name, HWND window, COLORREF colour);

}  // namespace settingswindow
