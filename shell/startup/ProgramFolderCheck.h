#pragma once
#include <windows.h>

#include <string>

// True when every character of the folder takes one byte in the code page and
// the folder comes back unchanged from the round trip through it (no
// double-byte characters, none replaced or fitted to a look-alike).
bool IsSingleByteFolder(const std::wstring& folder, UINT codePage = CP_ACP);

// The refusal's text for a folder that is not: "실행한 경로는 <folder>입니다. ...".
std::wstring ProgramFolderRefusal(const std::wstring& folder);
