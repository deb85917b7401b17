#pragma once
#include "base/core/Thread.h"

class CScriptRunner;
class IScriptRunnerListener;

// The runner's worker: runs the runner's scripts once and reports to the listener.
class CScriptRunnerThread : public bcl::CThread {
public:
    explicit CScriptRunnerThread(CScriptRunner& runner) : m_runner(runner) {}
    void SetListener(IScriptRunnerListener* listener) { m_listener = listener; }
    IScriptRunnerListener* GetListener() const { return m_listener; }

protected:
    DWORD Run() override;

private:
    CScriptRunner& m_runner;
    IScriptRunnerListener* m_listener = nullptr;
};
