/*
 * Looks for a running process whose upper-cased name exactly equals one of a fixed table of
 * program file names, asking tool help first. It walks the enumerator's list from its start and
 * frees the list on every path once it has been obtained.
 */
#include "shell/os/RunningProductProgram.h"

#include <windows.h>

#include "base/core/StringConvert.h"
#include "shell/os/ProcessEnumerator.h"

namespace {

const wchar_t* const kProductPrograms[] = {
    L"TARVEXASP.EXE", L"PELLASPEXE.EXE", L"TARVEX.EXE", L"SOLBELL.EXE", L"TARVEXR35.EXE",
};

}  // namespace

bool FindRunningProductProgram(std::wstring& name) {
    CProcessEnumerator enumerator;
    if (!enumerator.Initialize(false)) return false;
    CProcessList* list = enumerator.GetProcessList();
    if (!list) return false;
    bool found = false;
    PROCESS_LIST_ITEM item = {};
    while (!found && enumerator.GetNextProcess(list, &item, CProcessEnumerator::kCurrent)) {
        // The table is already upper case, so upper-casing only the process name makes the match
        // ignore case.
        const std::wstring upper = ToUpper(item.name);
        for (const wchar_t* program : kProductPrograms) {
            if (upper == program) {
                name = item.name;
                found = true;
                break;
            }
        }
    }
    CProcessEnumerator::FreeList(list);
    return found;
}
