// Feeds bytes to the XML nesting walk and to TinyXML itself, side by side.
// Invariant: whenever the walk accepts a document under a limit, the tree TinyXML builds from it nests
// no deeper than that limit. The walk is meant to follow the parser exactly, so the depths must also be
// equal: a walk that counts deeper would refuse good documents, one that counts less lets a stack
// overflow through. The limit is small here so that short inputs can cross it.
#include "res/XmlNesting.h"

#include <tinyxml.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace postern;

constexpr int Limit = 6;
// Documents the walk finds deeper than this are not handed to the parser unguarded (the seeds that
// hid tens of thousands of levels from earlier scans would overflow its stack).
constexpr int UnguardedLimit = 1000;

void Check(bool condition, const char* what, int walked, int built) {
    if (!condition) {
        std::fprintf(stderr, "xml_nesting_fuzz: invariant broken: %s (walk %d, tree %d)\n", what, walked,
                     built);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // ParseTinyXml drops one byte-order mark before it walks and parses; the walk and the unguarded
    // parse here see what it sees.
    std::string_view text = input.starts_with("\xEF\xBB\xBF") ? input.substr(3) : input;
    int walked = XmlNestingDepth(text);

    TiXmlDocument guarded;
    XmlParseResult result = ParseTinyXml(guarded, input, Limit);
    if (result != XmlParseResult::TooDeep)
        Check(XmlTreeDepth(guarded) <= Limit, "an accepted document stays within the limit", walked,
              XmlTreeDepth(guarded));
    else
        Check(walked > Limit, "refused only when deeper than the limit", walked, -1);

    if (walked <= UnguardedLimit) {
        std::string padded(text);
        padded.append(8, '\0');
        TiXmlDocument document;
        document.Parse(padded.c_str(), nullptr, TIXML_ENCODING_LEGACY);
        int built = XmlTreeDepth(document);
        Check(built == walked, "the walk counts what the parser builds", walked, built);
    }
    return 0;
}
