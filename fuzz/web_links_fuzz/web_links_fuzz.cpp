// What web pages hand the window: page events (query strings), percent-encoded texts, command links
// and the origins of addresses. The first byte picks the reader, the rest is the text.
// Invariants: decoding never grows a text and undoes encoding; a page event that starts a login has
// both values, each decoded from the query; a command link's number is what its digits say (or
// saturated); an origin is lower case, has a scheme and a host, and is its own origin.
#include "app/WebLinks.h"
#include "ui/controls/WebBrowserHost.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace postern;

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0: {
        PageEvent event;
        ParsePageEvent(text, event);
        if (event.StartsLogin())
            Check(!event.account.empty() && !event.password.empty());
        Check(event.account.size() <= text.size() && event.password.size() <= text.size());
        break;
    }
    case 1: {
        std::string decoded = PercentDecode(text);
        Check(decoded.size() <= text.size());
        std::string encoded = PercentEncode(text);
        Check(PercentDecode(encoded) == text);
        for (char c : encoded)
            Check(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
                  c == '~' || c == '%');
        break;
    }
    case 2: {
        uint32_t number = 12345;
        if (ParseCommandLink(text, &number)) {
            // The number ends at the first character that is no digit.
            uint32_t again = 0;
            Check(ParseCommandLink(text + "x1", &again) && again == number);
        } else {
            Check(number == 12345); // untouched when the text is no command link
        }
        break;
    }
    default: {
        std::string origin = UrlOrigin(text);
        if (!origin.empty()) {
            Check(origin.find("://") != std::string::npos);
            for (char c : origin)
                Check(!(c >= 'A' && c <= 'Z'));
            Check(UrlOrigin(origin) == origin);
            Check(origin.size() <= text.size());
        }
        break;
    }
    }
    return 0;
}
