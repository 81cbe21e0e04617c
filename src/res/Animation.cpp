/*
 * Reads skin animations from either a packed little-endian binary form or an XML form into an
 * Animation that owns one AnimationFrame per frame, and writes the packed form back.
 * ParseAnimation picks the parser from the first four bytes. Both parsers cut names to
 * AnimationNameLimit without splitting double-byte characters, and they turn image and sound names
 * into full names with QualifyName. Every failure goes through Fail, which either fills the
 * caller's error string or writes one trace line, and the parser then returns null, so no partial
 * animation reaches the caller. The packed reader walks the data with ByteReader, which refuses
 * any read past the end instead of clamping it.
 */
#include "res/Animation.h"

#include "platform/text/CodePage.h"
#include "res/XmlReader.h"
#include "support/Logger.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace postern {

namespace {

// The header reads in the packed parser go unchecked once the data holds at least this many bytes,
// since eight 4-byte words take 8 × 4 = 32.
constexpr size_t PackedHeaderSize = 32;
// A record without its three names: skipped length, three name lengths, five values, the flag byte and
// three more values.
constexpr size_t PackedRecordFixedSize = 49;

// The XML form.
constexpr const char* FrameElement = "frame";
// The root's size attribute holds "width,height". The clip attribute counts by its presence alone,
// so clip="0" still sets the clip flag to 1.
constexpr const char* SizeAttribute = "size";
constexpr const char* ClipAttribute = "clip";
constexpr const char* NameAttribute = "name";
// Each fallback is read only when its preferred attribute is absent: src stands in for image, area
// for rect and value for delay.
constexpr const char* ImageFallbackAttribute = "src";
constexpr const char* RectAttribute = "rect";
constexpr const char* RectFallbackAttribute = "area";
constexpr const char* FlagAttribute = "flag";
constexpr const char* PointAttribute = "point";
constexpr const char* ValueAttribute = "delay";
constexpr const char* ValueFallbackAttribute = "value";

// Cuts a name to the limit without splitting a double-byte character.
void CutToLimit(std::string& name) {
    if (name.size() <= AnimationNameLimit)
        return;
    size_t keep = 0;
    while (keep < name.size()) {
        size_t length = platform::CharLength(name.data() + keep, name.size() - keep);
        // Whole characters are kept while they fit. With the limit 63, a double-byte character
        // starting at byte 62 would end at byte 64, so the name is cut to 62 bytes rather than 63.
        if (keep + length > AnimationNameLimit)
            break;
        keep += length;
    }
    name.resize(keep);
}

// A sequential reader over a byte buffer. Every read checks Left() first, so a short read returns
// false and leaves the position where it was.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Position() const { return position_; }
    size_t Left() const { return size_ - position_; }
    bool Skip(size_t n) {
        if (n > Left())
            return false;
        position_ += n;
        return true;
    }
    bool U32(uint32_t& out) {
        if (Left() < 4)
            return false;
        const uint8_t* p = data_ + position_;
        // Little-endian: the bytes 01 02 03 04 give 0x04030201.
        out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        position_ += 4;
        return true;
    }
    bool I32(int32_t& out) {
        uint32_t u;
        if (!U32(u))
            return false;
        // The bit pattern is kept, so the bytes FF FF FF FF read as -1.
        out = static_cast<int32_t>(u);
        return true;
    }
    bool U8(uint8_t& out) {
        if (Left() < 1)
            return false;
        out = data_[position_++];
        return true;
    }
    // A length-prefixed name, cut to the name limit; false when the length runs past the data.
    bool Name(std::string& out) {
        uint32_t length;
        // The bound is checked before assign, so a prefix claiming more bytes than remain never
        // causes a string of that size to be built.
        if (!U32(length) || length > Left())
            return false;
        out.assign(reinterpret_cast<const char*>(data_ + position_), length);
        // A name ends at its first zero, as in the fixed field it stands for.
        out.resize(strnlen(out.c_str(), out.size()));
        CutToLimit(out);
        // The position moves by the stored length, not by the kept size. The next field therefore
        // starts after the whole stored name, even when the name was cut at a zero or at the
        // limit.
        position_ += length;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Up to count integers separated by commas; missing or empty ones are 0, values saturate at the int
// range.
void ParseNumbers(const std::string& text, int32_t* out, int count) {
    const char* p = text.c_str();
    for (int i = 0; i < count; ++i) {
        out[i] = 0;
        if (!p)
            continue;
        char* end = nullptr;
        // strtoll skips leading blanks and stops at the first non-digit, so any text after a
        // number is ignored up to the next comma. For example, "12px,,4" with count 3 gives 12, 0,
        // 4, and "5" with count 2 gives 5, 0 once p runs out.
        long long value = std::strtoll(p, &end, 10);
        if (end != p)
            out[i] = static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
        const char* comma = std::strchr(p, ',');
        p = comma ? comma + 1 : nullptr;
    }
}

// Takes its argument by value so it can cut a temporary and hand back the result.
std::string CutName(std::string name) {
    CutToLimit(name);
    return name;
}

// Gives log and error lines a printable name; null and empty both turn into "(unnamed)".
const char* OrUnnamed(const char* name) {
    return name && *name ? name : "(unnamed)";
}

// A parser's failure: handed to the caller when it asked for the reason, else one trace line.
void Fail(std::string* error, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void Fail(std::string* error, const char* name, const char* format, ...) {
    // Reasons longer than 511 bytes are cut by vsnprintf, which still terminates the buffer.
    char reason[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    if (error)
        *error = reason;
    else
        LogMessage(Trace, "animation %s %s", name, reason);
}

// Little-endian, the mirror of ByteReader::U32.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes a 4-byte length and the raw bytes with no terminator, the layout ByteReader::Name reads
// back.
void PutName(std::string& out, const std::string& name) {
    PutU32(out, static_cast<uint32_t>(name.size()));
    out += name;
}

} // namespace

std::string QualifyName(std::string_view name) {
    const char* p = name.data();
    const char* end = p + name.size();
    // Walks whole characters, so a '.' byte that ReadCharCode takes as part of a double-byte
    // character does not count. "skin.bg" comes back as it is, while "bg" becomes "default.bg".
    while (p < end) {
        size_t length = 0;
        if (platform::ReadCharCode(p, static_cast<size_t>(end - p), &length) == '.')
            return std::string(name);
        p += length;
    }
    return std::string(DefaultGroupName) + "." + std::string(name);
}

bool IsBareName(std::string_view name) {
    // The group separator, a path step and the terminator are refused at any byte, whatever the
    // character walk makes of the bytes around them.
    if (name.empty() || name.find_first_of(std::string_view("./\0", 3)) != std::string_view::npos)
        return false;
    const char* p = name.data();
    const char* end = p + name.size();
    while (p < end) {
        size_t length = 0;
        unsigned code = platform::ReadCharCode(p, static_cast<size_t>(end - p), &length);
        // The backslash is tested only here, at the character level, so a backslash byte that
        // ReadCharCode takes as part of a double-byte character passes.
        if (code == '\\' || code == '/' || code == '.' || code == 0)
            return false;
        p += length;
    }
    return true;
}

std::unique_ptr<Animation> ParsePackedAnimation(const void* data, size_t size, const char* name,
                                                std::string* error) {
    name = OrUnnamed(name);
    if (!data || size < PackedHeaderSize) {
        Fail(error, name, "is too short for its header (%zu bytes)", size);
        return nullptr;
    }
    ByteReader in(static_cast<const uint8_t*>(data), size);
    auto animation = std::make_unique<Animation>();
    uint32_t magic = 0;
    // The size check above guarantees that these eight reads succeed, so their results go
    // unchecked. Version, word, record size and clip flag are stored as read and never tested.
    in.U32(magic);
    in.U32(animation->version);
    in.U32(animation->word);
    in.U32(animation->recordSize);
    in.I32(animation->width);
    in.I32(animation->height);
    in.I32(animation->clipFlag);
    in.U32(animation->frameCount);
    if (magic != AnimationMagic) {
        Fail(error, name, "is not a packed animation");
        return nullptr;
    }
    if (animation->frameCount == 0) {
        Fail(error, name, "(%d x %d) has no frames", animation->width, animation->height);
        return nullptr;
    }
    // Every record takes at least its fixed part, so the count can be checked before anything is made.
    if (animation->frameCount > MaxAnimationFrames ||
        animation->frameCount > in.Left() / PackedRecordFixedSize) {
        // For example, 130 bytes leave 98 after the header, and 98 / 49 = 2, so a claim of three
        // frames ends here.
        Fail(error, name, "claims %u frames, more than it can hold", animation->frameCount);
        return nullptr;
    }
    for (uint32_t i = 0; i < animation->frameCount; ++i) {
        auto frame = std::make_unique<AnimationFrame>();
        // The fields are read in record order, and the first four skipped bytes are the record's
        // own length. The && chain stops at the first read that would pass the end, and that fails
        // the whole parse.
        bool ok = in.Skip(4) && in.Name(frame->frameName) && in.Name(frame->imageName) &&
                  in.I32(frame->ignored) && in.I32(frame->x) && in.I32(frame->y) && in.I32(frame->width) &&
                  in.I32(frame->height) && in.U8(frame->flag) && in.I32(frame->pointX) &&
                  in.I32(frame->pointY) && in.I32(frame->value) && in.Name(frame->soundName);
        if (!ok) {
            Fail(error, name, "frame %u runs past the end of the file", i);
            return nullptr;
        }
        // Image names are always made full. An empty sound name stays empty, meaning the frame has
        // no sound.
        frame->imageName = QualifyName(frame->imageName);
        if (!frame->soundName.empty())
            frame->soundName = QualifyName(frame->soundName);
        animation->frames.push_back(std::move(frame));
    }
    return animation;
}

std::unique_ptr<Animation> ParseXmlAnimation(XmlReader& reader, const void* data, size_t size,
                                             const char* name, std::string* error) {
    name = OrUnnamed(name);
    // Releases the reader on every return, the successful one included.
    struct ReleaseOnExit {
        XmlReader& reader;
        ~ReleaseOnExit() { reader.Release(); }
    } release{reader};
    if (!reader.Parse(data, size)) {
        Fail(error, name, "%s", reader.Error().c_str());
        return nullptr;
    }
    XmlElement root = reader.Root();
    // The root name must match "animation" exactly; strcmp is case-sensitive.
    if (std::strcmp(XmlReader::Name(root), AnimationElementName) != 0) {
        Fail(error, name, "has no <%s> root element", AnimationElementName);
        return nullptr;
    }
    auto animation = std::make_unique<Animation>();
    int32_t size2[2];
    // Missing numbers become 0, so size="320" gives width 320 and height 0.
    ParseNumbers(XmlReader::Attribute(root, SizeAttribute), size2, 2);
    animation->width = size2[0];
    animation->height = size2[1];
    animation->clipFlag = XmlReader::HasAttribute(root, ClipAttribute) ? 1 : 0;
    // recordSize takes the packed constant, while magic, version and word keep their defaults from
    // Animation.
    animation->recordSize = AnimationRecordSize;
    uint32_t index = 0;
    for (XmlElement e = XmlReader::FirstChild(root, FrameElement); e;
         e = XmlReader::NextSibling(e, FrameElement), ++index) {
        // The limit is checked before each frame is made, so the 4097th frame element fails the
        // whole parse.
        if (animation->frames.size() >= MaxAnimationFrames) {
            Fail(error, name, "has more than %u frames", MaxAnimationFrames);
            return nullptr;
        }
        auto frame = std::make_unique<AnimationFrame>();
        std::string frameName = XmlReader::Attribute(e, NameAttribute);
        // A name that is not bare is dropped and the frame stays unnamed, rather than failing the
        // parse. The test sees the name before it is cut.
        if (IsBareName(frameName))
            frame->frameName = CutName(frameName);
        // The image attribute is preferred, and src is read only without it. A frame with neither
        // fails.
        const char* imageAttribute = XmlReader::HasAttribute(e, ImageElementName) ? ImageElementName
                                     : XmlReader::HasAttribute(e, ImageFallbackAttribute)
                                         ? ImageFallbackAttribute
                                         : nullptr;
        if (!imageAttribute) {
            Fail(error, name, "frame %u names no image", index);
            return nullptr;
        }
        // The cut comes before qualifying, so a full name can exceed the limit by the length of
        // the "default." prefix.
        frame->imageName = QualifyName(CutName(XmlReader::Attribute(e, imageAttribute)));
        int32_t rect[4];
        ParseNumbers(XmlReader::Attribute(e, XmlReader::HasAttribute(e, RectAttribute)
                                                 ? RectAttribute
                                                 : RectFallbackAttribute),
                     rect, 4);
        frame->x = rect[0];
        frame->y = rect[1];
        frame->width = rect[2];
        frame->height = rect[3];
        int32_t flag;
        ParseNumbers(XmlReader::Attribute(e, FlagAttribute), &flag, 1);
        // Only the low byte is kept, so flag="300" stores 44.
        frame->flag = static_cast<uint8_t>(flag);
        int32_t point[2];
        ParseNumbers(XmlReader::Attribute(e, PointAttribute), point, 2);
        frame->pointX = point[0];
        frame->pointY = point[1];
        ParseNumbers(XmlReader::Attribute(e, XmlReader::HasAttribute(e, ValueAttribute)
                                                 ? ValueAttribute
                                                 : ValueFallbackAttribute),
                     &frame->value, 1);
        std::string sound = CutName(XmlReader::Attribute(e, SoundElementName));
        // As in the packed reader, a sound name is qualified only when something remains after the
        // cut.
        if (!sound.empty())
            frame->soundName = QualifyName(sound);
        animation->frames.push_back(std::move(frame));
    }
    // Checked after the loop, so a root with no frame children fails here and reports the size
    // read so far.
    if (animation->frames.empty()) {
        Fail(error, name, "(%d x %d) has no frames", animation->width, animation->height);
        return nullptr;
    }
    // Here frameCount follows the list. The packed reader instead takes frameCount from the header
    // and then reads exactly that many records.
    animation->frameCount = static_cast<uint32_t>(animation->frames.size());
    return animation;
}

std::unique_ptr<Animation> ParseAnimation(XmlReader& reader, const void* data, size_t size, const char* name,
                                          std::string* error) {
    // Null data, or fewer than four bytes, cannot hold the magic and goes to the XML parser.
    // memcpy avoids an unaligned read of the first word.
    if (data && size >= 4) {
        uint32_t magic;
        std::memcpy(&magic, data, 4);
        if (magic == AnimationMagic)
            return ParsePackedAnimation(data, size, name, error);
    }
    return ParseXmlAnimation(reader, data, size, name, error);
}

std::string WritePackedAnimation(const Animation& animation) {
    std::string out;
    // The header carries frames.size(), not frameCount, so the count always matches the records
    // that follow.
    for (uint32_t v :
         {animation.magic, animation.version, animation.word, animation.recordSize,
          static_cast<uint32_t>(animation.width), static_cast<uint32_t>(animation.height),
          static_cast<uint32_t>(animation.clipFlag), static_cast<uint32_t>(animation.frames.size())})
        PutU32(out, v);
    for (const auto& frame : animation.frames) {
        size_t start = out.size();
        PutU32(out, 0); // the record's own length, which readers skip
        PutName(out, frame->frameName);
        PutName(out, frame->imageName);
        for (int32_t v : {frame->ignored, frame->x, frame->y, frame->width, frame->height})
            PutU32(out, static_cast<uint32_t>(v));
        out += static_cast<char>(frame->flag);
        for (int32_t v : {frame->pointX, frame->pointY, frame->value})
            PutU32(out, static_cast<uint32_t>(v));
        PutName(out, frame->soundName);
        // The length covers the whole record, including its own four bytes. A frame with three
        // empty names takes 49 bytes, the fixed size the reader checks against.
        uint32_t length = static_cast<uint32_t>(out.size() - start);
        // The placeholder written at start is overwritten in place, little-endian like PutU32.
        for (int i = 0; i < 4; ++i)
            out[start + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return out;
}

} // namespace postern
