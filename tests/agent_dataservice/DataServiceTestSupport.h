#pragma once
// Helpers of the data-service tests, which run against tests/base_net/ostra_service.py.
#include <string>

#include "OstraPeer.h"
#include "base/core/StringConvert.h"

namespace dstest {

// The pass phrase the peer opens upgrade-history envelopes with (its --history-pass).
inline const wchar_t* HistoryPassPhrase() { return L"lkjhgfdsapoiuytr"; }

using ostrapeer::ClearInternetSetting;
using ostrapeer::FetchWsdl;
using ostrapeer::LastRequestLine;
using ostrapeer::Number;
using ostrapeer::RequestCount;
using ostrapeer::SetInternetSetting;
using ostrapeer::Text;
using ostrapeer::WsdlUrl;

// Decoded upgrade-history records ("operation<TAB>record" lines) the peer received.
inline std::string DecodedHistory() {
    std::string out;
    const std::string log = ostrapeer::HistoryLog();
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        const size_t first = line.find('\t');
        const size_t second = line.find('\t', first + 1);
        if (first != std::string::npos && second != std::string::npos) {
            out += line.substr(0, first) + "\t" + line.substr(second + 1) + "\n";
        }
        start = end + 1;
    }
    return out;
}

}  // namespace dstest
