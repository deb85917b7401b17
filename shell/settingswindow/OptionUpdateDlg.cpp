/*
 * Fills and reads the update-settings page. OnInitDialog adds the combo-box rows once; after that,
 * ShowValues copies a COptionValues into the radios, checkboxes and combo selections, and
 * ReadControls copies them back. ShowValues therefore has to run after OnInitDialog. The schedule
 * controls are enabled only while automatic update is chosen. Choosing automatic update asks
 * IOptionPrompts for the user's agreement, and a refusal falls back to notice only. PaintExtra
 * draws a rectangular frame on the page.
 */
#include "shell/settingswindow/OptionUpdateDlg.h"

#include <cwchar>
#include <string>

#include "shell/settingswindow/IOptionPrompts.h"
#include "window/res/resource.h"

namespace {
// Every control that only applies to automatic update; EnableSchedule enables or disables them all
// together.
const int kScheduleItems[] = {IDC_CYCLIC_LIST, IDC_FIXED_DAY_LIST, IDC_FIXED_TIME_LIST,
                              IDC_UPDATE_CYCLIC, IDC_UPDATE_FIXED, IDC_UPDATE_AT_START};
}  // namespace

COptionUpdateDlg::COptionUpdateDlg(HWND parent, IOptionPrompts& prompts)
    : COptionPage(IDD_OPTION_UPDATE, parent, {{0, 181}, {253, kWidth - 1}}), m_prompts(prompts) {}

BOOL COptionUpdateDlg::OnInitDialog() {
    COptionPage::OnInitDialog();
    HWND cyclic = GetItem(IDC_CYCLIC_LIST);
    wchar_t row[64];
    // Rows are added in order, from 1 hour up to 11 hours.
    for (int hours = 1; hours <= 11; ++hours) {
        swprintf(row, 64, L"%d시간 마다 실행", hours);
        ::SendMessageW(cyclic, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
    }
    HWND days = GetItem(IDC_FIXED_DAY_LIST);
    // Eight rows: every day first, then one row per weekday starting with Sunday.
    for (const wchar_t* day : {L"매일", L"매주 일요일", L"매주 월요일", L"매주 화요일", L"매주 수요일",
                               L"매주 목요일", L"매주 금요일", L"매주 토요일"}) {
        ::SendMessageW(days, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(day));
    }
    HWND hours = GetItem(IDC_FIXED_TIME_LIST);
    for (int hour = 0; hour < 24; ++hour) {
        // hour % 12 turns both 0 and 12 into 0, which is shown as 12; for example, hour 13 gives
        // 1, printed "01" after the afternoon prefix.
        const int shown = hour % 12;
        if (shown == 0) {
            swprintf(row, 64, L"%ls 12:00에 실행", hour < 12 ? L"오전" : L"오후");
        } else {
            swprintf(row, 64, L"%ls %02d:00에 실행", hour < 12 ? L"오전" : L"오후", shown);
        }
        ::SendMessageW(hours, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
    }
    return FALSE;
}

void COptionUpdateDlg::SelectRow(int id, int row) const {
    ::SendMessageW(GetItem(id), CB_SETCURSEL, static_cast<WPARAM>(row), 0);
}

int COptionUpdateDlg::SelectedRow(int id) const {
    // CB_ERR (-1) comes back when no row is selected, and ReadControls stores it unchanged.
    return static_cast<int>(::SendMessageW(GetItem(id), CB_GETCURSEL, 0, 0));
}

void COptionUpdateDlg::EnableSchedule(bool on) {
    for (int id : kScheduleItems) EnableItem(id, on);
}

void COptionUpdateDlg::ShowValues(const COptionValues& v) {
    SetChecked(IDC_UPDATE_AUTO, v.automatic);
    // The notify radio is always set to the opposite of automatic.
    SetChecked(IDC_UPDATE_NOTIFY, !v.automatic);
    SetChecked(IDC_UPDATE_CYCLIC, v.cyclic);
    SetChecked(IDC_UPDATE_FIXED, v.fixedTime);
    SetChecked(IDC_UPDATE_AT_START, v.atStart);
    SelectRow(IDC_CYCLIC_LIST, v.cyclicIndex);
    SelectRow(IDC_FIXED_DAY_LIST, v.dayIndex);
    SelectRow(IDC_FIXED_TIME_LIST, v.hourIndex);
    EnableSchedule(v.automatic);
}

void COptionUpdateDlg::ReadControls(COptionValues& v) const {
    v.automatic = IsChecked(IDC_UPDATE_AUTO);
    v.cyclic = IsChecked(IDC_UPDATE_CYCLIC);
    v.fixedTime = IsChecked(IDC_UPDATE_FIXED);
    v.atStart = IsChecked(IDC_UPDATE_AT_START);
    v.cyclicIndex = SelectedRow(IDC_CYCLIC_LIST);
    v.dayIndex = SelectedRow(IDC_FIXED_DAY_LIST);
    v.hourIndex = SelectedRow(IDC_FIXED_TIME_LIST);
}

// Judged from the controls' current state, not from the values last passed to ShowValues.
bool COptionUpdateDlg::HasAutoChoice() const {
    COptionValues v;
    ReadControls(v);
    return v.HasAutoChoice();
}

void COptionUpdateDlg::OnAutoUpdate() {
    // The two radios lie in groups of their own: each click sets both.
    SetChecked(IDC_UPDATE_AUTO, true);
    SetChecked(IDC_UPDATE_NOTIFY, false);
    EnableSchedule(true);
    // The page already shows automatic while the agreement is asked; a refusal reverts it to
    // notice only.
    if (!m_prompts.AskAgreement(GetHwnd())) OnNotifyOnly();
}

void COptionUpdateDlg::OnNotifyOnly() {
    SetChecked(IDC_UPDATE_AUTO, false);
    SetChecked(IDC_UPDATE_NOTIFY, true);
    EnableSchedule(false);
}

bool COptionUpdateDlg::OnCommand(WORD id, WORD code, HWND) {
    // Only clicks are handled; every other notification returns false so the base page can handle
    // it.
    if (code != BN_CLICKED) return false;
    if (id == IDC_UPDATE_AUTO) {
        OnAutoUpdate();
        return true;
    }
    if (id == IDC_UPDATE_NOTIFY) {
        OnNotifyOnly();
        return true;
    }
    return false;
}

void COptionUpdateDlg::PaintExtra(HDC dc) {
    ::MoveToEx(dc, 21, 70, nullptr);
    ::LineTo(dc, 335, 70);
    ::LineTo(dc, 335, 230);
    ::LineTo(dc, 21, 230);
    ::LineTo(dc, 21, 70);
}
