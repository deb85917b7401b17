// The demo's helper inside the Wine prefix (scripts/demo.sh). It prepares the
// product's side of the demo with the updater's own code, so that the files
// and values have exactly the form the updater reads, and it ends the
// updater the way its menu does.
//
//   DemoSetup product <install folder> <db server> <db port> <database> <history pass phrase>
//       the registry values ExecuteDir, LastConType "CS", CustUrl "" and
//       HistoryPassPhrase of the current user, and TarvexDB.dat in the install
//       folder (the default user and password); prints what it wrote.
//   DemoSetup exit <seconds>
//       sends the exit command to the window "Tarvex Updater" (again while
//       the updater refuses it) and waits for its process to end; exit code
//       0 when it ended, 1 when there was no such window, 2 when it did not
//       end in time.
//   DemoSetup open
//       sends the tray's open command to the window "Tarvex Updater", which
//       shows it; exit code 0 when sent, 1 when there was no such window.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "agent/accessors/DBConnectionInfo.h"
#include "base/core/RegistryFunctions.h"
#include "base/core/ScopedHandle.h"
#include "base/core/StringConvert.h"
#include "window/res/resource.h"

namespace {

const wchar_t kMainWindowTitle[] = L"Tarvex Updater";

void Print(const std::wstring& line) { std::printf("%s\n", ToUtf8(line).c_str()); }

int Product(const std::wstring& folder, const std::wstring& server, const std::wstring& port,
            const std::wstring& database, const std::wstring& passPhrase) {
    const unsigned long portNumber = std::wcstoul(port.c_str(), nullptr, 10);
    if (folder.empty() || server.empty() || database.empty() || portNumber == 0 || portNumber > 65535) {
        Print(L"DemoSetup product: an install folder, a server, a port of 1-65535 and a database are needed");
        return 1;
    }
    SetExecuteDir(folder);
    SetLastConType(L"CS");
    SetCustUrl(L"");
    if (!WriteRegistryString(HKEY_CURRENT_USER, kProductUpdateKey, L"HistoryPassPhrase", passPhrase.c_str())) {
        Print(L"HistoryPassPhrase could not be written");
        return 1;
    }
    if (GetExecuteDir() != folder || GetLastConType() != L"CS") {
        Print(L"the product's registry values could not be written");
        return 1;
    }
    Print(L"registry: ExecuteDir=" + GetExecuteDir() + L", LastConType=" + GetLastConType() +
          L", CustUrl=\"\", HistoryPassPhrase set");

    CDBConnectionInfo info(folder);
    if (!info.Open() || !info.SetServer(server) || !info.SetPort(static_cast<unsigned short>(portNumber)) ||
        !info.SetDatabase(database)) {
        Print(L"TarvexDB.dat could not be written in " + folder);
        return 1;
    }
    CDBConnectionInfo check(folder);
    if (!check.Open() || check.GetServer() != server || check.GetDatabase() != database) {
        Print(L"TarvexDB.dat does not read back in " + folder);
        return 1;
    }
    Print(L"TarvexDB.dat: server " + check.GetServer() + L"," + std::to_wstring(check.GetPort()) + L", database " +
          check.GetDatabase() + L", user " + check.GetUserID() + L" (encrypted, " + check.GetFilePath() + L")");
    return 0;
}

int Exit(const std::wstring& seconds) {
    const HWND window = ::FindWindowW(nullptr, kMainWindowTitle);
    if (!window) {
        Print(L"no window \"Tarvex Updater\"");
        return 1;
    }
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    CScopedKernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!process) {
        Print(L"the updater's process (pid " + std::to_wstring(pid) + L") cannot be waited for");
        return 2;
    }
    // The updater refuses to exit while a run is busy: the command goes again every two seconds.
    const unsigned long limit = std::wcstoul(seconds.c_str(), nullptr, 10);
    for (unsigned long waited = 0; waited < (limit ? limit : 60); waited += 2) {
        ::PostMessageW(window, WM_COMMAND, ID_TRAY_EXIT, 0);
        if (::WaitForSingleObject(process.Get(), 2000) == WAIT_OBJECT_0) {
            Print(L"the updater (pid " + std::to_wstring(pid) + L") ended");
            return 0;
        }
    }
    Print(L"the updater (pid " + std::to_wstring(pid) + L") did not end in time");
    return 2;
}

int Open() {
    const HWND window = ::FindWindowW(nullptr, kMainWindowTitle);
    if (!window || !::PostMessageW(window, WM_COMMAND, ID_TRAY_OPEN, 0)) {
        Print(L"no window \"Tarvex Updater\"");
        return 1;
    }
    Print(L"open command sent to the updater's main window");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"product" && argc == 7) return Product(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (command == L"exit" && argc == 3) return Exit(argv[2]);
    if (command == L"open" && argc == 2) return Open();
    Print(L"usage: DemoSetup product <install folder> <db server> <db port> <database> <history pass phrase>");
    Print(L"       DemoSetup exit <seconds>");
    Print(L"       DemoSetup open");
    return 1;
}
