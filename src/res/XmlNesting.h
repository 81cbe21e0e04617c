#pragma once
// TinyXML builds its tree recursively, one call per nesting level, so a document nested deep enough
// overflows the stack while it is parsed (and again while the tree is freed). Every XML of the system
// goes through ParseTinyXml, which first walks the text the way TinyXML's parser does, node for node,
// without recursion, and refuses documents nested deeper than their reader allows.
#include <climits>
#include <string_view>

class TiXmlDocument;
class TiXmlNode;

namespace postern {

// How deep the elements of the tree TinyXML builds from text nest (1 for a lone root, 0 for none),
// parsing in its legacy encoding. The walk follows the parser's own rules: where a node starts and what
// kind it is, where comments, character data, declarations and unknown nodes end, quoted values,
// entities, end tags, and the first error after which the parser builds nothing more. It stops
// counting once the depth passes stopAbove. The text ends at its first zero byte, as for the parser.
int XmlNestingDepth(std::string_view text, int stopAbove = INT_MAX);

// How deep the elements under root nest in a tree TinyXML built, counted without recursion: what the
// walk above predicts, for the tests and the fuzz target that hold it to the parser.
int XmlTreeDepth(const TiXmlNode& root);

enum class XmlParseResult { Parsed, TooDeep, Malformed };

// Parses text into document in TinyXML's legacy encoding: bytes are kept as they are (the code page's)
// and a byte never makes the parser skip ahead, as its UTF-8 mode does for lead bytes. The parser reads
// a copy that ends in zero padding. A UTF-8 byte-order mark at the start is dropped. TooDeep, with the
// document left empty, when elements would nest deeper than maxDepth; Malformed when the parser
// reports an error (its description is in the document).
XmlParseResult ParseTinyXml(TiXmlDocument& document, std::string_view text, int maxDepth);

} // namespace postern
