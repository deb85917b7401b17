#include "engine/FileContent.h"

#include <objbase.h>

#include "base/DOMDocument40Class.h"
#include "base/ScopedHandle.h"
#include "base/SoapResponseReader.h"

using bcl::xml::ms::CDOMDocument40Class;

namespace {

// A catalog is data from the server: a document type declaration (entities,
// external references) could put text of its own choosing, or a local file's,
// into the entries. False when the file cannot be read.
bool DeclaresDocumentType(const std::wstring& path) {
    CScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
    return CSoapResponseReader::HasDocumentType(bytes);
}

}  // namespace

CFileContent::CFileContent() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

bool CFileContent::Create2(const std::wstring& path) {
    m_path = path;
    m_document = CDOMDocument40Class::CreateXMLDOMDocument2(nullptr, CLSCTX_ALL);
    m_document.SetProperty(L"SelectionLanguage", L"XPath");
    m_document.SetAsync(false);
    m_document.SetPreserveWhiteSpace(true);
    if (DeclaresDocumentType(path)) return false;
    return m_document.Load(path);
}
