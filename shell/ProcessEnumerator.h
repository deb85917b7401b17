#pragma once
#include <windows.h>

#include "base/ScopedHandle.h"
#include "shell/EnumList.h"

// Lists the running processes and the modules of one process through either
// the tool-help functions of kernel32 or the process-status library, both
// bound at run time. Not thread-safe; one caller at a time.
class CProcessEnumerator {
public:
    // Last error codes.
    enum {
        kSuccess = 0,
        kNoFamily = 1,        // Initialize: neither family could be bound
        kMissingEntry = 2,    // a library lacked one of its entry points
        kNoMemory = 3,        // no memory for a list
        kEnumFailed = 4,      // snapshot, open or enumeration failed
        kEndOfList = 5,       // the index equals the number of records
        kBeyondList = 6,      // the index is beyond the number of records
    };
    // GetNextProcess/GetNextModule: walk from the list's own position.
    static const DWORD kCurrent = 0xFFFFFFFF;

    CProcessEnumerator();
    ~CProcessEnumerator();
    CProcessEnumerator(const CProcessEnumerator&) = delete;
    CProcessEnumerator& operator=(const CProcessEnumerator&) = delete;

    // Binds the preferred family, else the other; true when one is ready.
    bool Initialize(bool preferProcessStatus);
    bool IsProcessStatusReady() const { return m_psapi.IsValid(); }
    bool IsToolHelpReady() const { return m_kernel.IsValid(); }

    // New lists, empty when no family is ready; null when memory runs out.
    CProcessList* GetProcessList();
    CModuleList* GetModuleList(DWORD processId);
    // Copies the record at index (kCurrent: the list's position) and advances
    // the position by one.
    bool GetNextProcess(CProcessList* list, PROCESS_LIST_ITEM* item, DWORD index);
    bool GetNextModule(CModuleList* list, MODULE_LIST_ITEM* item, DWORD index);
    static void FreeList(CProcessList* list);
    static void FreeList(CModuleList* list);

    DWORD GetLastErrorCode() const { return m_lastError; }

private:
    typedef BOOL(WINAPI* EnumProcessesFn)(DWORD*, DWORD, DWORD*);
    typedef BOOL(WINAPI* EnumProcessModulesFn)(HANDLE, HMODULE*, DWORD, DWORD*);
    typedef DWORD(WINAPI* GetModuleFileNameExFn)(HANDLE, HMODULE, LPWSTR, DWORD);
    typedef BOOL(WINAPI* GetModuleInformationFn)(HANDLE, HMODULE, void*, DWORD);
    typedef HANDLE(WINAPI* CreateSnapshotFn)(DWORD, DWORD);
    typedef BOOL(WINAPI* ProcessWalkFn)(HANDLE, void*);
    typedef BOOL(WINAPI* ModuleWalkFn)(HANDLE, void*);

    bool BindProcessStatus();
    bool BindToolHelp();
    void FillProcessesByToolHelp(CProcessList* list);
    void FillProcessesByProcessStatus(CProcessList* list);
    void FillModulesByToolHelp(DWORD processId, CModuleList* list);
    void FillModulesByProcessStatus(DWORD processId, CModuleList* list);
    template <typename Record>
    bool TakeNext(CEnumList<Record>* list, Record* item, DWORD index);

    GetModuleFileNameExFn m_getModuleFileNameEx = nullptr;
    EnumProcessModulesFn m_enumProcessModules = nullptr;
    EnumProcessesFn m_enumProcesses = nullptr;
    GetModuleInformationFn m_getModuleInformation = nullptr;
    CreateSnapshotFn m_createSnapshot = nullptr;
    ProcessWalkFn m_process32First = nullptr;
    ProcessWalkFn m_process32Next = nullptr;
    ModuleWalkFn m_module32First = nullptr;
    ModuleWalkFn m_module32Next = nullptr;
    // Held only while every entry point of the family is bound.
    CScopedLibrary m_psapi;
    CScopedLibrary m_kernel;
    DWORD m_lastError = kSuccess;
};
