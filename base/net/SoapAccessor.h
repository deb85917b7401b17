#pragma once
// Client of SOAP 1.1 web services described by a WSDL (document/literal),
// in the shape the agent drives it: Init with the WSDL, set connector
// properties, call web methods by name with VARIANT arguments, read the fault
// text after a false result. There is no SOAP Toolkit on the machines this runs
// on: the client is our own, over the shared HTTP and SOAP layer of base/.
//
// A client belongs to the thread that made it (COM must be initialised there, for
// the XML readers) and blocks that thread for each exchange. Callers make one per
// service call and delete it with SafeDelete.
#include <windows.h>
#include <oaidl.h>

#include <string>

class ISoapAccessor {
public:
    virtual ~ISoapAccessor() {}
    // Invokes the web method. Arguments are taken from the first pointer on while
    // they are not null and not VT_EMPTY/VT_ERROR, in the order of the method's
    // parameters; they stay the caller's. result receives the result element's text
    // as VT_BSTR (VT_NULL when sent as nil, VT_EMPTY when the method has no result);
    // the caller clears it. A null result (methods without one) discards the answer. False on any failure: GetFaultString tells why.
    virtual bool Call(const std::wstring& method, VARIANT* result, VARIANT* arg1 = nullptr,
                      VARIANT* arg2 = nullptr, VARIANT* arg3 = nullptr, VARIANT* arg4 = nullptr,
                      VARIANT* arg5 = nullptr, VARIANT* arg6 = nullptr, VARIANT* arg7 = nullptr,
                      VARIANT* arg8 = nullptr, VARIANT* arg9 = nullptr, VARIANT* arg10 = nullptr) = 0;
    virtual std::wstring GetFaultString() = 0;
    // Reads the WSDL from a file path or an http URL.
    virtual bool Init(const std::wstring& wsdl) = 0;
    // "Timeout": milliseconds (0 or less: the default); "ProxyServer": "host:port",
    // or "<CURRENT_USER>" for the user's Internet settings. Only after Init.
    virtual bool SetConnectorProperty(const std::wstring& name, VARIANT value) = 0;
};

// Null when the client cannot be made.
ISoapAccessor* CreateSoapAccessor();
