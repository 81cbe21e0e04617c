#include "res/XmlReader.h"

#include "res/PackFileSystem.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tinyxml.h>

namespace postern {

namespace {

// How deep elements nest, counted the way the parser will see them: comments, character data and
// declarations are skipped as it skips them, quoted attribute values cannot close a tag, and an end
// tag never takes the count below zero. Anything this gets wrong makes the count larger, not smaller.
int NestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    size_t i = 0;
    auto skipPast = [&](std::string_view terminator) {
        size_t found = text.find(terminator, i);
        i = found == std::string_view::npos ? text.size() : found + terminator.size();
    };
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i += 4;
            skipPast("-->");
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            i += 9;
            skipPast("]]>");
            continue;
        }
        if (rest.starts_with("<!") || rest.starts_with("<?")) {
            skipPast(">");
            continue;
        }
        bool closing = rest.starts_with("</");
        if (closing)
            depth = std::max(0, depth - 1);
        else
            deepest = std::max(deepest, ++depth);
        // The rest of the tag, with its quoted values.
        ++i;
        while (i < text.size() && text[i] != '>') {
            if (text[i] == '"' || text[i] == '\'') {
                char quote = text[i++];
                while (i < text.size() && text[i] != quote)
                    ++i;
            } else if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '>' && !closing) {
                depth = std::max(0, depth - 1);
            }
            ++i;
        }
        ++i;
    }
    return deepest;
}

const TiXmlElement* AsElement(XmlElement element) {
    return static_cast<const TiXmlElement*>(element);
}

} // namespace

struct XmlReader::Document {
    TiXmlDocument document;
};

XmlReader::XmlReader() = default;
XmlReader::~XmlReader() = default;

bool XmlReader::LoadFile(const char* path) {
    size_t size = 0;
    FileData data(postern::LoadFile(path, &size));
    if (!data) {
        Release();
        error_ = "cannot be read";
        return false;
    }
    return Parse(data.get(), size);
}

bool XmlReader::Parse(const void* data, size_t size) {
    Release();
    if (!data || size == 0) {
        error_ = "is empty";
        return false;
    }
    if (size > MaxDocumentSize) {
        error_ = "is too large";
        return false;
    }
    // TinyXML wants a terminated text.
    std::string text(static_cast<const char*>(data), size);
    if (NestingDepth(text) > MaxDepth) {
        error_ = "nests too deeply";
        return false;
    }
    auto document = std::make_unique<Document>();
    document->document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    if (document->document.Error()) {
        error_ = std::string("is not well-formed: ") + document->document.ErrorDesc();
        return false;
    }
    if (!document->document.RootElement()) {
        error_ = "has no element";
        return false;
    }
    document_ = std::move(document);
    error_.clear();
    return true;
}

XmlElement XmlReader::Root() const {
    return document_ ? document_->document.RootElement() : nullptr;
}

const char* XmlReader::Name(XmlElement element) {
    return element ? AsElement(element)->Value() : "";
}

std::string XmlReader::Attribute(XmlElement element, const char* name, const char* fallback) {
    const char* value = element ? AsElement(element)->Attribute(name) : nullptr;
    return value ? value : fallback;
}

bool XmlReader::HasAttribute(XmlElement element, const char* name) {
    return element && AsElement(element)->Attribute(name) != nullptr;
}

XmlElement XmlReader::FirstChild(XmlElement element, const char* name) {
    if (element == nullptr)
        return nullptr;
    return name ? AsElement(element)->FirstChildElement(name) : AsElement(element)->FirstChildElement();
}

XmlElement XmlReader::NextSibling(XmlElement element, const char* name) {
    if (element == nullptr)
        return nullptr;
    return name ? AsElement(element)->NextSiblingElement(name) : AsElement(element)->NextSiblingElement();
}

void XmlReader::Release() {
    document_.reset();
}

} // namespace postern
