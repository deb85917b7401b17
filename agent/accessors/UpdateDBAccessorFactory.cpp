/*
 * Builds a product-database accessor in order: allocate without throwing, then Connect, then
 * Initialize. At the first step that fails, the half-made accessor is deleted and null is
 * returned, so a caller gets either a connected, prepared accessor or nothing. An empty connection
 * string is refused before anything is made.
 */
#include "agent/accessors/UpdateDBAccessorFactory.h"

#include <windows.h>

#include <new>

#include "agent/accessors/UpdateDBAccessor.h"

IUpdateDBAccessor* CUpdateDBAccessorFactory::CreateInstance(const std::wstring& connectionString,
                                                          const std::wstring& user, const std::wstring& password) {
    if (connectionString.empty()) return nullptr;
    CUpdateDBAccessor* accessor = new (std::nothrow) CUpdateDBAccessor(connectionString, user, password);
    if (!accessor) return nullptr;
    ::OutputDebugStringW(L"CUpdateDBAccessorFactory::CreateInstance...1");
    if (!accessor->Connect()) {
        delete accessor;
        return nullptr;
    }
    ::OutputDebugStringW(L"CUpdateDBAccessorFactory::CreateInstance...2");
    if (!accessor->Initialize()) {
        delete accessor;
        return nullptr;
    }
    ::OutputDebugStringW(L"CUpdateDBAccessorFactory::CreateInstance...3");
    return accessor;
}
