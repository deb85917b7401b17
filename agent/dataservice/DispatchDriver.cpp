/*
 * Drives one Automation object by late binding. CreateObject or CreateObjectFromClsid makes the
 * object, and LoadTypeInfo reads its dispatch type, either directly or through a coclass's default
 * interface. LoadFunctions then fills a member table with each member's DISPID, name, invoke kind,
 * parameter types and a heap VARIANT for its result. SetProperty, InvokeMethod and GetProperty
 * find a record by name and kind, and InvokeRecord converts the C variable arguments with
 * TakeArgument before calling IDispatch::Invoke. The static InvokeByName and InvokeDispatch call
 * any IDispatch without using the table.
 */
#include "agent/dataservice/DispatchDriver.h"

#include <cstring>
#include <vector>

namespace {

// Releases a type information and, when held, its attributes.
class CTypeInfoHolder {
public:
    CTypeInfoHolder() = default;
    ~CTypeInfoHolder() { Reset(); }
    CTypeInfoHolder(const CTypeInfoHolder&) = delete;
    CTypeInfoHolder& operator=(const CTypeInfoHolder&) = delete;

    // Takes over the caller's reference to info, releasing any held one first. If GetTypeAttr
    // fails, the attributes stay null and only the reference is released later.
    HRESULT Take(ITypeInfo* info) {
        Reset();
        m_info = info;
        return m_info->GetTypeAttr(&m_attributes);
    }
    void Reset() {
        // The attributes are returned through the same type information before that reference
        // goes, hence this order.
        if (m_info && m_attributes) m_info->ReleaseTypeAttr(m_attributes);
        if (m_info) m_info->Release();
        m_info = nullptr;
        m_attributes = nullptr;
    }
    ITypeInfo* Info() const { return m_info; }
    TYPEATTR* Attributes() const { return m_attributes; }

private:
    ITypeInfo* m_info = nullptr;
    TYPEATTR* m_attributes = nullptr;
};

// A pointer to T becomes T|VT_BYREF and a safe array of T becomes T|VT_ARRAY, so a pointer to a
// long gives VT_I4|VT_BYREF.
VARTYPE ParameterType(const TYPEDESC& type) {
    if (type.vt == VT_PTR && type.lptdesc) return type.lptdesc->vt | VT_BYREF;
    if (type.vt == VT_SAFEARRAY && type.lptdesc) return type.lptdesc->vt | VT_ARRAY;
    return type.vt;
}

VARIANT* NewVariant() {
    VARIANT* v = new VARIANT;
    ::VariantInit(v);
    return v;
}

void FreeExceptionInfo(EXCEPINFO* info) {
    if (!info) return;
    ::SysFreeString(info->bstrSource);
    ::SysFreeString(info->bstrDescription);
    ::SysFreeString(info->bstrHelpFile);
    delete info;
}

// Converts the next argument of the list by the declared type into v.
// Strings made here are listed in strings and freed by the caller.
bool TakeArgument(VARTYPE type, va_list& args, VARIANT* v, std::vector<BSTR>& strings) {
    ::VariantInit(v);
    // Type 0 is the terminating entry of parameterTypes, or no type list at all. Returning false
    // stops the caller from reading further arguments.
    if (type == 0) return false;
    // The by-reference and array flags are tested before the switch, so any element type carrying
    // them takes one pointer argument.
    if (type & VT_BYREF) {
        v->vt = type;
        v->byref = va_arg(args, void*);
        return true;
    }
    if (type & VT_ARRAY) {
        v->vt = type;
        v->parray = va_arg(args, SAFEARRAY*);
        return true;
    }
    switch (type) {
    case VT_I2:
        v->vt = VT_I2;
        // Types narrower than int arrive promoted to int through the variable arguments, so they
        // are read as int and then narrowed; a float likewise arrives as double.
        v->iVal = static_cast<SHORT>(va_arg(args, int));
        break;
    case VT_UI1:
        v->vt = VT_UI1;
        v->bVal = static_cast<BYTE>(va_arg(args, int));
        break;
    case VT_I4:
    case VT_INT:
        v->vt = type;
        v->lVal = va_arg(args, LONG);
        break;
    case VT_ERROR:
        v->vt = VT_ERROR;
        v->scode = va_arg(args, SCODE);
        break;
    case VT_DISPATCH:
        v->vt = VT_DISPATCH;
        v->pdispVal = va_arg(args, IDispatch*);
        break;
    case VT_UNKNOWN:
        v->vt = VT_UNKNOWN;
        v->punkVal = va_arg(args, IUnknown*);
        break;
    case VT_R4:
        v->vt = VT_R4;
        v->fltVal = static_cast<float>(va_arg(args, double));
        break;
    case VT_R8:
        v->vt = VT_R8;
        v->dblVal = va_arg(args, double);
        break;
    case VT_DATE:
        v->vt = VT_DATE;
        v->date = va_arg(args, double);
        break;
    case VT_CY:
        v->vt = VT_CY;
        v->cyVal = va_arg(args, CURRENCY);
        break;
    case VT_BSTR: {
        const wchar_t* text = va_arg(args, const wchar_t*);
        v->vt = VT_BSTR;
        // A null text becomes an empty string. Each string is recorded so that the caller frees it
        // after Invoke.
        v->bstrVal = ::SysAllocString(text ? text : L"");
        strings.push_back(v->bstrVal);
        break;
    }
    case VT_BOOL:
        v->vt = VT_BOOL;
        v->boolVal = va_arg(args, int) ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_VARIANT:
        *v = va_arg(args, VARIANT);
        break;
    default:
        v->vt = type;  // zero value of that type
        break;
    }
    return true;
}

}  // namespace

