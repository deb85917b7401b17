/*
 * Converts between the backup interval in hours in COptionValues and the page's five interval
 * radio buttons, in both directions.
 */
#include "shell/settingswindow/OptionDatabaseDlg.h"

#include "window/res/resource.h"

namespace {
const struct {
    int id;
    unsigned hours;
} kIntervals[] = {{IDC_BACKUP_1H, 1}, {IDC_BACKUP_2H, 2}, {IDC_BACKUP_3H, 3}, {IDC_BACKUP_4H, 4}, {IDC_BACKUP_24H, 24}};
}  // namespace

COptionDatabaseDlg::COptionDatabaseDlg(HWND parent)
    : COptionPage(IDD_OPTION_DATABASE, parent, {{0, 78}, {175, kWidth - 1}}) {}

void COptionDatabaseDlg::ShowValues(const COptionValues& v) {
    // An hours value that matches no entry, such as 6, shows the 1-hour button checked.
    int checked = IDC_BACKUP_1H;
    for (const auto& interval : kIntervals) {
        if (interval.hours == v.backupHours) checked = interval.id;
    }
    for (const auto& interval : kIntervals) SetChecked(interval.id, interval.id == checked);
    SetChecked(IDC_PERIODIC_OFF, true);
    SetChecked(IDC_PERIODIC_DAILY, false);
}

void COptionDatabaseDlg::ReadControls(COptionValues& v) const {
    // The value stays 1 when no interval button is checked; otherwise the last checked button in
    // table order wins.
    v.backupHours = 1;
    for (const auto& interval : kIntervals) {
        if (IsChecked(interval.id)) v.backupHours = interval.hours;
    }
    v.periodicBackup = IsChecked(IDC_PERIODIC_DAILY);
}
