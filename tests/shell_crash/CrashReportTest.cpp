/*
 * Tests the crash report and the restart after a crash. Small tests call MakeReportPath,
 * GetExceptionName, GetLogicalAddress and RestartProgram in this process. End-to-end tests copy
 * the crasher beside a temporary report as Velmora.exe, start it with a crash kind, find its
 * notice dialog, answer it, then check the exit code, any child process, the restart log and the
 * new report block. A named semaphore, a mutex and an event, passed through environment variables,
 * link each test to the restarted program.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <regex>
#include <string>
#include <vector>

#include "ReadabilityCheck.h"
#include "StandInRecorder.h"
#include "TestSupport.h"
#include "WindowPicture.h"
#include "base/core/ScopedHandle.h"
#include "base/core/StringConvert.h"
#include "shell/crash/CrashReport.h"
#include "shell/crash/CrashRestart.h"

using testsupport::BinFolder;
using testsupport::CopyFileTo;
using testsupport::CTempDir;

namespace {

// noinline keeps a real body in the program's own code, so its address can be looked up by module
// and section; the call further down keeps the function in use.
__attribute__((noinline)) int SomeCodeOfThisProgram(int x) { return x * 3 + 1; }

// Cuts only at CRLF, so a lone "\n" stays inside a line. Example: "a\r\n\r\n" gives "a", then ""
// for the text between the two CRLFs, and stops when from reaches the end, so no extra empty
// element follows.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from <= text.size()) {
        size_t end = text.find("\r\n", from);
        if (end == std::string::npos) {
            if (from < text.size()) lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

// Every block starts with its "Unhandled exception:" line.
std::vector<std::string> ReportBlocks(const std::string& report) {
    // Each block runs from one header to the next header or to the end; text before the first
    // header is dropped, and searching from at + 1 keeps the same header from being found again.
    std::vector<std::string> blocks;
    const std::string head = "Unhandled exception: ";
    size_t at = report.find(head);
    while (at != std::string::npos) {
        size_t next = report.find(head, at + 1);
        blocks.push_back(report.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return blocks;
}

// Fields are filled only when their line matches; otherwise they stay empty and a failure has
// already been added.
struct ParsedBlock {
    std::string code;          // "C0000005 ACCESS_VIOLATION"
    std::string faultAddress;  // 16 digits
    std::string faultSection;  // "01:00001234"
    std::string faultModule;
    std::vector<std::string> frameTexts;  // what follows address and frame
};

// Checks the layout of one block line by line; returns what it holds.
ParsedBlock CheckBlock(const std::string& block) {
    ParsedBlock parsed;
    std::vector<std::string> lines = SplitLines(block);
    const std::string hex16 = "[0-9A-F]{16}";
    size_t i = 0;
    // Past the last line, next returns "<missing>", so a short block fails its expectations
    // instead of reading out of range.
    auto next = [&]() -> std::string { return i < lines.size() ? lines[i++] : std::string("<missing>"); };
    auto expect = [&](const std::string& pattern) {
        std::string line = next();
        EXPECT_TRUE(std::regex_match(line, std::regex(pattern))) << "line " << i << ": " << line;
        return line;
    };
    expect("Unhandled exception: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d");
    std::string code = expect("Exception code: [0-9A-F]{8} .*");
    // Skipping the 16 characters of "Exception code: " leaves the code and its name, for example
    // "C0000005 ACCESS_VIOLATION".
    parsed.code = code.substr(16);
    std::smatch m;
    std::string fault = next();
    // Captures the 16-digit address, the "section:offset" pair and the rest of the line as the
    // module.
    if (std::regex_match(fault, m, std::regex("Fault address:  (" + hex16 + ") ([0-9A-F]{2}:[0-9A-F]{8}) (.*)"))) {
        parsed.faultAddress = m[1];
        parsed.faultSection = m[2];
        parsed.faultModule = m[3];
    } else {
        ADD_FAILURE() << "fault line: " << fault;
    }
    // The line must start with a lone line feed, which stays in this line because SplitLines cuts
    // only at CRLF.
    expect("\nRegisters:");
    for (const char* r : {"RAX", "RBX", "RCX", "RDX", "RSI", "RDI", "R8", "R9", "R10", "R11", "R12", "R13", "R14",
                          "R15"}) {
        expect(std::string(r) + ":" + hex16);
    }
    expect("CS:RIP:[0-9A-F]{4}:" + hex16);
    expect("SS:RSP:[0-9A-F]{4}:" + hex16 + "  RBP:" + hex16);
    expect("DS:[0-9A-F]{4}  ES:[0-9A-F]{4}  FS:[0-9A-F]{4}  GS:[0-9A-F]{4}");
    expect("Flags:[0-9A-F]{8}");
    expect("Call stack:");
    expect("Address\tFrame");
    // Frames are read until the first empty line, which must be the block's last line.
    while (i < lines.size() && !lines[i].empty()) {
        std::string frame = next();
        // The text follows the frame address at once.
        if (std::regex_match(frame, m, std::regex(hex16 + "\t" + hex16 + "([^\t].*)"))) {
            std::string rest = m[1];
            // Either a name with "+hex offset" or a "section:offset" pair, each followed by a
            // space and more text.
            EXPECT_TRUE(std::regex_match(rest, std::regex(".+\\+[0-9A-F]+ .*")) ||
                        std::regex_match(rest, std::regex("[0-9A-F]{4}:[0-9A-F]{8} .*")))
                << frame;
            parsed.frameTexts.push_back(rest);
        } else {
            ADD_FAILURE() << "frame line: " << frame;
        }
    }
    // The frame loop stops at the empty line without consuming it, so i points at the last line
    // when the layout is right.
    EXPECT_EQ(lines.size() - 1, i) << "the block ends with one empty line";
    if (i < lines.size()) {
        EXPECT_EQ("", lines[i]);
    }
    EXPECT_EQ("\r\n\r\n", block.substr(block.size() - 4));
    return parsed;
}

// Polls every 20 ms until timeoutMs has passed. The unsigned subtraction of tick counts still
// works when the counter wraps. The callback stops at the first visible window of the standard
// dialog class owned by pid.
HWND FindDialogOf(DWORD pid, DWORD timeoutMs) {
    struct Search {
        DWORD pid;
        HWND found;
    } search = {pid, nullptr};
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < timeoutMs) {
        ::EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                Search* s = reinterpret_cast<Search*>(param);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                wchar_t cls[16] = {};
                ::GetClassNameW(window, cls, 16);
                if (owner == s->pid && ::IsWindowVisible(window) && wcscmp(cls, L"#32770") == 0) {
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

// Lists only direct children of pid from one process snapshot; returns an empty list if the
// snapshot or its first entry fails.
std::vector<DWORD> ChildrenOf(DWORD pid) {
    std::vector<DWORD> children;
    CScopedFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    if (!snapshot || !::Process32FirstW(snapshot.Get(), &entry)) return children;
    do {
        if (entry.th32ParentProcessID == pid) children.push_back(entry.th32ProcessID);
    } while (::Process32NextW(snapshot.Get(), &entry));
    return children;
}

// Reads at most 255 characters, which is enough for the countdown title.
std::wstring WindowText(HWND window) {
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    return text;
}

// How each crash case answers the notice; only Escape means no restart is expected.
enum class Answer { Ok, Escape, Countdown };

// One end-to-end crash: the argument passed to the crasher, and what its report block must show.
struct CrashCase {
    const char* what;
    const wchar_t* kind;
    const char* code;           // code and name in the report
    bool faultInProgram;        // the fault address lies in the program's own code
    const char* function;       // a function the stack walk must name
    Answer answer;
};

}  // namespace

// Worked cases: ".exe" and ".html" become ".rpt", a dot in the folder name is ignored, and a
// two-letter ".ex" or no extension leaves the path unchanged.
TEST(CrashReportTest, ReportPathReplacesAnExtensionOfAtLeastThreeCharacters) {
    const struct {
        const char* program;
        const char* report;
    } cases[] = {
        {"C:\\Tarvex\\Velmora.exe", "C:\\Tarvex\\Velmora.rpt"},
        {"C:\\Tarvex\\Velmora.html", "C:\\Tarvex\\Velmora.rpt"},
        {"C:\\Tar.vex\\Velmora.1.exe", "C:\\Tar.vex\\Velmora.1.rpt"},
        {"C:\\Tar.vex\\Velmora", "C:\\Tar.vex\\Velmora"},
        {"C:\\Tarvex\\Velmora.ex", "C:\\Tarvex\\Velmora.ex"},
        {"Velmora.exe", "Velmora.rpt"},
    };
    for (const auto& c : cases) {
        char out[MAX_PATH];
        MakeReportPath(c.program, out, MAX_PATH);
        EXPECT_STREQ(c.report, out) << c.program;
    }
    // With an 8-byte buffer the result is cut to 7 characters plus the terminator: "C:\Tarv".
    char small[8];
    MakeReportPath("C:\\Tarvex\\Velmora.exe", small, sizeof(small));
    EXPECT_STREQ("C:\\Tarv", small);
}

TEST(CrashReportTest, NamesExceptionCodesByTheirConstants) {
    const struct {
        DWORD code;
        const char* name;
    } cases[] = {
        {0x80000001, "GUARD_PAGE"},           {0x80000003, "BREAKPOINT"},
        {0xC0000005, "ACCESS_VIOLATION"},     {0xC000001D, "ILLEGAL_INSTRUCTION"},
        {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"}, {0xC0000094, "INT_DIVIDE_BY_ZERO"},
        {0xC0000096, "PRIV_INSTRUCTION"},     {0xC00000FD, "STACK_OVERFLOW"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.name, GetExceptionName(c.code)) << std::hex << c.code;
    // Other codes: the system's text for it, without its line break, or nothing.
    std::string compiler = GetExceptionName(0xE06D7363);
    EXPECT_EQ(std::string::npos, compiler.find_first_of("\r\n"));
}

TEST(CrashReportTest, FindsTheModuleSectionAndOffsetOnlyInsideImages) {
    char module[MAX_PATH] = {};
    DWORD section = 0;
    DWORD offset = 0;
    // This function lies in the test program's image, so the module is the program's own path and
    // the section is the first one.
    ASSERT_TRUE(GetLogicalAddress(reinterpret_cast<const void*>(&SomeCodeOfThisProgram), module, MAX_PATH, section,
                                  offset));
    char program[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    EXPECT_STREQ(program, module);
    EXPECT_EQ(1u, section);  // .text
    EXPECT_GT(offset, 0u);
    // Calls the function so it stays in use; 2 * 3 + 1 = 7.
    EXPECT_EQ(3 * 2 + 1, SomeCodeOfThisProgram(2));

    // Address 0 (a null call) and memory outside any image: no module, no reading of headers.
    std::vector<char> heap(64);
    // Null, a heap block and a stack array are all outside any image. The output buffers must keep
    // their old contents when the call fails.
    const void* outside[] = {nullptr, heap.data(), &module};
    for (const void* address : outside) {
        char none[MAX_PATH] = "unchanged";
        DWORD s = 99;
        DWORD o = 99;
        EXPECT_FALSE(GetLogicalAddress(address, none, MAX_PATH, s, o)) << address;
        EXPECT_STREQ("unchanged", none);
    }
}

namespace {
// Set by RecordStart, which RestartProgram calls in place of really starting a process.
std::wstring g_started;
bool g_mutexGoneAtStart = false;
const wchar_t kRestartMutex[] = L"VelmoraRestartTestMutex";

// OpenMutexW fails once the last handle to the named mutex is closed, so g_mutexGoneAtStart shows
// whether the restart released it first.
bool RecordStart(const std::wstring& commandLine) {
    g_started = commandLine;
    CScopedKernelHandle still(::OpenMutexW(SYNCHRONIZE, FALSE, kRestartMutex));
    g_mutexGoneAtStart = !still;
    return true;
}
}  // namespace

TEST(CrashReportTest, TheRestartReleasesTheSingleInstanceMutexBeforeItStartsTheProgram) {
    // The only handle to this mutex is handed to SetRestartMutex, so closing it inside
    // RestartProgram makes the name vanish.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, kRestartMutex);
    ASSERT_NE(nullptr, mutex);
    SetRestartMutex(mutex);
    EXPECT_TRUE(RestartProgram(&RecordStart));
    EXPECT_TRUE(g_mutexGoneAtStart);
    wchar_t program[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    // Expected command line: just the quoted path of this program.
    EXPECT_EQ(L"\"" + std::wstring(program) + L"\"", g_started) << "the program itself, without arguments";
    // Handed over once: a second restart closes nothing.
    EXPECT_TRUE(RestartProgram(&RecordStart));
}

TEST(CrashReportTest, ACrashOnAWorkerThreadWritesOneBlockAndRestartsWhenTheNoticeSaysSo) {
    // faultInProgram is false for the null call, whose fault address is 0, and for the C++ throw,
    // which is raised outside the program's code.
    const CrashCase cases[] = {
        {"access violation, OK pressed", L"access", "C0000005 ACCESS_VIOLATION", true, "CrashByAccessViolation",
         Answer::Ok},
        {"null call, countdown runs out", L"null", "C0000005 ACCESS_VIOLATION", false, "CrashThread",
         Answer::Countdown},
        {"stack overflow, OK pressed", L"overflow", "C00000FD STACK_OVERFLOW", true, "RecurseUntilOverflow",
         Answer::Ok},
        {"uncaught C++ exception, Escape pressed", L"cxx", "20474343 ", false, "ThrowUncaught", Answer::Escape},
    };
    CTempDir dir(L"crash");
    const std::wstring program = dir.File(L"Velmora.exe");
    // The copy is named Velmora.exe so that its report becomes Velmora.rpt beside it, as
    // MakeReportPath derives.
    ASSERT_TRUE(CopyFileTo(BinFolder() + L"\\velmora_crasher.exe", program));
    const std::wstring report = dir.File(L"Velmora.rpt");
    const std::wstring log = dir.File(L"restart.log");
    // The process id in every name keeps kernel objects apart from those of other test runs.
    const std::wstring suffix = std::to_wstring(::GetCurrentProcessId());
    const std::wstring signalName = L"VelmoraCrashSignal_" + suffix;
    // Each restarted program releases this semaphore once, so one wait per case matches one
    // restart.
    CScopedKernelHandle signal(::CreateSemaphoreW(nullptr, 0, 100, signalName.c_str()));
    ::SetEnvironmentVariableW(L"VELMORA_CRASH_LOG", log.c_str());
    ::SetEnvironmentVariableW(L"VELMORA_CRASH_SIGNAL", signalName.c_str());

    size_t blocksBefore = 0;
    size_t restartsBefore = 0;
    int index = 0;
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.what);
        ++index;
        // Fresh mutex and quit names for each case mean the "first" record depends only on this
        // case's crashed program releasing its mutex.
        const std::wstring mutexName = L"VelmoraCrashMutex_" + suffix + L"_" + std::to_wstring(index);
        const std::wstring quitName = L"VelmoraCrashQuit_" + suffix + L"_" + std::to_wstring(index);
        // Manual reset: once set, it stays signalled for the restarted program's wait.
        CScopedKernelHandle quit(::CreateEventW(nullptr, TRUE, FALSE, quitName.c_str()));
        ::SetEnvironmentVariableW(L"VELMORA_CRASH_MUTEX", mutexName.c_str());
        ::SetEnvironmentVariableW(L"VELMORA_CRASH_QUIT", quitName.c_str());

        CScopedKernelHandle crasher(testsupport::StartProcess(L"\"" + program + L"\" " + c.kind, dir.Path()));
        ASSERT_TRUE(crasher);
        const DWORD pid = ::GetProcessId(crasher.Get());
        HWND notice = FindDialogOf(pid, 30000);
        ASSERT_NE(nullptr, notice) << "no crash notice";
        const std::wstring pictures = PictureFolder();
        if (!pictures.empty()) {
            // The notice belongs to the crashed program: its picture is taken there.
            EXPECT_TRUE(SaveWindowPictureInItsProcess(notice, BinFolder() + L"\\velmora_readability_probe.dll",
                                                      dir.Path(),
                                                      pictures + L"\\crash_notice_" + std::to_wstring(index) + L".bmp"));
        }
        // The countdown case reads its numbers from this item.
        HWND title = ::GetDlgItem(notice, 1056);
        ASSERT_NE(nullptr, title);
        switch (c.answer) {
        case Answer::Ok:
            ::SendMessageW(::GetDlgItem(notice, IDOK), BM_CLICK, 0, 0);
            break;
        case Answer::Escape:
            ::PostMessageW(::GetDlgItem(notice, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
            ::PostMessageW(::GetDlgItem(notice, IDOK), WM_KEYUP, VK_ESCAPE, 0);
            break;
        case Answer::Countdown: {
            // Ticks of the countdown's timer; the title counts down and the notice ends by itself.
            int last = 11;
            for (int tick = 0; tick < 30 && ::IsWindow(notice); ++tick) {
                ::SendMessageW(notice, WM_TIMER, 2, 0);
                if (!::IsWindow(notice)) break;
                int seconds = 0;
                const std::wstring text = WindowText(title);
                // Titles that do not parse, or repeat the last number, are skipped.
                if (swscanf(text.c_str(), L"업데이터 자동 시작 %d초 남음", &seconds) == 1 && seconds != last) {
                    EXPECT_LT(seconds, last) << ToUtf8(text);
                    EXPECT_GE(seconds, 1);
                    last = seconds;
                }
            }
            EXPECT_EQ(1, last) << "the title counted down to 1";
            break;
        }
        }
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(crasher.Get(), 30000)) << "the crashed program did not end";
        DWORD code = 0;
        ::GetExitCodeProcess(crasher.Get(), &code);
        // The crashed process ends with 0xFFFFFFFF whatever the answer.
        EXPECT_EQ(0xFFFFFFFFu, code);

        // The restart was started before the crashed process ended, or not at all.
        const bool restart = c.answer != Answer::Escape;
        const std::vector<DWORD> children = ChildrenOf(pid);
        // Taken before the crashed process's id can be reused: one child after OK or countdown,
        // none after Escape.
        EXPECT_EQ(restart ? 1u : 0u, children.size());
        // The restarted program is waited for at the end of the case: a process
        // id of Wine's comes back soon, and a later case's crashed program must
        // not find this one among its children.
        CScopedKernelHandle restarted(children.empty() ? nullptr : ::OpenProcess(SYNCHRONIZE, FALSE, children[0]));
        if (restart) {
            ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(signal.Get(), 30000)) << "no restart";
            std::vector<std::string> records = SplitLines(testsupport::ReadFileBytes(log));
            std::string all = testsupport::ReadFileBytes(log);
            size_t count = 0;
            // The log grows across cases, so it must hold exactly one more "start|" record than
            // after the last case.
            for (size_t at = all.find("start|"); at != std::string::npos; at = all.find("start|", at + 1)) ++count;
            EXPECT_EQ(restartsBefore + 1, count);
            restartsBefore = count;
            // No arguments, and the restarted program is the first instance: the mutex was released.
            const std::string expected = "start|\"" + ToUtf8(program) + "\"|first\n";
            EXPECT_NE(std::string::npos, all.find(expected)) << all;
        }
        ::SetEvent(quit.Get());
        if (restarted) {
            EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(restarted.Get(), 30000)) << "the restarted program did not end";
        }

        // The report also grows across cases; exactly one new block must appear, and only the last
        // one is parsed.
        const std::vector<std::string> blocks = ReportBlocks(testsupport::ReadFileBytes(report));
        ASSERT_EQ(blocksBefore + 1, blocks.size()) << "one block per crash";
        blocksBefore = blocks.size();
        const ParsedBlock parsed = CheckBlock(blocks.back());
        // find must return 0: the block's code must begin with the expected code and name.
        EXPECT_EQ(0u, parsed.code.find(c.code)) << parsed.code;
        if (c.faultInProgram) {
            EXPECT_EQ(ToAnsi(program), parsed.faultModule);
            EXPECT_EQ("01:", parsed.faultSection.substr(0, 3));
        }
        if (std::wstring(c.kind) == L"null") {
            // A null call faults at address 0, which lies in no module, so section and module are
            // left blank.
            EXPECT_EQ("0000000000000000", parsed.faultAddress);
            EXPECT_EQ("00:00000000", parsed.faultSection);
            EXPECT_EQ("", parsed.faultModule);
        }
        bool named = false;
        bool moduleShown = false;
        // If several frames begin with the function name, the last one decides moduleShown.
        for (const std::string& frame : parsed.frameTexts) {
            if (frame.find(c.function) == 0) {
                named = true;
                moduleShown = frame.find(ToAnsi(program)) != std::string::npos;
            }
        }
        EXPECT_TRUE(named) << "the walk names " << c.function << "\n" << blocks.back();
        EXPECT_TRUE(moduleShown) << "the frame names its module\n" << blocks.back();
    }
}

// A crash that no filter handles ends the program with the fault's code at
// once; nothing (no debugger) holds it until the test's time limit.
TEST(CrashReportTest, ACrashThatNoFilterHandlesEndsTheProgramWithItsCode) {
    CTempDir dir(L"crash");
    const std::wstring program = dir.File(L"Velmora.exe");
    ASSERT_TRUE(CopyFileTo(BinFolder() + L"\\velmora_crasher.exe", program));
    CScopedKernelHandle crasher(testsupport::StartProcess(L"\"" + program + L"\" unfiltered", dir.Path()));
    ASSERT_TRUE(crasher);
    // Waits up to a minute; a process still running is ended so the temporary folder can be
    // removed, and then the test fails.
    const bool ended = ::WaitForSingleObject(crasher.Get(), 60000) == WAIT_OBJECT_0;
    if (!ended) ::TerminateProcess(crasher.Get(), 1);
    ASSERT_TRUE(ended) << "the crashed program was held";
    DWORD code = 0;
    ::GetExitCodeProcess(crasher.Get(), &code);
    // With no filter the process exits with the access violation code itself, not 0xFFFFFFFF.
    EXPECT_EQ(0xC0000005u, code);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(dir.File(L"Velmora.rpt").c_str())) << "no filter, no report";
}

TEST(CrashReportTest, AReportFileThatCannotBeOpenedStillGivesTheNoticeAndTheRestart) {
    CTempDir dir(L"crash");
    const std::wstring program = dir.File(L"Velmora.exe");
    ASSERT_TRUE(CopyFileTo(BinFolder() + L"\\velmora_crasher.exe", program));
    // A folder where the report file would go: it cannot be opened for writing.
    const std::wstring report = dir.File(L"Velmora.rpt");
    // A folder with the report's name makes opening the report file for writing fail.
    ASSERT_TRUE(::CreateDirectoryW(report.c_str(), nullptr));
    const std::wstring log = dir.File(L"restart.log");
    // The "_unopened" suffix keeps these names apart from those of the earlier crash test in the
    // same process.
    const std::wstring suffix = std::to_wstring(::GetCurrentProcessId()) + L"_unopened";
    const std::wstring signalName = L"VelmoraCrashSignal_" + suffix;
    const std::wstring mutexName = L"VelmoraCrashMutex_" + suffix;
    const std::wstring quitName = L"VelmoraCrashQuit_" + suffix;
    CScopedKernelHandle signal(::CreateSemaphoreW(nullptr, 0, 100, signalName.c_str()));
    CScopedKernelHandle quit(::CreateEventW(nullptr, TRUE, FALSE, quitName.c_str()));
    ::SetEnvironmentVariableW(L"VELMORA_CRASH_LOG", log.c_str());
    ::SetEnvironmentVariableW(L"VELMORA_CRASH_SIGNAL", signalName.c_str());
    ::SetEnvironmentVariableW(L"VELMORA_CRASH_MUTEX", mutexName.c_str());
    ::SetEnvironmentVariableW(L"VELMORA_CRASH_QUIT", quitName.c_str());

    CScopedKernelHandle crasher(testsupport::StartProcess(L"\"" + program + L"\" access", dir.Path()));
    ASSERT_TRUE(crasher);
    const DWORD pid = ::GetProcessId(crasher.Get());
    HWND notice = FindDialogOf(pid, 30000);
    ASSERT_NE(nullptr, notice) << "no crash notice";
    ::SendMessageW(::GetDlgItem(notice, IDOK), BM_CLICK, 0, 0);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(crasher.Get(), 30000)) << "the crashed program did not end";
    // The restart must still release the semaphore even though no report could be written.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(signal.Get(), 30000)) << "no restart";
    const std::string all = testsupport::ReadFileBytes(log);
    EXPECT_NE(std::string::npos, all.find("start|\"" + ToUtf8(program) + "\"|first\n")) << all;
    ::SetEvent(quit.Get());
    // The folder must still be there, and must not have been replaced by a file.
    const DWORD attributes = ::GetFileAttributesW(report.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}
