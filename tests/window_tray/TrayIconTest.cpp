/*
 * Tests CTrayIcon and CTrayIconAnimation against the real notification area. It covers record
 * sizes, text limits, adding, changing and removing an icon, and the animation thread that cycles
 * an icon group and then puts the former icon and tip back. The presence of an icon is probed with
 * a modify call, which the shell refuses for an icon that is not registered.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <thread>

#include "base/core/ScopedHandle.h"
#include "window/res/resource.h"
#include "window/tray/TrayIcon.h"
#include "window/tray/TrayIconAnimation.h"

namespace {

// A hidden window that owns the icons of a test.
class CIconOwner {
public:
    CIconOwner() : m_hwnd(::CreateWindowW(L"STATIC", L"tray owner", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)) {}
    ~CIconOwner() { ::DestroyWindow(m_hwnd); }
    HWND Get() const { return m_hwnd; }

private:
    HWND m_hwnd;
};

// LR_SHARED makes the system own the icon, so the tests never destroy it.
HICON LoadSmallIcon(UINT id) {
    return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, LR_SHARED));
}

// True once the condition holds; gives up after ten seconds.
template <typename Condition>
bool WaitFor(Condition condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        ::Sleep(10);
    }
    return condition();
}

// NIM_MODIFY succeeds only for a registered owner and id, so success means the icon exists. The
// tip change is a side effect.
bool IconExists(HWND owner, UINT id) {
    NOTIFYICONDATAW probe = CTrayIcon::MakeRecord(owner, id, NIF_TIP, nullptr, L"probe");
    return ::Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
}

}  // namespace

TEST(TrayIconTest, RecordsUseTheSizesOfThisPlatform) {
    const NOTIFYICONDATAW record = CTrayIcon::MakeRecord(nullptr, 1, NIF_TIP, nullptr, L"x");
    // Plain records use the first version's size, which ends right after a 64-character tip.
    // Balloon records need the full structure for their text, title and timeout.
    EXPECT_EQ(NOTIFYICONDATAW_V1_SIZE, record.cbSize);
    EXPECT_EQ(FIELD_OFFSET(NOTIFYICONDATAW, szTip[64]), record.cbSize);
    const NOTIFYICONDATAW balloon = CTrayIcon::MakeBalloonRecord(nullptr, 1, L"text", L"title", NIIF_INFO, 10000);
    EXPECT_EQ(sizeof(NOTIFYICONDATAW), balloon.cbSize);
#ifdef _WIN64
    EXPECT_EQ(168u, record.cbSize);
    EXPECT_EQ(976u, balloon.cbSize);
#endif
    EXPECT_EQ(CTrayIcon::CallbackMessage(), record.uCallbackMessage);
    EXPECT_EQ(::RegisterWindowMessageW(L"Tray.{81CE72FE-CFBD-4f8b-ADAA-7EB00F31D67A}"), CTrayIcon::CallbackMessage());
    EXPECT_EQ(::RegisterWindowMessageW(L"TaskbarCreated"), CTrayIcon::TaskbarCreatedMessage());
    EXPECT_EQ(10000u, balloon.uTimeout);
    EXPECT_EQ(static_cast<DWORD>(NIIF_INFO), balloon.dwInfoFlags);
}

TEST(TrayIconTest, TipAndBalloonTextsAreCutToWhatTheRecordHolds) {
    struct Case {
        size_t length;
        size_t tip, text, title;
    } cases[] = {
        {0, 0, 0, 0}, {10, 10, 10, 10}, {63, 63, 63, 63}, {64, 63, 64, 63}, {255, 63, 255, 63}, {400, 63, 255, 63},
    };
    // The tip holds 63 characters plus its terminator, the balloon text 255 and its title 63. For
    // example, 400 characters come out as 63, 255 and 63.
    for (const Case& c : cases) {
        const std::wstring text(c.length, L'가');
        const NOTIFYICONDATAW record = CTrayIcon::MakeRecord(nullptr, 1, NIF_TIP, nullptr, text);
        EXPECT_EQ(std::wstring(c.tip, L'가'), record.szTip) << c.length;
        const NOTIFYICONDATAW balloon = CTrayIcon::MakeBalloonRecord(nullptr, 1, text, text, NIIF_INFO, 1);
        EXPECT_EQ(std::wstring(c.text, L'가'), balloon.szInfo) << c.length;
        EXPECT_EQ(std::wstring(c.title, L'가'), balloon.szInfoTitle) << c.length;
    }
}

TEST(TrayIconTest, IconIsAddedChangedAndRemoved) {
    CIconOwner owner;
    HICON icon = LoadSmallIcon(IDI_TRAY);
    ASSERT_NE(nullptr, icon);
    {
        CTrayIcon tray;
        ASSERT_TRUE(tray.Add(owner.Get(), 1));
        EXPECT_TRUE(IconExists(owner.Get(), 1));
        EXPECT_TRUE(tray.SetIcon(icon, L"Tarvex 업데이터"));
        EXPECT_EQ(icon, tray.GetIcon());
        EXPECT_EQ(L"Tarvex 업데이터", tray.GetTip());
        EXPECT_TRUE(tray.SetTip(L"다른 팁"));
        EXPECT_EQ(L"다른 팁", tray.GetTip());
        EXPECT_TRUE(tray.ShowBalloon(L"Tarvex 업데이터 프로그램이 실행중입니다", L"Tarvex", NIIF_INFO, 10000));
        EXPECT_TRUE(tray.Remove());
        EXPECT_FALSE(IconExists(owner.Get(), 1));
        // The icon is added again just before the scope ends, so the destructor has to remove an
        // icon it still holds.
        EXPECT_TRUE(tray.Add(owner.Get(), 1));
    }
    EXPECT_FALSE(IconExists(owner.Get(), 1));  // the destructor removes it
}

TEST(TrayIconTest, AnimationCyclesTheGroupAndRestoresIconAndTip) {
    CIconOwner owner;
    HICON before = LoadSmallIcon(IDI_TRAY);
    CTrayIcon tray;
    ASSERT_TRUE(tray.Add(owner.Get(), 1));
    tray.SetIcon(before, L"Tarvex 업데이터");
    auto animation = std::make_unique<CTrayIconAnimation>(tray, IDI_TRAY_ANIMATION,
                                                          L"Tarvex - 새 업데이트 항목을 검색 및 다운로드중..");
    EXPECT_EQ(8u, animation->GetFrameCount());
    EXPECT_EQ(L"stop.animation.1", animation->GetStopEventName());
    EXPECT_EQ(L"Tarvex - 새 업데이트 항목을 검색 및 다운로드중..", tray.GetTip());
    ASSERT_TRUE(animation->Start(5));
    // every frame, then the first again
    EXPECT_TRUE(WaitFor([&] { return animation->GetShownFrames() > 8; }));
    // Deleting the animation stops its thread and restores the icon and tip it replaced, while the
    // icon stays registered.
    animation.reset();
    EXPECT_EQ(before, tray.GetIcon());
    EXPECT_EQ(L"Tarvex 업데이터", tray.GetTip());
    EXPECT_TRUE(IconExists(owner.Get(), 1));
}

TEST(TrayIconTest, AnimationNeverStartedRestoresAtOnce) {
    CIconOwner owner;
    HICON before = LoadSmallIcon(IDI_TRAY);
    CTrayIcon tray;
    tray.Add(owner.Get(), 7);
    tray.SetIcon(before, L"before");
    {
        // The constructor alone already swaps the tip, so the destructor must restore it even with
        // no thread to stop.
        CTrayIconAnimation animation(tray, IDI_TRAY_ANIMATION, L"during");
        EXPECT_EQ(L"during", tray.GetTip());
        EXPECT_EQ(0, animation.GetShownFrames());
    }
    EXPECT_EQ(before, tray.GetIcon());
    EXPECT_EQ(L"before", tray.GetTip());
}

TEST(TrayIconTest, AnimationsOfOneIconShareTheirStopEvent) {
    CIconOwner owner;
    CTrayIcon tray;
    tray.Add(owner.Get(), 3);
    auto first = std::make_unique<CTrayIconAnimation>(tray, IDI_TRAY_ANIMATION, L"one");
    CTrayIconAnimation second(tray, IDI_TRAY_ANIMATION, L"two");
    ASSERT_TRUE(first->Start(5));
    ASSERT_TRUE(second.Start(5));
    // A zero wait returns false while the second thread still runs.
    EXPECT_FALSE(second.WaitForEnd(0));
    // Deleting the first animation signals the stop event both animations use.
    first.reset();
    // the second thread ended with the first
    EXPECT_TRUE(second.WaitForEnd(10000));
}

TEST(TrayIconTest, AStopRightAfterTheStartIsNeverLost) {
    CIconOwner owner;
    CTrayIcon tray;
    tray.Add(owner.Get(), 4);
    // Deleting must end the thread even when it comes before the thread ran
    // at all; the deletions run on a helper thread so that a lost stop shows
    // as a failure here, not as a hang.
    bool done = false;
    std::thread deleter([&] {
        for (int i = 0; i < 30; ++i) {
            CTrayIconAnimation animation(tray, IDI_TRAY_ANIMATION, L"quick");
            // Each animation is deleted right after Start, possibly before its thread has run at
            // all.
            animation.Start(60000);
        }
        done = true;
    });
    const bool ended = WaitFor([&] { return done; });
    EXPECT_TRUE(ended);
    if (ended) {
        deleter.join();
    } else {
        // A helper that never finished is detached, because joining it would block the whole run.
        deleter.detach();
    }
}
