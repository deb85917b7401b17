/*
 * Traits for CScopedHandle: each of the three aliases frees its handle with SQLFreeHandle of the
 * matching ODBC handle type, and SQL_NULL_HANDLE is the invalid value.
 */
#pragma once
// ODBC handle owners, in the family of base/core/ScopedHandle.h.
#include <windows.h>
#include <sql.h>

#include "base/core/ScopedHandle.h"

template <SQLSMALLINT Type>
struct OdbcHandleTraits {
    using Handle = SQLHANDLE;
    static Handle Invalid() { return SQL_NULL_HANDLE; }
    static void Close(Handle h) { ::SQLFreeHandle(Type, h); }
};

using CScopedOdbcEnvironment = CScopedHandle<OdbcHandleTraits<SQL_HANDLE_ENV>>;
using CScopedOdbcConnection = CScopedHandle<OdbcHandleTraits<SQL_HANDLE_DBC>>;
using CScopedOdbcStatement = CScopedHandle<OdbcHandleTraits<SQL_HANDLE_STMT>>;
