#pragma once
#include <windows.h>
#include <oaidl.h>

#include <cstdarg>

#include "base/core/ComPtr.h"

// One invokable member of the driven object, as its type information declares it.
struct DISP_MEMBER_RECORD {
    DISPID dispid;
    BSTR name;
    WORD invokeKind;         // 1 method, 2 property get, 4 property put, 8 put by reference, 0 none
    VARIANT* result;         // value of the last successful invoke of this member
    int parameterCount;
    VARTYPE* parameterTypes;  // parameterCount + 1 entries, the last one 0
};

// Late binding of one Automation object through IDispatch. The member table is
// read once from the object's type information; methods and properties are then
// invoked by name with C variable arguments converted by their declared types:
//   VT_I2, VT_UI1, VT_BOOL: int        VT_I4, VT_ERROR, VT_DISPATCH, VT_UNKNOWN: 32-bit value
//   VT_R8, VT_DATE: double             VT_CY: CURRENCY          VT_BSTR: const wchar_t*
//   VT_VARIANT: VARIANT by value       VT_ARRAY: SAFEARRAY*     VT_BYREF: a pointer
//   VT_R4: double (promoted)           any other type: nothing is taken, a zero value is passed
// Initialises COM on the constructing thread and uninitialises it on destruction:
// a driver is made, used and deleted on one thread.
class CDispatchDriver {
public:
    CDispatchDriver();
    virtual ~CDispatchDriver();
    CDispatchDriver(const CDispatchDriver&) = delete;
    CDispatchDriver& operator=(const CDispatchDriver&) = delete;

    bool CreateObject(const wchar_t* progId, DWORD classContext = CLSCTX_ALL);
    bool CreateObjectFromClsid(REFCLSID clsid, DWORD classContext = CLSCTX_ALL);
    bool LoadTypeInfo();
    void Clear();

    bool HasObject() const { return static_cast<bool>(m_dispatch); }
    IDispatch* GetDispatch() const { return m_dispatch.Get(); }
    HRESULT GetLastHResult() const { return m_lastResult; }
    // The exception record of the last failed invoke with DISP_E_EXCEPTION, else null.
    const EXCEPINFO* GetExceptionInfo() const { return m_exceptionInfo; }
    int GetMemberCount() const { return m_memberCount; }
    const DISP_MEMBER_RECORD* GetMember(int index) const;

    // Index of the first member of that name (case-sensitive) and kind; -1 when none.
    int FindMember(const wchar_t* name, WORD invokeKind) const;
    HRESULT InvokeMember(int index, va_list args);
    bool SetProperty(const wchar_t* name, ...);
    // The member's result (owned by the driver, valid until its next invoke or Clear); null on failure.
    VARIANT* InvokeMethod(const wchar_t* name, ...);
    VARIANT* GetProperty(const wchar_t* name);

    // Calls a member that the type information does not list: its DISPID comes
    // from GetIDsOfNames at every call. args are in declared order.
    static bool InvokeByName(IDispatch* dispatch, const wchar_t* name, VARIANT* result, int count,
                             VARIANT* args);
    static HRESULT InvokeDispatch(IDispatch* dispatch, DISPID dispid, WORD flags, VARIANT* result,
                                  EXCEPINFO* exceptionInfo, int count, VARIANT* args);

private:
    // args null: the member is invoked without arguments.
    HRESULT InvokeRecord(int index, va_list* args);
    bool LoadFunctions(ITypeInfo* typeInfo, const TYPEATTR* attributes);
    void ClearMembers();
    void ClearExceptionInfo();

    CComInit m_com;
    CComPtr<IDispatch> m_dispatch;
    int m_memberCount = 0;
    DISP_MEMBER_RECORD* m_members = nullptr;
    HRESULT m_lastResult = S_OK;
    EXCEPINFO* m_exceptionInfo = nullptr;
    int m_variableCount = 0;
    int m_functionCount = 0;
};
