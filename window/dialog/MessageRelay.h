#pragma once
#include <windows.h>

// Sees every message of a dialog's message loop that is meant for the dialog
// or one of its children, before the dialog manager does (a tooltip window
// relays the mouse messages this way). Called on the user-interface thread.
class IMessageRelay {
public:
    virtual void RelayEvent(const MSG& message) = 0;

protected:
    ~IMessageRelay() = default;
};
