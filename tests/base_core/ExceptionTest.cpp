/*
 * Tests the exception types: CException's ToString form and copies, CComException copies keeping
 * their HRESULT, and CWin32Exception taking its message from the system text for its code.
 */
#include <gtest/gtest.h>

#include "base/core/ComException.h"
#include "base/core/Exception.h"
#include "base/core/Win32Exception.h"

using namespace bcl::common::exception;

TEST(ExceptionTest, ToStringAndCopies) {
    CException e(L"CUpdateAgent::Initialize", L"message");
    // The form is "Exception - ", the source, one space and the message.
    EXPECT_EQ(L"Exception - CUpdateAgent::Initialize message", e.ToString());
    CException copy(e);
    EXPECT_EQ(e.GetSource(), copy.GetSource());
    EXPECT_EQ(e.GetMessage(), copy.GetMessage());

    bcl::xml::ms::CComException com(L"src", L"msg", E_ACCESSDENIED);
    bcl::xml::ms::CComException comCopy(com);
    EXPECT_EQ(E_ACCESSDENIED, comCopy.GetHResult());
    EXPECT_EQ(L"msg", comCopy.GetMessage());
}

TEST(ExceptionTest, Win32ExceptionCarriesTheSystemText) {
    CWin32Exception e(L"CThread::Start() - _beginthreadex", ERROR_FILE_NOT_FOUND);
    // The code is kept as given, and the message is whatever SystemErrorText returns for it, which
    // must not be empty.
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), e.GetErrorCode());
    EXPECT_EQ(CWin32Exception::SystemErrorText(ERROR_FILE_NOT_FOUND), e.GetMessage());
    EXPECT_FALSE(e.GetMessage().empty());
    // A code without a system text falls back to the text of the lookup's own failure.
    CWin32Exception unknown(L"s", 0x2FFFFFFF);
    EXPECT_EQ(CWin32Exception::SystemErrorText(ERROR_MR_MID_NOT_FOUND), unknown.GetMessage());
}
