/*
 * Binds one of two Windows process-listing families at run time and turns their output into owned
 * lists of fixed-size records, which the caller walks one record at a time and then frees.
 * Initialize drops any earlier binding and loads the preferred family's library, keeping it only
 * when every entry point resolves, else tries the other family. The list builders then use
 * whichever family holds its library, filling records from a snapshot (tool help) or from arrays
 * of ids and handles (process status). Enumeration failures set m_lastError and leave the list
 * empty; only a memory shortage yields null.
 */
#include "shell/os/ProcessEnumerator.h"

#include <cwchar>
#include <new>
#include <utility>

namespace {

// Sizes the stack arrays of the process-status path: 4096 DWORD ids are 16 KB, and 4096 HMODULE
// handles are 32 KB on a 64-bit build.
const DWORD kMaxIds = 4096;  // processes or modules listed by the process-status path
// Both rights are needed so that EnumProcessModules and GetModuleFileNameExW can read another
// process; a process that refuses them is left out or fails its module list.
const DWORD kProcessAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// Stores null in target when the name is missing, so the return value says whether the entry point
// was found.
template <typename Fn>
bool Bind(HMODULE library, const char* name, Fn* target) {
    *target = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
    return *target != nullptr;
}

// Copies at most MAX_PATH - 1 characters plus the terminator, so a longer source is cut rather
// than overrunning the record's buffer.
void CopyName(wchar_t* target, const wchar_t* source) {
    ::lstrcpynW(target, source, MAX_PATH);
}

}  // namespace

CProcessEnumerator::CProcessEnumerator() = default;

CProcessEnumerator::~CProcessEnumerator() = default;

template <typename... Fn>
bool CProcessEnumerator::BindFamily(const wchar_t* libraryName, CScopedLibrary* owner,
                                    std::pair<const char*, Fn*>... entries) {
    // The scoped holder frees the library on every early return; it survives only by being moved
    // into owner.
    CScopedLibrary library(::LoadLibraryW(libraryName));
    if (!library) return false;
    // The fold over && stops at the first missing name, but pointers bound before it stay set;
    // readiness is therefore judged by the library holders, never by the pointers.
    if (!(Bind(library.Get(), entries.first, entries.second) && ...)) {
        m_lastError = kMissingEntry;
        return false;
    }
    *owner = std::move(library);
    return true;
}

bool CProcessEnumerator::BindProcessStatus() {
    return BindFamily(L"psapi.dll", &m_psapi, std::make_pair("GetModuleFileNameExW", &m_getModuleFileNameEx),
                      std::make_pair("EnumProcessModules", &m_enumProcessModules),
                      std::make_pair("EnumProcesses", &m_enumProcesses),
                      std::make_pair("GetModuleInformation", &m_getModuleInformation));
}

bool CProcessEnumerator::BindToolHelp() {
    return BindFamily(L"kernel32.dll", &m_kernel, std::make_pair("CreateToolhelp32Snapshot", &m_createSnapshot),
                      std::make_pair("Process32FirstW", &m_process32First),
                      std::make_pair("Process32NextW", &m_process32Next),
                      std::make_pair("Module32FirstW", &m_module32First),
                      std::make_pair("Module32NextW", &m_module32Next));
}

bool CProcessEnumerator::Initialize(bool preferProcessStatus) {
    m_psapi.Reset();
    m_kernel.Reset();
    // The || short-circuits, so the second family is tried only when the first fails, and at most
    // one library is held afterwards.
    bool ready = preferProcessStatus ? (BindProcessStatus() || BindToolHelp())
                                     : (BindToolHelp() || BindProcessStatus());
    // Overwrites the kMissingEntry a failed family may have set: if process status lacks an entry
    // but tool help binds, the result is kSuccess.
    m_lastError = ready ? kSuccess : kNoFamily;
    return ready;
}

CProcessList* CProcessEnumerator::GetProcessList() {
    CProcessList* list = new (std::nothrow) CProcessList;
    if (!list) {
        m_lastError = kNoMemory;
        return nullptr;
    }
    try {
        // With neither family ready, an empty list is returned and m_lastError keeps its earlier
        // value.
        if (IsToolHelpReady()) {
            FillProcessesByToolHelp(list);
        } else if (IsProcessStatusReady()) {
            FillProcessesByProcessStatus(list);
        }
    } catch (const std::bad_alloc&) {
        delete list;
        m_lastError = kNoMemory;
        return nullptr;
    }
    // Resets the walk so that the first kCurrent read returns record 0.
    list->position = 0;
    return list;
}

CModuleList* CProcessEnumerator::GetModuleList(DWORD processId) {
    CModuleList* list = new (std::nothrow) CModuleList;
    if (!list) {
        m_lastError = kNoMemory;
        return nullptr;
    }
    try {
        if (IsToolHelpReady()) {
            FillModulesByToolHelp(processId, list);
        } else if (IsProcessStatusReady()) {
            FillModulesByProcessStatus(processId, list);
        }
    } catch (const std::bad_alloc&) {
        delete list;
        m_lastError = kNoMemory;
        return nullptr;
    }
    list->position = 0;
    return list;
}

void CProcessEnumerator::FillProcessesByToolHelp(CProcessList* list) {
    // The process id argument is ignored for a process snapshot; the snapshot covers the whole
    // system.
    CScopedFileHandle snapshot(m_createSnapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        m_lastError = kEnumFailed;
        return;
    }
    PROCESSENTRY32W entry = {};
    // Process32FirstW requires dwSize to hold the structure's size before the first call.
    entry.dwSize = sizeof(entry);
    for (BOOL more = m_process32First(snapshot.Get(), &entry); more;
         more = m_process32Next(snapshot.Get(), &entry)) {
        PROCESS_LIST_ITEM item = {};
        item.processId = entry.th32ProcessID;
        CopyName(item.name, entry.szExeFile);
        list->records.push_back(item);
        // Re-set before each Process32NextW call so it holds the structure size that call expects.
        entry.dwSize = sizeof(entry);
    }
}

