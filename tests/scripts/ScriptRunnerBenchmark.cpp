// Runs a script of single-statement batches through the script runner and
// prints the rate. run-benchmark.sh compares it with the sqlite3 shell.
// usage: script_runner_benchmark.exe <unix path of the database> <batches>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "engine/ScriptRunner.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fwprintf(stderr, L"usage: script_runner_benchmark <unix path of the database> <batches>\n");
        return 2;
    }
    const std::wstring database = argv[1];
    const long batches = wcstol(argv[2], nullptr, 10);
    // The same settings as the shell side: synchronous NORMAL, rollback journal.
    const std::wstring connection = L"Driver=SQLite3;Database=" + database + L";SyncPragma=NORMAL;";
    std::unique_ptr<IScriptRunner> runner(CreateScriptRunner(connection, L"", L""));
    if (!runner) {
        fwprintf(stderr, L"cannot connect to %ls\n", database.c_str());
        return 1;
    }
    if (!runner->ExecuteBatch(L"CREATE TABLE BENCH (ID INTEGER, NAME NVARCHAR(40))")) {
        fwprintf(stderr, L"%ls\n", runner->GetErrorMessage().c_str());
        return 1;
    }
    testsupport::CTempDir dir(L"bench");
    const std::wstring script = dir.File(L"XAD20080301.SQL");
    std::string text;
    for (long i = 1; i <= batches; ++i) {
        text += "INSERT INTO BENCH (ID, NAME) VALUES (" + std::to_string(i) + ", 'name " + std::to_string(i) +
                "')\r\nGO\r\n";
    }
    testsupport::WriteFileBytes(script, text);
    runner->AddScriptFile(script);

    LARGE_INTEGER frequency, start, stop;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    const long result = runner->Start(nullptr);
    ::QueryPerformanceCounter(&stop);
    if (result != 1) {
        fwprintf(stderr, L"%ls\n", runner->GetErrorMessage().c_str());
        return 1;
    }
    const double seconds = static_cast<double>(stop.QuadPart - start.QuadPart) / frequency.QuadPart;
    wprintf(L"runner: %ld batches in %.2f s = %.0f batches/s\n", batches, seconds, batches / seconds);
    return 0;
}