CDispatchDriver::CDispatchDriver() = default;

CDispatchDriver::~CDispatchDriver() { Clear(); }

const DISP_MEMBER_RECORD* CDispatchDriver::GetMember(int index) const {
    return index >= 0 && index < m_memberCount ? &m_members[index] : nullptr;
}

void CDispatchDriver::ClearExceptionInfo() {
    FreeExceptionInfo(m_exceptionInfo);
    m_exceptionInfo = nullptr;
}

// Unfilled records are zero, so their null name, result and type arrays pass through these
// releases harmlessly. All counts return to zero.
void CDispatchDriver::ClearMembers() {
    for (int i = 0; i < m_memberCount; ++i) {
        DISP_MEMBER_RECORD& record = m_members[i];
        ::SysFreeString(record.name);
        if (record.result) {
            ::VariantClear(record.result);
            delete record.result;
        }
        delete[] record.parameterTypes;
    }
    delete[] m_members;
    m_members = nullptr;
    m_memberCount = 0;
    m_functionCount = 0;
    m_variableCount = 0;
}

void CDispatchDriver::Clear() {
    ClearExceptionInfo();
    m_dispatch.Release();
    ClearMembers();
}

bool CDispatchDriver::CreateObject(const wchar_t* progId, DWORD classContext) {
    // Clearing first means a failed ProgID lookup also leaves the driver without its previous
    // object.
    Clear();
    CLSID clsid;
    m_lastResult = ::CLSIDFromProgID(progId, &clsid);
    if (FAILED(m_lastResult)) return false;
    return CreateObjectFromClsid(clsid, classContext);
}

bool CDispatchDriver::CreateObjectFromClsid(REFCLSID clsid, DWORD classContext) {
    Clear();
    m_lastResult = ::CoCreateInstance(clsid, nullptr, classContext, IID_IDispatch,
                                      m_dispatch.ReceiveVoid());
    if (FAILED(m_lastResult) || !m_dispatch) {
        if (SUCCEEDED(m_lastResult)) m_lastResult = E_NOINTERFACE;
        return false;
    }
    return LoadTypeInfo();
}

