#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/startup/BusyGuard.h"
#include "shell/startup/InstallIdentity.h"

// A reader on another thread (the scheduler's timer thread reads the
// customer number) never sees a record that a load changes half-way: it
// waits until the change is done.
TEST(InstallIdentityTest, AReaderWaitsWhileAChangeIsHalfDone) {
    CInstallIdentity identity(L"http://patch");
    identity.Change([](INSTALL_IDENTITY& id) {
        id.customerName = L"First";
        id.customerNumber = L"N-1";
    });
    HANDLE halfDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finish = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE readDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread writer([&] {
        identity.Change([&](INSTALL_IDENTITY& id) {
            id.customerName = L"Second";
            ::SetEvent(halfDone);
            ::WaitForSingleObject(finish, 30000);
            id.customerNumber = L"N-2";
        });
    });
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(halfDone, 30000));
    INSTALL_IDENTITY read;
    std::thread reader([&] {
        read = identity.Get();
        ::SetEvent(readDone);
    });
    // A reader that does not wait for the change is done meanwhile.
    ::WaitForSingleObject(readDone, 2000);
    ::SetEvent(finish);
    writer.join();
    reader.join();
    EXPECT_EQ(L"Second", read.customerName);
    EXPECT_EQ(L"N-2", read.customerNumber) << "half of a change was read";
    EXPECT_EQ(L"http://patch", read.patchAddress);
    ::CloseHandle(halfDone);
    ::CloseHandle(finish);
    ::CloseHandle(readDone);
}

// Threads that try to take the busy flag at the same moment: exactly one
// gets it, every round; the others leave it set.
TEST(BusyGuardTest, OfThreadsThatTryAtOnceExactlyOneGetsTheFlag) {
    const int kThreads = 4, kRounds = 10000;
    std::atomic<bool> flag{false};
    std::atomic<int> round{0}, arrived{0}, winners{0};
    std::vector<int> winnersPerRound;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int r = 1; r <= kRounds; ++r) {
                while (round.load() < r) std::this_thread::yield();
                if (CBusyGuard::TryBegin(flag)) ++winners;
                ++arrived;
            }
        });
    }
    for (int r = 1; r <= kRounds; ++r) {
        flag = false;
        winners = 0;
        arrived = 0;
        round = r;
        while (arrived.load() < kThreads) std::this_thread::yield();
        winnersPerRound.push_back(winners.load());
        EXPECT_TRUE(flag.load());
    }
    for (std::thread& thread : threads) thread.join();
    int wrong = 0;
    for (int count : winnersPerRound) wrong += count != 1;
    EXPECT_EQ(0, wrong) << "rounds in which not exactly one thread got the flag";

    // The guard gives the flag back only when it took it.
    flag = false;
    {
        CBusyGuard first(flag);
        EXPECT_TRUE(first.Entered());
        {
            CBusyGuard second(flag);
            EXPECT_FALSE(second.Entered());
        }
        EXPECT_TRUE(flag.load()) << "the guard that did not get it cleared it";
    }
    EXPECT_FALSE(flag.load());
}
