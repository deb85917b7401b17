#pragma once
#include <windows.h>

#include <vector>

// One running process as a process list gives it.
struct PROCESS_LIST_ITEM {
    DWORD processId;
    // Tool help: the bare executable name; process status: the full path of the
    // first module, or "-" when the modules cannot be listed.
    wchar_t name[MAX_PATH];
};

// One module of a process.
struct MODULE_LIST_ITEM {
    ULONG_PTR baseAddress;
    DWORD imageSize;
    wchar_t path[MAX_PATH];
};

// A list made by CProcessEnumerator: the records and a current position for
// the walk. The caller owns it and frees it with CProcessEnumerator::FreeList.
template <typename Record>
class CEnumList {
public:
    DWORD position = 0;
    std::vector<Record> records;
};

typedef CEnumList<PROCESS_LIST_ITEM> CProcessList;
typedef CEnumList<MODULE_LIST_ITEM> CModuleList;
