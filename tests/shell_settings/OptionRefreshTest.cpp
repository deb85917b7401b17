#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SettingsTestSupport.h"
#include "base/core/ScopedHandle.h"
#include "shell/settings/OptionRefresh.h"
#include "shell/settings/ProxyPassword.h"

using settingstest::CTestHost;

namespace {

const DWORD kLimit = 10000;

// Answers a customer number; optionally holds each call until released, and
// records how many calls ran at once.
class CTestSource : public ICustomerNumberSource {
public:
    CTestSource() : entered(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
                    gate(::CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

    bool GetCustomerNumber(const CProxySettings& proxy, std::wstring* number) override {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::wstring replyNow;
        bool answerNow;
        {
            std::lock_guard<std::mutex> hold(lock);
            proxies.push_back(proxy);
            replyNow = reply;  // the informer answers what the database held when it was asked
            answerNow = answer;
        }
        ++calls;
        ::SetEvent(entered.Get());
        ::WaitForSingleObject(gate.Get(), kLimit);
        --inside;
        finished = true;
        if (!answerNow) return false;
        *number = replyNow;
        return true;
    }

    CScopedKernelHandle entered;
    CScopedKernelHandle gate;  // manual-reset; open by default
    std::atomic<int> inside{0}, most{0}, calls{0};
    std::atomic<bool> finished{false};
    bool answer = true;
    std::wstring reply = L"K-1";
    std::mutex lock;
    std::vector<CProxySettings> proxies;
};

class OptionRefreshTest : public ::testing::Test {
protected:
    OptionRefreshTest() : m_host(m_dir.File(L"Velmora.ini")) {
        m_host.SetCustomerNumber(L"K-1");
        m_host.loadedNumber = L"K-2";
    }
    testsupport::CTempDir m_dir{L"optrefresh"};
    CTestHost m_host;
    CTestSource m_source;
};

TEST_F(OptionRefreshTest, ReloadsOnlyWhenTheCustomerNumberChanged) {
    COptionRefresh refresh(m_host, m_source);
    const struct {
        const char* name;
        bool answer;
        const wchar_t* reply;
        int loads;
    } cases[] = {{"same number", true, L"K-1", 0}, {"no informer", false, L"", 0}, {"other number", true, L"K-9", 1}};
    for (const auto& c : cases) {
        m_host.SetCustomerNumber(L"K-1");
        m_host.loads = 0;
        m_source.answer = c.answer;
        m_source.reply = c.reply;
        refresh.Request();
        ASSERT_TRUE(refresh.WaitIdle(kLimit)) << c.name;
        EXPECT_EQ(c.loads, m_host.loads.load()) << c.name;
    }
    EXPECT_TRUE(m_host.lastShowWarnings);  // the load routine shows its warnings
    EXPECT_EQ(3, m_source.calls.load());
}

TEST_F(OptionRefreshTest, InformerIsMadeWithTheStoredProxySettings) {
    CIniFile& ini = m_host.GetIniFile();
    ini.WriteBool(L"Velmora", L"UseProxyServer", TRUE);
    ini.WriteString(L"Velmora", L"ProxyAddress", L"proxy.local");
    ini.WriteUInt(L"Velmora", L"ProxyPort", 3128);
    ini.WriteBool(L"Velmora", L"UseDefaultProxy", FALSE);
    ini.WriteString(L"Velmora", L"ProxyID", L"me");
    ASSERT_TRUE(StoreProxyPassword(ini, L"pw"));
    COptionRefresh refresh(m_host, m_source);
    refresh.Request();
    ASSERT_TRUE(refresh.WaitIdle(kLimit));
    ASSERT_EQ(1u, m_source.proxies.size());
    const CProxySettings& p = m_source.proxies[0];
    EXPECT_TRUE(p.useProxy);
    EXPECT_EQ(L"proxy.local", p.address);
    EXPECT_EQ(3128, p.port);
    EXPECT_FALSE(p.useDefaultProxy);
    EXPECT_EQ(L"me", p.user);
    EXPECT_EQ(L"pw", p.password);
}

TEST_F(OptionRefreshTest, NeverTwoAtOnceAndTheLastRequestIsServed) {
    COptionRefresh refresh(m_host, m_source);
    m_source.reply = L"K-1";
    ::ResetEvent(m_source.gate.Get());
    refresh.Request();
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(m_source.entered.Get(), kLimit));
    // The user presses OK three more times while the first refresh waits for its informer.
    {
        std::lock_guard<std::mutex> hold(m_source.lock);
        m_source.reply = L"K-5";
    }
    for (int i = 0; i < 3; ++i) refresh.Request();
    EXPECT_TRUE(refresh.IsBusy());
    ::SetEvent(m_source.gate.Get());
    ASSERT_TRUE(refresh.WaitIdle(kLimit));
    EXPECT_EQ(1, m_source.most.load());
    EXPECT_EQ(2, m_source.calls.load());  // the held one, then once more for the later requests
    EXPECT_EQ(1, m_host.loads.load());    // the second saw K-5
    EXPECT_FALSE(refresh.IsBusy());
}

TEST_F(OptionRefreshTest, NoReloadWhileAnUpdateRunIsBusy) {
    COptionRefresh refresh(m_host, m_source);
    m_source.reply = L"K-9";
    m_host.busy = true;
    refresh.Request();
    ASSERT_TRUE(refresh.WaitIdle(kLimit));
    EXPECT_EQ(0, m_source.calls.load());
    EXPECT_EQ(0, m_host.loads.load());

    // A run that starts while the informer is asked: still no reload.
    m_host.busy = false;
    ::ResetEvent(m_source.gate.Get());
    refresh.Request();
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(m_source.entered.Get(), kLimit));
    m_host.busy = true;
    ::SetEvent(m_source.gate.Get());
    ASSERT_TRUE(refresh.WaitIdle(kLimit));
    EXPECT_EQ(1, m_source.calls.load());
    EXPECT_EQ(0, m_host.loads.load());
}

TEST_F(OptionRefreshTest, DestructionWaitsForTheRunningRefresh) {
    m_source.reply = L"K-9";
    // The gate stays shut: the source answers only when its wait runs out,
    // long after the destruction began (a gate opened by another thread
    // could open before it).
    ::ResetEvent(m_source.gate.Get());
    auto refresh = std::make_unique<COptionRefresh>(m_host, m_source);
    refresh->Request();
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(m_source.entered.Get(), kLimit));
    refresh.reset();
    EXPECT_TRUE(m_source.finished);
    // Going away, it does not start the load any more.
    EXPECT_EQ(0, m_host.loads.load());
}

}  // namespace