void CProcessEnumerator::FillProcessesByProcessStatus(CProcessList* list) {
    DWORD ids[kMaxIds];
    DWORD bytes = 0;
    if (!m_enumProcesses(ids, sizeof(ids), &bytes)) {
        m_lastError = kEnumFailed;
        return;
    }
    // bytes is the amount EnumProcesses wrote, never more than the buffer: 3 processes give 12
    // bytes and a count of 3.
    const DWORD count = bytes / sizeof(DWORD);
    for (DWORD i = 0; i < count; ++i) {
        CScopedKernelHandle process(::OpenProcess(kProcessAccess, FALSE, ids[i]));
        // A process that cannot be opened with query and read rights gets no record, so this path
        // may list fewer processes than tool help.
        if (!process) continue;
        PROCESS_LIST_ITEM item = {};
        item.processId = ids[i];
        HMODULE first = nullptr;
        DWORD needed = 0;
        // A one-slot buffer receives only the first module, the process's executable, whose path
        // GetModuleFileNameExW then writes into the name.
        if (m_enumProcessModules(process.Get(), &first, sizeof(first), &needed) &&
            m_getModuleFileNameEx(process.Get(), first, item.name, MAX_PATH) > 0) {
            // Forces a terminator in case the path filled the whole buffer.
            item.name[MAX_PATH - 1] = L'\0';
        } else {
            // An opened process whose first module or its name cannot be read still appears, named
            // "-".
            CopyName(item.name, L"-");
        }
        list->records.push_back(item);
    }
}

void CProcessEnumerator::FillModulesByToolHelp(DWORD processId, CModuleList* list) {
    // A snapshot that cannot be taken for this process id ends with kEnumFailed and an empty list.
    CScopedFileHandle snapshot(m_createSnapshot(TH32CS_SNAPMODULE, processId));
    if (!snapshot) {
        m_lastError = kEnumFailed;
        return;
    }
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = m_module32First(snapshot.Get(), &entry); more;
         more = m_module32Next(snapshot.Get(), &entry)) {
        MODULE_LIST_ITEM item = {};
        item.baseAddress = reinterpret_cast<ULONG_PTR>(entry.modBaseAddr);
        item.imageSize = entry.modBaseSize;
        CopyName(item.path, entry.szExePath);
        list->records.push_back(item);
        entry.dwSize = sizeof(entry);
    }
}

void CProcessEnumerator::FillModulesByProcessStatus(DWORD processId, CModuleList* list) {
    CScopedKernelHandle process(::OpenProcess(kProcessAccess, FALSE, processId));
    if (!process) {
        m_lastError = kEnumFailed;
        return;
    }
    HMODULE modules[kMaxIds];
    DWORD bytes = 0;
    // A process that cannot be opened or whose modules cannot be listed also leaves the list empty
    // with kEnumFailed.
    if (!m_enumProcessModules(process.Get(), modules, sizeof(modules), &bytes)) {
        m_lastError = kEnumFailed;
        return;
    }
    // bytes reports the space all modules need, which can exceed the buffer: 5000 modules give a
    // count of 5000, capped to 4096 so the loop never reads past modules.
    DWORD count = bytes / sizeof(HMODULE);
    if (count > kMaxIds) count = kMaxIds;
    for (DWORD i = 0; i < count; ++i) {
        MODULE_LIST_ITEM item = {};
        // A module whose name cannot be read keeps an empty path.
        if (m_getModuleFileNameEx(process.Get(), modules[i], item.path, MAX_PATH) == 0) item.path[0] = L'\0';
        item.path[MAX_PATH - 1] = L'\0';
        MODULEINFO info = {};
        // When the query fails, base address and image size stay 0 from the zeroed record.
        if (m_getModuleInformation(process.Get(), modules[i], &info, sizeof(info))) {
            item.baseAddress = reinterpret_cast<ULONG_PTR>(info.lpBaseOfDll);
            item.imageSize = info.SizeOfImage;
        }
        list->records.push_back(item);
    }
}

template <typename Record>
bool CProcessEnumerator::TakeNext(CEnumList<Record>* list, Record* item, DWORD index) {
    // Null arguments answer false without touching m_lastError.
    if (!list || !item) return false;
    // kCurrent reads from the list's own position; any other index is used as given, and either
    // way position then grows by one.
    const DWORD at = index == kCurrent ? list->position : index;
    const size_t count = list->records.size();
    // With 3 records, index 3 gives kEndOfList and index 7 gives kBeyondList.
    if (at == count) {
        m_lastError = kEndOfList;
        return false;
    }
    if (at > count) {
        m_lastError = kBeyondList;
        return false;
    }
    *item = list->records[at];
    ++list->position;
    m_lastError = kSuccess;
    return true;
}

bool CProcessEnumerator::GetNextProcess(CProcessList* list, PROCESS_LIST_ITEM* item, DWORD index) {
    return TakeNext(list, item, index);
}

bool CProcessEnumerator::GetNextModule(CModuleList* list, MODULE_LIST_ITEM* item, DWORD index) {
    return TakeNext(list, item, index);
}

// Static because a list owns its records and needs nothing from the enumerator; deleting null does
// nothing.
void CProcessEnumerator::FreeList(CProcessList* list) { delete list; }

void CProcessEnumerator::FreeList(CModuleList* list) { delete list; }
