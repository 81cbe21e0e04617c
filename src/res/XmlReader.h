#pragma once
// The little of XML that skin descriptions and animations need, over TinyXML. Elements are opaque
// handles valid while their reader holds its document.
#include <cstddef>
#include <memory>
#include <string>

namespace postern {

using XmlElement = const void*;

class XmlReader {
public:
    // Documents nested deeper than this are refused before parsing: the parser descends recursively.
    static constexpr int MaxDepth = 256;
    // Larger documents are refused outright.
    static constexpr size_t MaxDocumentSize = 16u * 1024 * 1024;

    XmlReader();
    ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // Reads a file whole through the pack file system (disk first, then packages) and parses it.
    bool LoadFile(const char* path);
    bool Parse(const void* data, size_t size);
    // The first top-level element, or nullptr.
    XmlElement Root() const;
    static const char* Name(XmlElement element);
    // The attribute's value, or fallback when it is missing.
    static std::string Attribute(XmlElement element, const char* name, const char* fallback = "");
    static bool HasAttribute(XmlElement element, const char* name);
    // A null name takes any element.
    static XmlElement FirstChild(XmlElement element, const char* name);
    static XmlElement NextSibling(XmlElement element, const char* name);
    // Drops the document; every element handle becomes invalid.
    void Release();
    // Why the last LoadFile or Parse failed.
    const std::string& Error() const { return error_; }

private:
    struct Document;
    std::unique_ptr<Document> document_;
    std::string error_;
};

} // namespace postern
