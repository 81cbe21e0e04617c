#include "res/XmlNesting.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace postern {

namespace {

// Zero bytes after the text: the parser looks a few bytes past a position before it checks for the
// end in places (an entity's "&#", a carriage return's line feed).
constexpr size_t EndPadding = 8;
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// One pass over the text with the parser's control flow. Positions stand for the parser's pointers;
// Null stands for its null pointer, which ends the parse (with or without an error) wherever it
// appears, so the walk ends there too. Element nesting is a stack of open names instead of recursion.
class NestingWalk {
public:
    explicit NestingWalk(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

    int Run(int stopAbove);

private:
    static constexpr size_t Null = std::string_view::npos;
    enum class Node { Declaration, Comment, CharacterData, Unknown, Element };

    // "p && *p" of the parser.
    bool Live(size_t p) const { return p != Null && p < text_.size(); }
    char At(size_t p) const { return p < text_.size() ? text_[p] : '\0'; }
    // The parser's own white space test (inline in its header, under the same locale).
    static bool IsSpace(char c) {
        return std::isspace(static_cast<unsigned char>(c)) || c == '\n' || c == '\r';
    }
    // Bytes from 127 up count as letters, in every encoding.
    static bool IsAlpha(unsigned char c) { return c < 127 ? std::isalpha(c) != 0 : true; }
    static bool IsAlphaNum(unsigned char c) { return c < 127 ? std::isalnum(c) != 0 : true; }
    static bool IsNameByte(unsigned char c) {
        return IsAlphaNum(c) || c == '_' || c == '-' || c == '.' || c == ':';
    }

    size_t SkipWhiteSpace(size_t p) const;
    bool StringEqual(size_t p, std::string_view tag, bool ignoreCase = false) const;
    size_t ReadName(size_t p) const;
    size_t GetEntity(size_t p) const;
    size_t GetChar(size_t p) const { return text_[p] == '&' ? GetEntity(p) : p + 1; }
    size_t ReadText(size_t p, bool trimWhiteSpace, std::string_view end) const;
    Node Identify(size_t p) const;
    size_t ParseText(size_t p) const;
    size_t ParseCharacterData(size_t p) const;
    size_t ParseComment(size_t p) const;
    size_t ParseUnknown(size_t p) const;
    size_t ParseDeclaration(size_t p) const;
    size_t ParseAttribute(size_t p, std::string_view* name) const;
    // The start tag up to its '>' (open: content follows) or its "/>" (empty: the element is done).
    size_t ParseStartTag(size_t p, std::string_view* name, bool* open) const;

    std::string_view text_;
};

size_t NestingWalk::SkipWhiteSpace(size_t p) const {
    if (!Live(p))
        return Null;
    while (Live(p) && IsSpace(text_[p]))
        ++p;
    return p;
}

bool NestingWalk::StringEqual(size_t p, std::string_view tag, bool ignoreCase) const {
    if (!Live(p))
        return false;
    for (size_t i = 0; i < tag.size(); ++i) {
        char c = At(p + i);
        if (c == '\0')
            return false;
        // The parser lowers the plain (signed) char, as here.
        if (ignoreCase ? std::tolower(c) != std::tolower(tag[i]) : c != tag[i])
            return false;
    }
    return true;
}

size_t NestingWalk::ReadName(size_t p) const {
    if (!Live(p) || !(IsAlpha(static_cast<unsigned char>(text_[p])) || text_[p] == '_'))
        return Null;
    while (Live(p) && IsNameByte(static_cast<unsigned char>(text_[p])))
        ++p;
    return p;
}

// "&#x…;" and "&#…;" run to the next ';' wherever it is, as long as everything back to the 'x' or '#'
// is a digit; that can take quotes and '<' along. Anything else after '&' is one byte.
size_t NestingWalk::GetEntity(size_t p) const {
    if (At(p + 1) == '#' && At(p + 2) != '\0') {
        bool hex = At(p + 2) == 'x';
        if (hex && At(p + 3) == '\0')
            return Null;
        size_t semicolon = text_.find(';', p + (hex ? 3 : 2));
        if (semicolon == std::string_view::npos)
            return Null;
        char mark = hex ? 'x' : '#';
        for (size_t q = semicolon - 1; text_[q] != mark; --q) {
            char c = text_[q];
            bool digit =
                (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
            if (!digit)
                return Null;
        }
        return semicolon + 1;
    }
    for (std::string_view entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (text_.substr(p, entity.size()) == entity)
            return p + entity.size();
    return p + 1;
}

size_t NestingWalk::ReadText(size_t p, bool trimWhiteSpace, std::string_view end) const {
    if (trimWhiteSpace)
        p = SkipWhiteSpace(p);
    while (Live(p) && !StringEqual(p, end))
        p = trimWhiteSpace && IsSpace(text_[p]) ? p + 1 : GetChar(p);
    if (Live(p))
        p += end.size();
    return Live(p) ? p : Null;
}

NestingWalk::Node NestingWalk::Identify(size_t p) const {
    if (StringEqual(p, "<?xml", true))
        return Node::Declaration;
    if (StringEqual(p, "<!--"))
        return Node::Comment;
    if (StringEqual(p, "<![CDATA["))
        return Node::CharacterData;
    if (StringEqual(p, "<!"))
        return Node::Unknown;
    auto next = static_cast<unsigned char>(At(p + 1));
    if (IsAlpha(next) || next == '_')
        return Node::Element;
    return Node::Unknown;
}

size_t NestingWalk::ParseText(size_t p) const {
    p = ReadText(p, true, "<");
    // The parser stops in front of the '<' it found.
    return Live(p) ? p - 1 : Null;
}

size_t NestingWalk::ParseCharacterData(size_t p) const {
    p += std::string_view("<![CDATA[").size();
    while (Live(p) && !StringEqual(p, "]]>"))
        ++p;
    return ReadText(p, false, "]]>");
}

size_t NestingWalk::ParseComment(size_t p) const {
    p += std::string_view("<!--").size();
    while (Live(p) && !StringEqual(p, "-->"))
        ++p;
    return Live(p) ? p + 3 : p;
}

size_t NestingWalk::ParseUnknown(size_t p) const {
    ++p;
    while (Live(p) && text_[p] != '>')
        ++p;
    return Live(p) ? p + 1 : p;
}

size_t NestingWalk::ParseDeclaration(size_t p) const {
    p += std::string_view("<?xml").size();
    while (Live(p)) {
        if (text_[p] == '>')
            return p + 1;
        p = SkipWhiteSpace(p);
        if (StringEqual(p, "version", true) || StringEqual(p, "encoding", true) ||
            StringEqual(p, "standalone", true)) {
            p = ParseAttribute(p, nullptr);
        } else {
            while (Live(p) && text_[p] != '>' && !IsSpace(text_[p]))
                ++p;
        }
    }
    return Null;
}

size_t NestingWalk::ParseAttribute(size_t p, std::string_view* name) const {
    p = SkipWhiteSpace(p);
    if (!Live(p))
        return Null;
    size_t start = p;
    p = ReadName(p);
    if (!Live(p))
        return Null;
    if (name != nullptr)
        *name = text_.substr(start, p - start);
    p = SkipWhiteSpace(p);
    if (!Live(p) || text_[p] != '=')
        return Null;
    p = SkipWhiteSpace(p + 1);
    if (!Live(p))
        return Null;
    if (text_[p] == '\'' || text_[p] == '"')
        return ReadText(p + 1, false, text_.substr(p, 1));
    // An unquoted value runs to white space, '/' or '>'; a quote inside it is an error.
    while (Live(p) && !IsSpace(text_[p]) && text_[p] != '/' && text_[p] != '>') {
        if (text_[p] == '\'' || text_[p] == '"')
            return Null;
        ++p;
    }
    return p;
}

size_t NestingWalk::ParseStartTag(size_t p, std::string_view* name, bool* open) const {
    size_t start = SkipWhiteSpace(p + 1);
    p = ReadName(start);
    if (!Live(p))
        return Null;
    *name = text_.substr(start, p - start);
    std::vector<std::string_view> attributes;
    while (Live(p)) {
        p = SkipWhiteSpace(p);
        if (!Live(p))
            return Null;
        if (text_[p] == '/') {
            *open = false;
            return At(p + 1) == '>' ? p + 2 : Null;
        }
        if (text_[p] == '>') {
            *open = true;
            return p + 1;
        }
        std::string_view attribute;
        p = ParseAttribute(p, &attribute);
        // A repeated attribute is an error.
        if (!Live(p) || std::find(attributes.begin(), attributes.end(), attribute) != attributes.end())
            return Null;
        attributes.push_back(attribute);
    }
    return Null;
}

int NestingWalk::Run(int stopAbove) {
    std::vector<std::string_view> open;
    int deepest = 0;
    size_t p = SkipWhiteSpace(0);
    while (Live(p)) {
        if (open.empty()) {
            // At the top, anything but a node ends the document.
            if (text_[p] != '<')
                break;
        } else if (text_[p] != '<') {
            p = SkipWhiteSpace(ParseText(p));
            continue;
        } else if (StringEqual(p, "</")) {
            // The innermost element ends here, with its own name, or the parse ends in an error.
            std::string_view name = open.back();
            if (!StringEqual(p + 2, name))
                break;
            p = SkipWhiteSpace(p + 2 + name.size());
            if (!Live(p) || text_[p] != '>')
                break;
            open.pop_back();
            p = SkipWhiteSpace(p + 1);
            continue;
        }
        switch (Identify(p)) {
        case Node::Declaration:
            p = ParseDeclaration(p);
            break;
        case Node::Comment:
            p = ParseComment(p);
            break;
        case Node::CharacterData:
            p = ParseCharacterData(p);
            break;
        case Node::Unknown:
            p = ParseUnknown(p);
            break;
        case Node::Element: {
            // The element is in the tree from here on, whatever its parse finds.
            deepest = std::max(deepest, static_cast<int>(open.size()) + 1);
            if (deepest > stopAbove)
                return deepest;
            std::string_view name;
            bool content = false;
            p = ParseStartTag(p, &name, &content);
            if (Live(p) && content)
                open.push_back(name);
            break;
        }
        }
        p = SkipWhiteSpace(p);
    }
    return deepest;
}

} // namespace

int XmlNestingDepth(std::string_view text, int stopAbove) {
    return NestingWalk(text).Run(stopAbove);
}

int XmlTreeDepth(const TiXmlNode& root) {
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
            if (child->ToElement()) {
                deepest = std::max(deepest, depth + 1);
                pending.emplace_back(child, depth + 1);
            }
    }
    return deepest;
}

XmlParseResult ParseTinyXml(TiXmlDocument& document, std::string_view text, int maxDepth) {
    if (text.starts_with(ByteOrderMark))
        text.remove_prefix(ByteOrderMark.size());
    if (XmlNestingDepth(text, maxDepth) > maxDepth)
        return XmlParseResult::TooDeep;
    std::string padded(text);
    padded.append(EndPadding, '\0');
    document.Parse(padded.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    return document.Error() ? XmlParseResult::Malformed : XmlParseResult::Parsed;
}

} // namespace postern
