#pragma once
// WinSock socket owner, in the family of base/core/ScopedHandle.h.
#include <winsock2.h>

#include "base/core/ScopedHandle.h"

struct SocketTraits {
    using Handle = SOCKET;
    static Handle Invalid() { return INVALID_SOCKET; }
    static void Close(Handle s) { ::closesocket(s); }
};

using CScopedSocket = CScopedHandle<SocketTraits>;
