#pragma once
// Animations of skins: frame sequences that name their images (and optionally sounds) by resource
// name. Two file forms: a packed binary one and an XML one. Both parsers check every size against the
// data before they allocate and refuse anything malformed with one trace line.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace postern {

class XmlReader;

// The group of resource names that carry no group of their own.
constexpr const char* DefaultGroupName = "default";

// Element names of the four resource kinds in skin descriptions; the XML animation form reuses them
// (its root element, and the attributes naming a frame's image and sound).
constexpr const char* ImageElementName = "image";
constexpr const char* AnimationElementName = "animation";
constexpr const char* SoundElementName = "sound";
constexpr const char* MusicElementName = "music";

// "name" becomes "default.name"; a name that has a '.' is already full and stays as it is.
std::string QualifyName(std::string_view name);
// A non-empty name without '\', '/' and '.' (double-byte characters are stepped over whole).
bool IsBareName(std::string_view name);

constexpr uint32_t AnimationMagic = 0x494E4189;
constexpr uint32_t AnimationVersion = 0x020502D2;
constexpr uint32_t AnimationRecordSize = 56;
// Names in animation files are kept to this many bytes; longer ones are cut.
constexpr size_t AnimationNameLimit = 63;
// More frames than this are refused, whatever the file claims.
constexpr uint32_t MaxAnimationFrames = 4096;

struct AnimationFrame {
    std::string frameName;
    std::string imageName; // full name
    int32_t ignored = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t flag = 0;
    int32_t pointX = 0;
    int32_t pointY = 0;
    int32_t value = 0;     // the frame's delay in ticks
    std::string soundName; // full name, or empty
};

class Animation {
public:
    virtual ~Animation() = default;
    virtual uint32_t FrameCount() const { return frameCount; }

    uint32_t magic = AnimationMagic;
    uint32_t version = AnimationVersion;
    uint32_t word = 1;
    uint32_t recordSize = AnimationRecordSize;
    int32_t width = 0;  // default frame width, 0 when not given
    int32_t height = 0; // default frame height, 0 when not given
    int32_t clipFlag = 0;
    uint32_t frameCount = 0;
    std::deque<std::unique_ptr<AnimationFrame>> frames;
};

// The packed form: a 32-byte header (magic, version, word, record size, width, height, clip flag,
// frame count; little-endian) and frame count records. name is the resource name for the log line. With
// error given, the reason of a failure goes there instead of the log.
std::unique_ptr<Animation> ParsePackedAnimation(const void* data, size_t size, const char* name,
                                                std::string* error = nullptr);
// The XML form, parsed with the reader given (released again before returning).
std::unique_ptr<Animation> ParseXmlAnimation(XmlReader& reader, const void* data, size_t size,
                                             const char* name, std::string* error = nullptr);
// Either form, told apart by the magic.
std::unique_ptr<Animation> ParseAnimation(XmlReader& reader, const void* data, size_t size, const char* name,
                                          std::string* error = nullptr);

// The packed form of an animation, for tools and tests (names are written as they are, uncut).
std::string WritePackedAnimation(const Animation& animation);

} // namespace postern
