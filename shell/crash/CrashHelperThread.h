#pragma once
#include <windows.h>

// A thread made in advance for the crash filters: a thread whose stack is used
// up cannot even start a new thread, but it can hand work over and wait.
// Starts the helper once; the filters' installation calls it.
void StartCrashHelperThread();
// Runs work(argument) on the helper thread and waits for it to end. On the
// helper thread itself (a fault inside crash work), or when there is no
// helper, it runs on the calling thread.
void RunOnCrashHelperThread(LPTHREAD_START_ROUTINE work, void* argument);
