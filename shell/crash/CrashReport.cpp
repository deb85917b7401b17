/*
 * Appends a text crash report for unhandled exceptions to a file beside the program, named with
 * the program's extension replaced by rpt. InstallReportFilter starts the helper thread, installs
 * ReportFilter and derives the report path. On a fault, ReportFilter hands the exception pointers
 * and the faulting thread's id to the helper, whose WriteReportJob writes the time, code and name,
 * fault location, registers and a symbolised x64 call stack. The report lock and the recorded
 * writer thread let a fault inside the writer go straight to the earlier filter. Symbols are
 * loaded lazily, as each frame needs its module.
 */
#include "shell/crash/CrashReport.h"

#include <dbghelp.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/core/ScopedHandle.h"
#include "shell/crash/CrashHelperThread.h"

namespace {

// The filter installed before ours; every call of ReportFilter ends by passing the exception on to
// it when there is one.
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
char g_reportPath[MAX_PATH] = {};
// Holds the system-message name for codes missing from the table; GetExceptionName returns this
// buffer, so each such lookup overwrites the last.
char g_unknownName[512] = {};
// One block at a time; the thread that writes one, so that a fault inside the
// writer does not wait for itself.
SRWLOCK g_reportLock = SRWLOCK_INIT;
volatile DWORD g_writerThread = 0;
// Set only once SymInitialize succeeds. Until then EnsureSymbols retries on each call, and frames
// are written as section and offset.
bool g_symbolsReady = false;

struct EXCEPTION_NAME {
    DWORD code;
    const char* name;
};

const EXCEPTION_NAME kExceptionNames[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};

// Lives on the faulting thread's stack, and that thread waits until the helper has finished, so
// the pointer stays valid for the whole write.
struct REPORT_JOB {
    EXCEPTION_POINTERS* pointers;
    DWORD threadId;
};

void EnsureSymbols() {
    if (g_symbolsReady) return;
    ::SymSetOptions(::SymGetOptions() | SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
    // Modules are loaded one by one as frames need them: loading every module
    // of the process up front takes seconds.
    g_symbolsReady = ::SymInitialize(::GetCurrentProcess(), nullptr, FALSE) != FALSE;
}

// Makes the symbol handler know the image that holds an address.
void LoadSymbolsFor(DWORD64 address) {
    const HANDLE process = ::GetCurrentProcess();
    // A nonzero base means the symbol handler already knows the module, so it is not loaded twice.
    if (::SymGetModuleBase64(process, address) != 0) return;
    MEMORY_BASIC_INFORMATION region = {};
    if (!::VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof(region)) ||
        region.Type != MEM_IMAGE || !region.AllocationBase) {
        return;
    }
    char path[MAX_PATH] = {};
    // For a mapped image the allocation base is the module's load address, so it serves as the
    // module handle here. A truncated path, where n reaches MAX_PATH, is skipped rather than
    // loaded.
    DWORD n = ::GetModuleFileNameA(static_cast<HMODULE>(region.AllocationBase), path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    ::SymLoadModuleEx(process, nullptr, path, nullptr, reinterpret_cast<DWORD64>(region.AllocationBase), 0, nullptr,
                      0);
}

// The walk's access to unwind data and module bases, for images loaded on demand.
PVOID CALLBACK FunctionTableAccess(HANDLE process, DWORD64 address) {
    // StackWalk64 calls these for each frame, so a module is registered just before its unwind
    // data and base are needed.
    LoadSymbolsFor(address);
    return ::SymFunctionTableAccess64(process, address);
}

DWORD64 CALLBACK ModuleBase(HANDLE process, DWORD64 address) {
    LoadSymbolsFor(address);
    return ::SymGetModuleBase64(process, address);
}

DWORD WINAPI WriteReportJob(void* argument) {
    const REPORT_JOB* job = static_cast<const REPORT_JOB*>(argument);
    ::AcquireSRWLockExclusive(&g_reportLock);
    g_writerThread = ::GetCurrentThreadId();
    if (g_reportPath[0] != '\0') {
        // Opened with no sharing and OPEN_ALWAYS, then moved to the end, so each crash appends its
        // report after any earlier ones in the same file.
        CScopedFileHandle file(::CreateFileA(g_reportPath, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (file) {
            ::SetFilePointer(file.Get(), 0, nullptr, FILE_END);
            // StackWalk64 needs a handle to the crashing thread; the job carries its id because
            // the write runs on the helper, not on that thread.
            CScopedKernelHandle thread(::OpenThread(THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                                                    job->threadId));
            WriteReport(file.Get(), job->pointers, thread.Get());
        }
    }
    g_writerThread = 0;
    ::ReleaseSRWLockExclusive(&g_reportLock);
    return 0;
}

}  // namespace

void MakeReportPath(const char* programPath, char* out, size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    if (!programPath) return;
    // Copies at most size-1 characters, so the result is always terminated.
    const size_t length = strnlen(programPath, size - 1);
    memcpy(out, programPath, length);
    out[length] = '\0';
    char* name = out;
    // Leaves name just after the last slash or backslash, so a dot in a folder name is never taken
    // for the extension.
    for (char* p = out; *p; ++p) {
        if (*p == '\\' || *p == '/') name = p + 1;
    }
    char* dot = strrchr(name, '.');
    // Only an extension of three or more characters is replaced, with the terminator copied too:
    // "Tool.exe" becomes "Tool.rpt", and "Tool.config" also becomes "Tool.rpt". A shorter or
    // missing extension leaves the path unchanged.
    if (dot && strlen(dot + 1) >= 3) memcpy(dot + 1, "rpt", 4);
}

const char* GetReportPath() { return g_reportPath; }

void InstallReportFilter() {
    // The helper starts before the filter is installed, so even the first fault finds it ready.
    StartCrashHelperThread();
    g_previousFilter = ::SetUnhandledExceptionFilter(ReportFilter);
    char program[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    // A failed or truncated program path leaves the report path empty, and WriteReportJob then
    // writes nothing.
    if (n == 0 || n >= MAX_PATH) return;
    MakeReportPath(program, g_reportPath, MAX_PATH);
    // Without an extension to replace, the path is the program itself: no report.
    if (strcmp(g_reportPath, program) == 0) g_reportPath[0] = '\0';
}

LONG WINAPI ReportFilter(EXCEPTION_POINTERS* pointers) {
    // A fault inside the writer itself goes straight on to the predecessor.
    if (g_writerThread != ::GetCurrentThreadId()) {
        // The job stays on this thread's stack while it waits for the helper to finish.
        REPORT_JOB job = {pointers, ::GetCurrentThreadId()};
        RunOnCrashHelperThread(WriteReportJob, &job);
    }
    // Returns the previous filter's verdict, or CONTINUE_SEARCH when there was none, so the report
    // itself never decides how the process ends.
    if (g_previousFilter) return g_previousFilter(pointers);
    return EXCEPTION_CONTINUE_SEARCH;
}

const char* GetExceptionName(DWORD code) {
    for (const EXCEPTION_NAME& entry : kExceptionNames) {
        if (entry.code == code) return entry.name;
    }
    // Codes not in the table are looked up in NTDLL's message table. On failure n is 0, and the
    // name returned is empty.
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                               ::GetModuleHandleA("NTDLL.DLL"), code, 0, g_unknownName,
                               sizeof(g_unknownName), nullptr);
    if (n >= sizeof(g_unknownName)) n = 0;
    // System texts end with a line break; the report line brings its own.
    while (n > 0 && (g_unknownName[n - 1] == '\r' || g_unknownName[n - 1] == '\n' || g_unknownName[n - 1] == ' ')) --n;
    g_unknownName[n] = '\0';
    return g_unknownName;
}

// Turns an address into its module path, 1-based section number and offset within that section, by
// reading the PE headers of the image that holds it. With base 0x140000000, address 0x140001234
// and a section starting at 0x1000, rva is 0x1234, so the result is section 1, offset 0x234.
bool GetLogicalAddress(const void* address, char* modulePath, DWORD pathLength, DWORD& section,
                       DWORD& offset) {
    MEMORY_BASIC_INFORMATION region = {};
    if (!::VirtualQuery(address, &region, sizeof(region))) return false;
    // Only a mapped image has headers to read; a null allocation base would
    // stand for the program itself.
    if (region.Type != MEM_IMAGE || region.AllocationBase == nullptr) return false;
    const BYTE* base = static_cast<const BYTE*>(region.AllocationBase);
    char path[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameA(reinterpret_cast<HMODULE>(const_cast<BYTE*>(base)), path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;

    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
    const DWORD_PTR rva = static_cast<const BYTE*>(address) - base;
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        const IMAGE_SECTION_HEADER& s = sections[i];
        // Takes the larger of the raw and virtual sizes, so a section is matched over its whole
        // extent.
        const DWORD size = s.SizeOfRawData > s.Misc.VirtualSize ? s.SizeOfRawData : s.Misc.VirtualSize;
        if (rva >= s.VirtualAddress && rva <= static_cast<DWORD_PTR>(s.VirtualAddress) + size) {
            section = i + 1;
            offset = static_cast<DWORD>(rva - s.VirtualAddress);
            // Copies at most pathLength-1 characters and terminates; a zero length copies nothing.
            if (pathLength > 0) {
                strncpy(modulePath, path, pathLength - 1);
                modulePath[pathLength - 1] = '\0';
            }
            return true;
        }
    }
    return false;
}

// vsnprintf returns the length the full text would need, so n is clamped to the 1023 characters
// actually in the buffer: a 1500-character line writes only its first 1023. The same text also
// goes to the debugger output.
int WriteReportLine(HANDLE file, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0) return 0;
    if (n > 1023) n = 1023;
    ::OutputDebugStringA(text);
    DWORD written = 0;
    ::WriteFile(file, text, static_cast<DWORD>(n), &written, nullptr);
    return n;
}

// Walks an x64 context with StackWalk64. For each frame it writes the program counter and frame
// address, then either symbol plus displacement or section:offset, followed by the module path.
void WriteCallStack(HANDLE file, const CONTEXT* context, HANDLE crashingThread) {
    WriteReportLine(file, "Call stack:\r\n");
    WriteReportLine(file, "Address\tFrame\r\n");
    EnsureSymbols();
    const HANDLE process = ::GetCurrentProcess();
    CONTEXT walked = *context;  // the walk changes it
    STACKFRAME64 frame = {};
    frame.AddrPC.Offset = walked.Rip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrStack.Offset = walked.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = walked.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;
    DWORD64 lastStack = 0;
    bool first = true;
    alignas(SYMBOL_INFO) char symbolBuffer[sizeof(SYMBOL_INFO) + 512];
    auto writeFrame = [&](DWORD64 pc, DWORD64 frameAddress) {
        WriteReportLine(file, "%016llX\t%016llX", static_cast<unsigned long long>(pc),
                        static_cast<unsigned long long>(frameAddress));
        char module[MAX_PATH] = {};
        DWORD section = 0;
        DWORD offset = 0;
        if (!GetLogicalAddress(reinterpret_cast<const void*>(pc), module, MAX_PATH, section, offset)) {
            module[0] = '\0';
            section = 0;
            offset = 0;
        }
        SYMBOL_INFO* symbol = reinterpret_cast<SYMBOL_INFO*>(symbolBuffer);
        memset(symbol, 0, sizeof(SYMBOL_INFO));
        symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
        symbol->MaxNameLen = 512;
        DWORD64 displacement = 0;
        // Symbols are looked up only for addresses inside a mapped image, once its module is
        // registered. Otherwise the section:offset from GetLogicalAddress is written, as zeros
        // when even that failed.
        if (g_symbolsReady && module[0] != '\0') LoadSymbolsFor(pc);
        if (g_symbolsReady && module[0] != '\0' && ::SymFromAddr(process, pc, &displacement, symbol)) {
            WriteReportLine(file, "%s+%llX %s\r\n", symbol->Name, static_cast<unsigned long long>(displacement),
                            module);
        } else {
            WriteReportLine(file, "%04X:%08X %s\r\n", static_cast<unsigned>(section), static_cast<unsigned>(offset),
                            module);
        }
    };

    // A call through a bad pointer stops in no image, where the walk cannot
    // start: that frame is written as it is and the walk goes on from its caller.
    MEMORY_BASIC_INFORMATION region = {};
    if (!::VirtualQuery(reinterpret_cast<const void*>(walked.Rip), &region, sizeof(region)) ||
        region.Type != MEM_IMAGE) {
        // The return address pushed by the call sits at Rsp; popping it by hand gives the caller's
        // Rip and Rsp to start the walk from. If it cannot be read, no frames are written at all.
        DWORD64 caller = 0;
        SIZE_T read = 0;
        if (!::ReadProcessMemory(process, reinterpret_cast<const void*>(walked.Rsp), &caller, sizeof(caller), &read) ||
            read != sizeof(caller)) {
            return;
        }
        writeFrame(walked.Rip, walked.Rbp);
        walked.Rip = caller;
        walked.Rsp += sizeof(caller);
        frame.AddrPC.Offset = walked.Rip;
        frame.AddrStack.Offset = walked.Rsp;
    }
    while (::StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, crashingThread, &frame, &walked, nullptr,
                         FunctionTableAccess, ModuleBase, nullptr)) {
        // A zero frame address ends the chain.
        if (frame.AddrFrame.Offset == 0) break;
        // A walk that no longer climbs the stack would go round for ever.
        if (!first && frame.AddrStack.Offset <= lastStack) break;
        first = false;
        lastStack = frame.AddrStack.Offset;
        writeFrame(frame.AddrPC.Offset, frame.AddrFrame.Offset);
    }
}

// Writes the time, the exception code and name, the fault's module location, the x64 registers and
// the call stack in that order. It ends with a blank line that sets this report apart from the
// next one appended to the file.
void WriteReport(HANDLE file, const EXCEPTION_POINTERS* pointers, HANDLE crashingThread) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const CONTEXT* c = pointers->ContextRecord;
    SYSTEMTIME now = {};
    ::GetLocalTime(&now);
    // Local time, written month/day/year.
    WriteReportLine(file, "Unhandled exception: %02d/%02d/%04d %02d:%02d:%02d\r\n", now.wMonth, now.wDay, now.wYear,
                    now.wHour, now.wMinute, now.wSecond);
    WriteReportLine(file, "Exception code: %08X %s\r\n", static_cast<unsigned>(record->ExceptionCode),
                    GetExceptionName(record->ExceptionCode));

    char module[MAX_PATH] = {};
    DWORD section = 0;
    DWORD offset = 0;
    if (!GetLogicalAddress(record->ExceptionAddress, module, MAX_PATH, section, offset)) {
        module[0] = '\0';
        section = 0;
        offset = 0;
    }
    WriteReportLine(file, "Fault address:  %016llX %02X:%08X %s\r\n",
                    static_cast<unsigned long long>(reinterpret_cast<DWORD_PTR>(record->ExceptionAddress)),
                    static_cast<unsigned>(section), static_cast<unsigned>(offset), module);

    WriteReportLine(file, "\nRegisters:\r\n");
    WriteReportLine(file,
                    "RAX:%016llX\r\nRBX:%016llX\r\nRCX:%016llX\r\nRDX:%016llX\r\nRSI:%016llX\r\nRDI:%016llX\r\n",
                    c->Rax, c->Rbx, c->Rcx, c->Rdx, c->Rsi, c->Rdi);
    WriteReportLine(file,
                    "R8:%016llX\r\nR9:%016llX\r\nR10:%016llX\r\nR11:%016llX\r\nR12:%016llX\r\nR13:%016llX\r\n"
                    "R14:%016llX\r\nR15:%016llX\r\n",
                    c->R8, c->R9, c->R10, c->R11, c->R12, c->R13, c->R14, c->R15);
    WriteReportLine(file, "CS:RIP:%04X:%016llX\r\n", static_cast<unsigned>(c->SegCs), c->Rip);
    WriteReportLine(file, "SS:RSP:%04X:%016llX  RBP:%016llX\r\n", static_cast<unsigned>(c->SegSs), c->Rsp, c->Rbp);
    WriteReportLine(file, "DS:%04X  ES:%04X  FS:%04X  GS:%04X\r\n", static_cast<unsigned>(c->SegDs),
                    static_cast<unsigned>(c->SegEs), static_cast<unsigned>(c->SegFs), static_cast<unsigned>(c->SegGs));
    WriteReportLine(file, "Flags:%08X\r\n", static_cast<unsigned>(c->EFlags));
    WriteCallStack(file, c, crashingThread);
    WriteReportLine(file, "\r\n");
}
