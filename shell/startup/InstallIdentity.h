#pragma once
// What the load routine learnt about the installation, shared between the
// thread that loads (the loading dialog's worker, the user-interface thread,
// the settings refresh) and the threads that read it (the scheduler's timer
// thread among them). Every read is a copy of the whole record taken under
// the lock; every change runs under it, so no reader sees half of one.
#include <functional>
#include <string>

#include "base/core/CritSec.h"

struct INSTALL_IDENTITY {
    std::wstring installFolder;
    std::wstring customerName;
    std::wstring productNumber;
    std::wstring customerNumber;
    std::wstring regNumber;
    std::wstring patchAddress;
};

class CInstallIdentity {
public:
    explicit CInstallIdentity(const std::wstring& patchAddress);

    INSTALL_IDENTITY Get() const;
    // Runs change on the record with the lock held: change must not wait for
    // a thread that reads the record.
    void Change(const std::function<void(INSTALL_IDENTITY&)>& change);

private:
    mutable bcl::CCritSec m_lock;
    INSTALL_IDENTITY m_identity;
};
