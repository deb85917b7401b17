#pragma once
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <utility>

#include "base/core/ScopedHandle.h"
#include "shell/os/EnumList.h"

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
    // Loads the library and binds each entry point; the library is kept in owner
    // only when all are found.
    template <typename... Fn>
    bool BindFamily(const wchar_t* libraryName, CScopedLibrary* owner, std::pair<const char*, Fn*>... entries);
    bool BindProcessStatus();
    bool BindToolHelp();
    void FillProcessesByToolHelp(CProcessList* list);
    void FillProcessesByProcessStatus(CProcessList* list);
    void FillModulesByToolHelp(DWORD processId, CModuleList* list);
    void FillModulesByProcessStatus(DWORD processId, CModuleList* list);
    template <typename Record>
    bool TakeNext(CEnumList<Record>* list, Record* item, DWORD index);

    // Entry points bound by name; the declarations give their types.
    decltype(&::GetModuleFileNameExW) m_getModuleFileNameEx = nullptr;
    decltype(&::EnumProcessModules) m_enumProcessModules = nullptr;
    decltype(&::EnumProcesses) m_enumProcesses = nullptr;
    decltype(&::GetModuleInformation) m_getModuleInformation = nullptr;
    decltype(&::CreateToolhelp32Snapshot) m_createSnapshot = nullptr;
    decltype(&::Process32FirstW) m_process32First = nullptr;
    decltype(&::Process32NextW) m_process32Next = nullptr;
    decltype(&::Module32FirstW) m_module32First = nullptr;
    decltype(&::Module32NextW) m_module32Next = nullptr;
    // Held only while every entry point of the family is bound.
    CScopedLibrary m_psapi;
    CScopedLibrary m_kernel;
    DWORD m_lastError = kSuccess;
};
