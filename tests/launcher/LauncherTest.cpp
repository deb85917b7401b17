/*
 * Tests the updater-start code in two ways: the path and command builders are checked as plain
 * functions, and then the launcher is run for real. For each real run, the launcher binary is
 * copied into a fresh temporary folder under a chosen file name, sometimes beside an updater copy
 * that records how it was started. Wine is told which Windows version to report for that file
 * name. The test then checks the launcher's exit code and, when an updater is present, the exact
 * command line and show state that the updater received.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "StandInRecorder.h"
#include "TestSupport.h"
#include "launcher/UpdaterStart.h"

using testsupport::BinFolder;
using testsupport::CStandInRecorder;
using testsupport::CTempDir;
using testsupport::CopyFileTo;
using testsupport::CWineVersionFor;

namespace {

// One launch scenario. Every row with an updater expects exit code 1, and every row without one
// expects 0, so the exit code alone shows whether a start happened.
struct LaunchCase {
    const char* what;
    const wchar_t* launcherName;  // the launcher's file name in its folder
    const wchar_t* wineVersion;   // null: the prefix's own (Windows 7)
    std::wstring arguments;
    bool updaterPresent;
    DWORD exitCode;
    bool elevated;                // started through the shell ("runas"), which gives a show state
};

}  // namespace

// UpdaterProgramPath joins the folder and the updater's file name with a single backslash. A
// folder that already ends in one, such as the root "C:\", gives no doubled separator.
TEST(LauncherTest, BuildsTheUpdaterCommandFromItsOwnFolder) {
    EXPECT_EQ(L"C:\\Tarvex\\Update\\Velmora.exe", UpdaterProgramPath(L"C:\\Tarvex\\Update"));
    EXPECT_EQ(L"C:\\Velmora.exe", UpdaterProgramPath(L"C:\\"));
    // The program path is always quoted because it may contain spaces, as here. A space and the
    // arguments are appended only when the arguments are non-empty.
    EXPECT_EQ(L"\"C:\\a b\\Velmora.exe\"", BuildUpdaterCommand(L"C:\\a b\\Velmora.exe", L""));
    EXPECT_EQ(L"\"C:\\a b\\Velmora.exe\" auto", BuildUpdaterCommand(L"C:\\a b\\Velmora.exe", L"auto"));
    // Longer than the system takes: refused, not cut.
    EXPECT_FALSE(StartUpdater(L"C:\\Tarvex\\Update", std::wstring(40000, L'x'), 100));
}

TEST(LauncherTest, StartsTheUpdaterOfItsFolderWithItsArguments) {
    // At 1 + 600 + 1 + 1 + 13 characters, this is well past 259. The embedded quotes check that
    // the arguments are passed on verbatim rather than re-parsed.
    const std::wstring longArguments = L"/" + std::wstring(600, L'a') + L"/ \"quoted text\"";
    const LaunchCase cases[] = {
        {"no arguments", L"Tolvane.exe", nullptr, L"", true, 1, false},
        {"auto", L"Tolvane.exe", nullptr, L"auto", true, 1, false},
        {"arguments longer than 259 characters", L"Tolvane.exe", nullptr, longArguments, true, 1, false},
        {"another file name", L"Starter.exe", nullptr, L"auto", true, 1, false},
        {"no updater", L"Tolvane.exe", nullptr, L"auto", false, 0, false},
        {"Windows 10", L"TolvaneWin10.exe", L"win10", L"auto", true, 1, false},
        {"Windows 6.0 workstation", L"TolvaneVista.exe", L"vista", L"auto", true, 1, true},
        {"Windows 6.0 workstation without arguments", L"TolvaneVista.exe", L"vista", L"", true, 1, true},
        {"Windows 6.0 server", L"TolvaneServer.exe", L"win2008", L"auto", true, 1, true},
        {"Windows 6.0 without updater", L"TolvaneVista.exe", L"vista", L"auto", false, 0, true},
    };
    // Each case gets its own temporary folder and recorder, so copies and records from one case
    // cannot be counted in the next.
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(c.what);
        CTempDir dir(L"launcher");
        CStandInRecorder recorder(dir.Path());
        // Quit is signalled before the launch, so the recording updater writes its line and exits
        // at once instead of waiting.
        recorder.Quit();  // the stand-in records its start and ends
        const std::wstring launcher = dir.File(c.launcherName);
        // The launcher is copied under the case's file name because the Wine version setting below
        // is keyed by that name.
        ASSERT_TRUE(CopyFileTo(BinFolder() + L"\\Tolvane.exe", launcher));
        if (c.updaterPresent) {
            ASSERT_TRUE(CopyFileTo(BinFolder() + L"\\velmora_standin.exe", dir.File(L"Velmora.exe")));
        }
        CWineVersionFor version(c.launcherName, c.wineVersion);
        ASSERT_TRUE(version.Applied());

        // The launch command is built in the same quoted form the updater is expected to receive,
        // so the comparison below checks exact forwarding.
        std::wstring command = L"\"" + launcher + L"\"";
        if (!c.arguments.empty()) command += L" " + c.arguments;
        // 99 matches neither expected exit code, so a RunProcess that never set the code cannot
        // pass.
        DWORD code = 99;
        ASSERT_TRUE(testsupport::RunProcess(command, dir.Path(), 30000, &code));
        EXPECT_EQ(c.exitCode, code);
        // With no updater nothing is recorded, so only the exit code is checked.
        if (!c.updaterPresent) continue;

        ASSERT_TRUE(recorder.WaitForLines(1, 30000));
        auto starts = recorder.Starts();
        ASSERT_EQ(1u, starts.size());
        // The updater is expected to come from the launcher's own folder, quoted, and followed by
        // the launcher's own arguments unchanged.
        std::wstring expected = L"\"" + dir.File(L"Velmora.exe") + L"\"";
        if (!c.arguments.empty()) expected += L" " + c.arguments;
        EXPECT_EQ(expected, starts[0].commandLine);
        // Only the Windows 6.0 rows are elevated. There the shell supplies SW_SHOWNORMAL, while a
        // direct start reports -1.
        if (c.elevated) {
            EXPECT_EQ(SW_SHOWNORMAL, starts[0].show);
        } else {
            EXPECT_EQ(-1, starts[0].show);  // a plain process start with zeroed start-up information
        }
    }
}
