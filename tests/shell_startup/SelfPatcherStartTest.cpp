/*
 * Checks CSelfPatcherStart in three parts. TokenOf reads the slash argument from a command line.
 * BuildCommandLine joins folder, address and token, and refuses inputs that would change the
 * command's shape. RunAndWait starts the process and waits with a limit while dispatching
 * messages. The last case copies a helper executable in under the patcher's name, and
 * CStandInRecorder reports what each start received.
 */
#include <gtest/gtest.h>

#include "StandInRecorder.h"
#include "shell/startup/SelfPatcherStart.h"
#include "TestSupport.h"

TEST(SelfPatcherStartTest, TokenAndAutoComeFromTheArgumentsOnly) {
    struct Case {
        const wchar_t* commandLine;
        const wchar_t* token;
        bool autoAsked;
    } cases[] = {
        {L"\"C:\\Tarvex\\Velmora\\Velmora.exe\" /auto", L"auto", true},
        {L"C:\\Tarvex\\Velmora\\Velmora.exe /auto", L"auto", true},
        {L"\"C:\\Tarvex\\Velmora\\Velmora.exe\"", L"", false},
        {L"\"C:\\autoupdate\\Velmora.exe\"", L"", false},
        {L"C:\\autoupdate\\Velmora.exe", L"", false},
        {L"\"C:\\a/b\\Velmora.exe\" /x", L"x", false},
        {L"Velmora.exe /auto /more", L"auto", true},
        {L"Velmora.exe /50%done%", L"50%done%", false},
        {L"Velmora.exe plain", L"", false},
    };
    // TokenOf takes the first argument that starts with a slash, without the slash, up to the next
    // space. Slashes and "auto" inside the path do not count, and AsksForAuto holds only for the
    // exact token auto.
    for (const Case& c : cases) {
        EXPECT_EQ(c.token, CSelfPatcherStart::TokenOf(c.commandLine)) << c.commandLine;
        EXPECT_EQ(c.autoAsked, CSelfPatcherStart::AsksForAuto(c.commandLine)) << c.commandLine;
    }
}

TEST(SelfPatcherStartTest, CommandLineIsTheQuotedFullPathAndTheUnquotedArgument) {
    std::wstring command;
    ASSERT_TRUE(CSelfPatcherStart::BuildCommandLine(L"C:\\Program Files\\Tarvex", L"http://patch.example/MwUpdate",
                                                    L"auto", command));
    // The folder gets a backslash and the patcher's file name and is quoted; address and token
    // follow unquoted, joined by &.
    EXPECT_EQ(L"\"C:\\Program Files\\Tarvex\\Sandrel.exe\" http://patch.example/MwUpdate&auto", command);
    ASSERT_TRUE(CSelfPatcherStart::BuildCommandLine(L"C:\\T\\", L"https://p.example", L"", command));
    // A trailing backslash on the folder is not doubled, and an empty token still leaves the &.
    EXPECT_EQ(L"\"C:\\T\\Sandrel.exe\" https://p.example&", command);
}

TEST(SelfPatcherStartTest, TokensAndAddressesThatWouldChangeTheCommandAreRefused) {
    struct Case {
        const wchar_t* address;
        const wchar_t* token;
        bool accepted;
    } cases[] = {
        {L"http://p.example", L"auto", true},
        {L"http://p.example", L"a b", false},
        {L"http://p.example", L"a\"b", false},
        {L"http://p.example", L"a&b", false},
        {L"http://p.example", L"a\tb", false},
        {L"http://p.example&auto", L"", false},
        {L"http://p.example\" \"x", L"", false},
        {L"p.example", L"", false},
        {L"", L"", false},
    };
    // Spaces, tabs, quotes and & in the token are refused. So are an & or quote in the address and
    // an empty or scheme-less address. A refused build leaves the output string as it was.
    for (const Case& c : cases) {
        std::wstring command = L"untouched";
        EXPECT_EQ(c.accepted, CSelfPatcherStart::BuildCommandLine(L"C:\\T", c.address, c.token, command))
            << c.address << " / " << c.token;
        if (!c.accepted) {
            EXPECT_EQ(L"untouched", command);
        }
    }
}

namespace {
// Counts the messages it gets while the thread waits.
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP + 1) {
        ++*reinterpret_cast<int*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

TEST(SelfPatcherStartTest, WaitsWithItsMessagesFlowingAndALimit) {
    testsupport::CTempDir dir(L"patcher");
    // The helper executable is copied in under the patcher's name, and the recorder records each
    // start of it.
    ASSERT_TRUE(testsupport::CopyFileTo(testsupport::BinFolder() + L"\\velmora_standin.exe", dir.File(L"Sandrel.exe")));
    testsupport::CStandInRecorder recorder(dir.Path());

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VelmoraPatcherWaitTest";
    ::RegisterClassW(&windowClass);
    HWND window = ::CreateWindowW(L"VelmoraPatcherWaitTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(nullptr, window);
    int handled = 0;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&handled));
    ::PostMessageW(window, WM_APP + 1, 0, 0);

    std::wstring command;
    ASSERT_TRUE(CSelfPatcherStart::BuildCommandLine(dir.Path(), L"http://127.0.0.1:9/patch", L"auto", command));
    // The stand-in runs until told to quit: the wait ends at its limit, and the
    // message posted before it was handled meanwhile.
    EXPECT_EQ(CSelfPatcherStart::kTimedOut, CSelfPatcherStart::RunAndWait(command, 1500));
    EXPECT_EQ(1, handled);
    ASSERT_TRUE(recorder.WaitForLines(1, 30000));
    const auto starts = recorder.Starts();
    ASSERT_EQ(1u, starts.size());
    // The started process received exactly the built command line.
    EXPECT_EQ(command, starts[0].commandLine);
    recorder.Quit();

    // One that ends by itself ends the wait.
    testsupport::CStandInRecorder second(dir.Path());
    // Quit is called before the start, so the next process ends by itself and the wait returns
    // kEnded well before its limit.
    second.Quit();
    EXPECT_EQ(CSelfPatcherStart::kEnded, CSelfPatcherStart::RunAndWait(command, 60000));
    // A missing executable is reported as kNotStarted.
    EXPECT_EQ(CSelfPatcherStart::kNotStarted,
              CSelfPatcherStart::RunAndWait(L"\"" + dir.File(L"missing.exe") + L"\" x", 1000));
    ::DestroyWindow(window);
}
