#include "engine/scripts/ScriptRunnerThread.h"

#include <objbase.h>

#include "engine/scripts/ScriptRunner.h"

DWORD CScriptRunnerThread::Run() {
    // Listeners called on this thread may use COM.
    HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    m_runner.RunScripts();
    if (SUCCEEDED(com)) ::CoUninitialize();
    return 0;
}
