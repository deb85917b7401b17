/*
 * Claims the flag atomically: only the caller that finds it false sets it and gets true.
 */
#include "shell/startup/BusyGuard.h"

bool CBusyGuard::TryBegin(std::atomic<bool>& flag) {
    bool expected = false;
    return flag.compare_exchange_strong(expected, true);
}
