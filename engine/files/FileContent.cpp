#include "engine/files/FileContent.h"

#include <objbase.h>

#include <vector>

#include "base/xml/DOMDocument40Class.h"
#include "base/core/ScopedHandle.h"
#include "base/net/SoapResponseReader.h"
#include "engine/files/CheckPhaseScope.h"

using bcl::xml::ms::CDOMDocument40Class;

namespace {

// A catalog is data from the server: a document type declaration (entities,
// external references) could put text of its own choosing, or a local file's,
// into the entries. Only the text before the root element is read. False when
// the file cannot be read.
bool DeclaresDocumentType(const std::wstring& path) {
    CScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    std::string head;
    std::vector<char> buffer(4096);
    DWORD read = 0;
    while (::ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read > 0) {
        head.append(buffer.data(), read);
        bool decided = false;
        const bool declares = CSoapResponseReader::HasDocumentType(head, &decided);
        if (decided) return declares;
        // A long prolog is read in growing pieces, so it is looked at a few times only.
        if (buffer.size() < head.size() && buffer.size() < 1024 * 1024) buffer.resize(buffer.size() * 2);
    }
    // The file ends before its root element: the parser refuses it.
    return false;
}

}  // namespace

CFileContent::CFileContent() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

bool CFileContent::Create2(const std::wstring& path) {
    CCheckPhaseScope phase(kPhaseLoad);
    m_path = path;
    m_document = CDOMDocument40Class::CreateXMLDOMDocument2(nullptr, CLSCTX_ALL);
    m_document.SetProperty(L"SelectionLanguage", L"XPath");
    m_document.SetAsync(false);
    m_document.SetPreserveWhiteSpace(true);
    if (DeclaresDocumentType(path)) return false;
    return m_document.Load(path);
}
