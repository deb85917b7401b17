#pragma once
// One thing to update, as the search finds it and the update and install
// workers handle it. A plain fixed-size record, zero-filled before it is
// written and copied by value; every text is cut to its field.
#include <cwchar>
#include <string>

#include "engine/files/UpdateRecords.h"

struct UPDATE_ITEM_RECORD {
    wchar_t Type[10];    // "CLIENT", "DB", or the web service's type of a web-site item
    wchar_t RPath[260];  // where the item is downloaded from
    wchar_t LPath[260];  // local folder of the item
    wchar_t Name[260];   // file name; scripts and web items: the archive name (".zip")
};

// A zero-filled record with the four texts, each cut to its field.
inline UPDATE_ITEM_RECORD MakeUpdateItem(const std::wstring& type, const std::wstring& remotePath,
                                         const std::wstring& localPath, const std::wstring& name) {
    UPDATE_ITEM_RECORD item = {};
    CopyRecordText(item.Type, type);
    CopyRecordText(item.RPath, remotePath);
    CopyRecordText(item.LPath, localPath);
    CopyRecordText(item.Name, name);
    return item;
}
