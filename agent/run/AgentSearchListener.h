#pragma once
#include <string>

// What a search reports (IUpdateAgent::Search). Called on the agent's search
// thread, never on the thread that called Search; the listener is not owned
// and must outlive the search. A search ends with exactly one of
// OnSearchComplete or OnError. Implementations store what they need and
// post to their own window; they must not touch windows from here.
class IAgentSearchListener {
public:
    virtual ~IAgentSearchListener() {}
    // Nothing calls it.
    virtual void OnSearchReserved1(void*, void*) {}
    // One line of progress text.
    virtual void OnStatus(const std::wstring& text) {}
    virtual void OnSearchComplete() {}
    // Nothing calls it.
    virtual void OnSearchReserved2(void*, void*) {}
    virtual void OnError(const std::wstring& text) {}
};
