/*
 * Reads XML for skin and animation descriptions through TinyXML, behind opaque element handles.
 * LoadFile fetches the bytes through the pack file system and passes them to Parse. Parse refuses
 * empty, oversized and too deeply nested input, keeps the parsed document only when every check
 * passes, and otherwise records a reason in error_. The static accessors turn a handle back into a
 * TinyXML element and treat a null handle as an element with no name, no attributes and no
 * children.
 */
#include "res/XmlReader.h"

#include "res/PackFileSystem.h"
#include "res/XmlNesting.h"

#include <string>
#include <string_view>
#include <tinyxml.h>

namespace postern {

namespace {

// Every handle this reader gives out is a TinyXML element pointer stored as const void*, so the
// cast back is exact.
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
    // Dropped first, so after any failure Root returns nullptr and earlier handles are no longer
    // valid.
    Release();
    if (!data || size == 0) {
        error_ = "is empty";
        return false;
    }
    if (size > MaxDocumentSize) {
        error_ = "is too large";
        return false;
    }
    // Parsed into a local document, which is moved into document_ only after every check below
    // passes.
    auto document = std::make_unique<Document>();
    switch (
        ParseTinyXml(document->document, std::string_view(static_cast<const char*>(data), size), MaxDepth)) {
    case XmlParseResult::TooDeep:
        error_ = "nests too deeply";
        return false;
    case XmlParseResult::Malformed:
        error_ = std::string("is not well-formed: ") + document->document.ErrorDesc();
        return false;
    case XmlParseResult::Parsed:
        break;
    }
    // Text that parses can still hold no element, for instance only a declaration or comments.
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