bool CDispatchDriver::LoadTypeInfo() {
    ClearMembers();
    if (!m_dispatch) return false;
    ITypeInfo* raw = nullptr;
    // Type information 0 of the object describes its dispatch type. A success that returns no
    // pointer is turned into E_FAIL.
    m_lastResult = m_dispatch->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, &raw);
    if (FAILED(m_lastResult) || !raw) {
        if (SUCCEEDED(m_lastResult)) m_lastResult = E_FAIL;
        return false;
    }
    CTypeInfoHolder holder;
    m_lastResult = holder.Take(raw);
    if (FAILED(m_lastResult)) return false;

    // implemented holds a coclass's default interface; used points to whichever holder describes
    // the members to load.
    CTypeInfoHolder implemented;
    CTypeInfoHolder* used = &holder;
    switch (holder.Attributes()->typekind) {
    case TKIND_DISPATCH:
        break;
    case TKIND_COCLASS: {
        // S_FALSE marks a type that yields no member table, as distinct from a failed call.
        m_lastResult = S_FALSE;
        for (UINT i = 0; i < holder.Attributes()->cImplTypes; ++i) {
            INT flags = 0;
            m_lastResult = holder.Info()->GetImplTypeFlags(i, &flags);
            if (FAILED(m_lastResult)) return false;
            // Only the implemented type flagged as default is followed, and the loop stops at the
            // first one found.
            if (!(flags & IMPLTYPEFLAG_FDEFAULT)) continue;
            HREFTYPE ref = 0;
            ITypeInfo* interfaceInfo = nullptr;
            m_lastResult = holder.Info()->GetRefTypeOfImplType(i, &ref);
            if (SUCCEEDED(m_lastResult)) m_lastResult = holder.Info()->GetRefTypeInfo(ref, &interfaceInfo);
            if (FAILED(m_lastResult) || !interfaceInfo) return false;
            m_lastResult = implemented.Take(interfaceInfo);
            if (FAILED(m_lastResult)) return false;
            used = &implemented;
            break;
        }
        // A coclass with no default implemented type ends with false and S_FALSE.
        if (used != &implemented) {
            m_lastResult = S_FALSE;
            return false;
        }
        break;
    }
    default:
        m_lastResult = S_FALSE;
        return false;
    }
    return LoadFunctions(used->Info(), used->Attributes());
}

bool CDispatchDriver::LoadFunctions(ITypeInfo* typeInfo, const TYPEATTR* attributes) {
    // Functions take the first records, and each variable takes a getter and a putter after them.
    // With 3 functions and 2 variables, count is 7: getters are records 3 and 4, putters 5 and 6.
    const int functions = attributes->cFuncs;
    const int variables = attributes->cVars;
    const int count = functions + 2 * variables;
    // Records are zero-initialised, and at least one is always allocated. m_memberCount is set
    // before filling, so ClearMembers on failure walks every record, filled or not.
    m_members = new DISP_MEMBER_RECORD[count > 0 ? count : 1]();
    m_memberCount = count;
    m_functionCount = functions;
    m_variableCount = variables;

    bool ok = true;
    for (int i = 0; ok && i < functions; ++i) {
        FUNCDESC* function = nullptr;
        m_lastResult = typeInfo->GetFuncDesc(i, &function);
        if (FAILED(m_lastResult)) {
            ok = false;
            break;
        }
        DISP_MEMBER_RECORD& record = m_members[i];
        record.dispid = function->memid;
        UINT names = 0;
        // If the name lookup fails, this record is still finished and its description released.
        // The loop then stops and the table is cleared.
        m_lastResult = typeInfo->GetNames(function->memid, &record.name, 1, &names);
        if (FAILED(m_lastResult)) ok = false;
        switch (function->invkind) {
        case INVOKE_FUNC:
        case INVOKE_PROPERTYGET:
        case INVOKE_PROPERTYPUT:
        case INVOKE_PROPERTYPUTREF:
            record.invokeKind = static_cast<WORD>(function->invkind);
            break;
        // Any other invoke kind is stored as 0. InvokeRecord refuses such records with S_FALSE.
        default:
            record.invokeKind = 0;
            break;
        }
        record.result = NewVariant();
        record.parameterCount = function->cParams;
        // One extra zero entry ends the array, so TakeArgument meets type 0 after the last
        // declared parameter.
        record.parameterTypes = new VARTYPE[function->cParams + 1]();
        for (int p = 0; p < function->cParams; ++p) {
            record.parameterTypes[p] = ParameterType(function->lprgelemdescParam[p].tdesc);
        }
        typeInfo->ReleaseFuncDesc(function);
    }
    for (int i = 0; ok && i < variables; ++i) {
        VARDESC* variable = nullptr;
        m_lastResult = typeInfo->GetVarDesc(i, &variable);
        if (FAILED(m_lastResult)) {
            ok = false;
            break;
        }
        DISP_MEMBER_RECORD& getter = m_members[functions + i];
        DISP_MEMBER_RECORD& putter = m_members[functions + variables + i];
        // Getter and putter share the variable's DISPID and name. The putter holds its own copy of
        // the name, so each record frees only its own.
        getter.dispid = putter.dispid = variable->memid;
        UINT names = 0;
        m_lastResult = typeInfo->GetNames(variable->memid, &getter.name, 1, &names);
        if (FAILED(m_lastResult)) ok = false;
        putter.name = getter.name ? ::SysAllocString(getter.name) : nullptr;
        // Only dispatch variables become invokable; other kinds keep invoke kind 0 and no
        // parameter types.
        if (variable->varkind == VAR_DISPATCH) {
            getter.invokeKind = INVOKE_PROPERTYGET;
            getter.parameterTypes = new VARTYPE[1]();
            putter.invokeKind = INVOKE_PROPERTYPUT;
            putter.parameterCount = 1;
            putter.parameterTypes = new VARTYPE[2]();
            putter.parameterTypes[0] = ParameterType(variable->elemdescVar.tdesc);
        }
        getter.result = NewVariant();
        putter.result = NewVariant();
        typeInfo->ReleaseVarDesc(variable);
    }
    // On any failure the whole table is dropped, and m_lastResult keeps the failing code.
    if (!ok) {
        ClearMembers();
        return false;
    }
    m_lastResult = S_OK;
    return true;
}

