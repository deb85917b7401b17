/*
 * Owns one Win32 handle at a time and closes it on destruction, on Reset, and before Receive hands
 * out its address. A traits struct supplies the handle type, the value that means "no handle" and
 * the matching close call, so each alias closes with the function its API requires. Ownership
 * moves between owners only by move or Detach.
 */
#pragma once
// One family of non-copyable owners for Win32 handle kinds.
#include <windows.h>
#include <wininet.h>

#include <utility>

// Traits must supply a Handle type and static Invalid() and Close(Handle) functions.
template <typename Traits>
class CScopedHandle {
public:
    using Handle = typename Traits::Handle;

    CScopedHandle() : m_handle(Traits::Invalid()) {}
    explicit CScopedHandle(Handle handle) : m_handle(handle) {}
    ~CScopedHandle() { Reset(); }
    CScopedHandle(const CScopedHandle&) = delete;
    CScopedHandle& operator=(const CScopedHandle&) = delete;
    // The source is left holding the empty value, so only one owner ever closes the handle.
    CScopedHandle(CScopedHandle&& other) noexcept : m_handle(other.Detach()) {}
    CScopedHandle& operator=(CScopedHandle&& other) noexcept {
        if (this != &other) Reset(other.Detach());
        return *this;
    }

    Handle Get() const { return m_handle; }
    // Validity is judged only by the traits' empty value: a kernel-traits owner holding
    // INVALID_HANDLE_VALUE counts as valid, so the alias must match the failure value of the API
    // that filled it.
    bool IsValid() const { return m_handle != Traits::Invalid(); }
    explicit operator bool() const { return IsValid(); }
    // For functions that fill a handle: the old one is closed first.
    Handle* Receive() {
        Reset();
        return &m_handle;
    }
    // The caller takes over the handle and must close it.
    Handle Detach() { return std::exchange(m_handle, Traits::Invalid()); }
    void Reset(Handle handle = Traits::Invalid()) {
        if (IsValid()) Traits::Close(m_handle);
        m_handle = handle;
    }

private:
    Handle m_handle;
};

struct KernelHandleTraits {  // processes, threads, events, mutexes: null means none
    using Handle = HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::CloseHandle(h); }
};
// CreateFile fails with INVALID_HANDLE_VALUE rather than null, hence separate traits with the same
// close call.
struct FileHandleTraits {  // CreateFile and friends: INVALID_HANDLE_VALUE means none
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { ::CloseHandle(h); }
};
struct FindHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { ::FindClose(h); }
};
struct FindChangeTraits {  // FindFirstChangeNotification
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { ::FindCloseChangeNotification(h); }
};
struct RegKeyTraits {
    using Handle = HKEY;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::RegCloseKey(h); }
};
struct InternetHandleTraits {
    using Handle = HINTERNET;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::InternetCloseHandle(h); }
};
struct LibraryTraits {
    using Handle = HMODULE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::FreeLibrary(h); }
};

using CScopedKernelHandle = CScopedHandle<KernelHandleTraits>;
using CScopedFileHandle = CScopedHandle<FileHandleTraits>;
using CScopedFindHandle = CScopedHandle<FindHandleTraits>;
using CScopedFindChangeHandle = CScopedHandle<FindChangeTraits>;
using CScopedRegKey = CScopedHandle<RegKeyTraits>;
using CScopedInternetHandle = CScopedHandle<InternetHandleTraits>;
using CScopedLibrary = CScopedHandle<LibraryTraits>;
