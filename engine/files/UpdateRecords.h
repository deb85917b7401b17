#pragma once
// Records that the file update manager hands to its callers. Texts are
// NUL-terminated in fixed arrays; a longer value is cut to fit.
#include <cwchar>
#include <string>

struct MODULE_RECORD {
    wchar_t name[100];  // module name as given to AddModule
    int count;          // new files its catalog yielded at the last check
};

struct UPDATE_FILE_RECORD {
    wchar_t name[260];    // file name from the catalog
    wchar_t folder[260];  // local folder the file is installed into
    int size;             // the catalog's size value
};

struct DOWNLOAD_FILE_RECORD {
    wchar_t url[260];
    wchar_t folder[260];
    wchar_t fileName[260];
    wchar_t displayName[260];
};

// Copies text into a fixed field, cut to the field's size less the terminator.
template <size_t N>
void CopyRecordText(wchar_t (&field)[N], const std::wstring& text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::wmemcpy(field, text.c_str(), n);
    std::wmemset(field + n, L'\0', N - n);
}