int CDispatchDriver::FindMember(const wchar_t* name, WORD invokeKind) const {
    if (!name) return -1;
    for (int i = 0; i < m_memberCount; ++i) {
        const DISP_MEMBER_RECORD& record = m_members[i];
        if (record.invokeKind == invokeKind && record.name && wcscmp(record.name, name) == 0) return i;
    }
    return -1;
}

HRESULT CDispatchDriver::InvokeMember(int index, va_list args) {
    va_list list;
    // InvokeRecord consumes the copy, so the caller's va_list is not advanced.
    va_copy(list, args);
    HRESULT hr = InvokeRecord(index, &list);
    va_end(list);
    return hr;
}

HRESULT CDispatchDriver::InvokeRecord(int index, va_list* args) {
    // With no object, or with an index out of range, the call fails with E_INVALIDARG before any
    // argument is read.
    if (!m_dispatch || index < 0 || index >= m_memberCount) {
        m_lastResult = E_INVALIDARG;
        return m_lastResult;
    }
    DISP_MEMBER_RECORD& record = m_members[index];
    // Records of kind 0 are not invoked; they return S_FALSE and leave m_lastResult unchanged.
    if (record.invokeKind == 0) return S_FALSE;

    // A null list invokes the member with no arguments, whatever its declared parameter count.
    const int count = args ? record.parameterCount : 0;
    std::vector<VARIANT> arguments(count > 0 ? count : 0);
    std::vector<BSTR> strings;
    // Example: with three parameters, the first argument read goes to slot 2 and the last to slot
    // 0.
    for (int i = 0; i < count; ++i) {
        VARIANT& slot = arguments[count - 1 - i];  // Invoke takes the arguments last one first
        // A type 0 entry stops reading. The remaining slots stay VT_EMPTY from the vector's zero
        // initialisation.
        if (!TakeArgument(record.parameterTypes ? record.parameterTypes[i] : 0, *args, &slot, strings)) break;
    }

    // A property put must name its value argument DISPID_PROPERTYPUT, as IDispatch requires for
    // the assigned value.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS parameters = {count > 0 ? arguments.data() : nullptr, nullptr, static_cast<UINT>(count), 0};
    if (record.invokeKind == INVOKE_PROPERTYPUT || record.invokeKind == INVOKE_PROPERTYPUTREF) {
        parameters.rgdispidNamedArgs = &named;
        parameters.cNamedArgs = 1;
    }
    ::VariantClear(record.result);
    // By this point the member's previous result has been cleared, so a pointer returned by an
    // earlier call to this member now sees VT_EMPTY.
    ClearExceptionInfo();
    // Every invoke gets a fresh zeroed exception record, which is kept only when the call fails
    // with DISP_E_EXCEPTION.
    m_exceptionInfo = new EXCEPINFO();
    UINT argumentError = 0;
    HRESULT hr = m_dispatch->Invoke(record.dispid, IID_NULL, LOCALE_SYSTEM_DEFAULT, record.invokeKind,
                                    &parameters, record.result, m_exceptionInfo, &argumentError);
    // Only the strings made by TakeArgument are freed here; interface, pointer and array arguments
    // remain the caller's.
    for (BSTR s : strings) ::SysFreeString(s);

    if (SUCCEEDED(hr)) {
        ClearExceptionInfo();
    } else {
        ::VariantClear(record.result);
        if (hr == DISP_E_EXCEPTION) {
            // A deferred fill-in callback, when supplied, completes the exception record before
            // the caller reads it.
            if (m_exceptionInfo->pfnDeferredFillIn) m_exceptionInfo->pfnDeferredFillIn(m_exceptionInfo);
        } else {
            ClearExceptionInfo();
        }
    }
    m_lastResult = hr;
    return hr;
}

