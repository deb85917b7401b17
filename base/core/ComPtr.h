/*
 * RAII owners for COM resources: CComPtr holds one interface reference, CComInit pairs COM
 * initialisation with its undo, and CBStr holds one BSTR. CComPtr copies by AddRef; the other two
 * cannot be copied.
 */
#pragma once
// Owner of one COM interface reference.
#include <objbase.h>

#include <utility>

template <typename T>
class CComPtr {
public:
    CComPtr() = default;
    // Takes over a reference that the caller already holds.
    static CComPtr Attach(T* p) {
        CComPtr result;
        result.m_p = p;
        return result;
    }
    CComPtr(const CComPtr& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    CComPtr(CComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    // Taking the argument by value lets one operator serve copy and move assignment; the old
    // pointer leaves with the parameter and is released when the parameter is destroyed.
    CComPtr& operator=(CComPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~CComPtr() { Release(); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out-parameters: the old reference is released first.
    T** Receive() {
        // Releases first, so an out-parameter call cannot leak a reference held before it.
        Release();
        return &m_p;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
    T* Detach() { return std::exchange(m_p, nullptr); }
    void Release() {
        if (m_p) std::exchange(m_p, nullptr)->Release();
    }

private:
    T* m_p = nullptr;
};

// Scoped CoInitializeEx/CoUninitialize for one thread.
class CComInit {
public:
    explicit CComInit(DWORD model = COINIT_APARTMENTTHREADED) : m_hr(::CoInitializeEx(nullptr, model)) {}
    ~CComInit() {
        // Uninitialises only after a successful start; a repeated start on an already initialised
        // thread also counts as success and also needs this call.
        if (SUCCEEDED(m_hr)) ::CoUninitialize();
    }
    CComInit(const CComInit&) = delete;
    CComInit& operator=(const CComInit&) = delete;
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

// Owner of one BSTR.
class CBStr {
public:
    CBStr() = default;
    explicit CBStr(const wchar_t* text) : m_s(text ? ::SysAllocString(text) : nullptr) {}
    CBStr(const wchar_t* text, UINT length) : m_s(::SysAllocStringLen(text, length)) {}
    // SysFreeString ignores null, so an empty CBStr needs no check.
    ~CBStr() { ::SysFreeString(m_s); }
    CBStr(const CBStr&) = delete;
    CBStr& operator=(const CBStr&) = delete;
    BSTR Get() const { return m_s; }
    BSTR* Receive() {
        ::SysFreeString(m_s);
        m_s = nullptr;
        return &m_s;
    }
    BSTR Detach() { return std::exchange(m_s, nullptr); }
    UINT Length() const { return m_s ? ::SysStringLen(m_s) : 0; }

private:
    BSTR m_s = nullptr;
};