bool CDispatchDriver::SetProperty(const wchar_t* name, ...) {
    int index = FindMember(name, INVOKE_PROPERTYPUT);
    if (index < 0) return false;
    va_list args;
    va_start(args, name);
    HRESULT hr = InvokeMember(index, args);
    va_end(args);
    // Only S_OK counts as success, so any other success code also gives false.
    return hr == S_OK;
}

VARIANT* CDispatchDriver::InvokeMethod(const wchar_t* name, ...) {
    int index = FindMember(name, INVOKE_FUNC);
    if (index < 0) return nullptr;
    va_list args;
    va_start(args, name);
    HRESULT hr = InvokeMember(index, args);
    va_end(args);
    return hr == S_OK ? m_members[index].result : nullptr;
}

VARIANT* CDispatchDriver::GetProperty(const wchar_t* name) {
    int index = FindMember(name, INVOKE_PROPERTYGET);
    if (index < 0) return nullptr;
    HRESULT hr = InvokeRecord(index, nullptr);
    return hr == S_OK ? m_members[index].result : nullptr;
}

bool CDispatchDriver::InvokeByName(IDispatch* dispatch, const wchar_t* name, VARIANT* result, int count,
                                   VARIANT* args) {
    if (!dispatch || !name || count < 0 || (count > 0 && !args)) return false;
    DISPID dispid = 0;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    // A failed name lookup gives false. No exception record is requested for this call.
    if (FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid))) return false;
    return InvokeDispatch(dispatch, dispid, DISPATCH_METHOD, result, nullptr, count, args) == S_OK;
}

HRESULT CDispatchDriver::InvokeDispatch(IDispatch* dispatch, DISPID dispid, WORD flags, VARIANT* result,
                                        EXCEPINFO* exceptionInfo, int count, VARIANT* args) {
    if (!dispatch || count < 0 || (count > 0 && !args)) return E_INVALIDARG;
    // Arguments are reversed into the order Invoke expects, so args[0] goes to the last slot.
    std::vector<VARIANT> arguments(count);
    for (int i = 0; i < count; ++i) arguments[count - 1 - i] = args[i];  // shallow: the caller keeps them
    DISPPARAMS parameters = {count > 0 ? arguments.data() : nullptr, nullptr, static_cast<UINT>(count), 0};
    // result is initialised, not cleared, so the caller must release any value it held beforehand.
    if (result) ::VariantInit(result);
    UINT argumentError = 0;
    HRESULT hr = dispatch->Invoke(dispid, IID_NULL, LOCALE_SYSTEM_DEFAULT, flags, &parameters, result,
                                  exceptionInfo, &argumentError);
    // Any code other than S_OK clears result, including other success codes. The deferred fill-in
    // runs only when the caller supplied an exception record.
    if (hr != S_OK) {
        if (result) ::VariantClear(result);
        if (hr == DISP_E_EXCEPTION && exceptionInfo && exceptionInfo->pfnDeferredFillIn) {
            exceptionInfo->pfnDeferredFillIn(exceptionInfo);
        }
    }
    return hr;
}
