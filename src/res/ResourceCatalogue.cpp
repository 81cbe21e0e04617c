/*
 * Maps group-qualified names to skin resources read from XML skin descriptions, storing only a
 * path at registration and loading images and animations on first lookup. Descriptions read in a
 * mode other than RegisterDirectly park images and animations in separate pending maps until
 * LoadNextPending, PreloadPending or PromotePending moves them into the main maps, where a name
 * already present keeps its entry. BuildFrameList turns a loaded animation into a SkinImage frame
 * list, loading each frame's image on the way. One global instance is made on demand by
 * GetCatalogue, and DestroyCatalogue defers its destruction while PreloadPending is dispatching
 * window messages.
 */
#include "res/ResourceCatalogue.h"
#include "res/OwnerThread.h"

#include "platform/text/CodePage.h"
#include "platform/window/Window.h"
#include "res/ImageFile.h"
#include "res/PackFileSystem.h"
#include "res/Paths.h"
#include "support/Logger.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace postern {

namespace {

// The description's element and attribute names (docs/skins.md).
constexpr const char* DescriptionRootElement = "skin";
constexpr const char* GroupElement = "group";
constexpr const char* PackageElement = "package";
constexpr const char* NameAttribute = "name";
constexpr const char* FileAttribute = "file";

// Indexed by kind 0 to 3, both for element names and for messages; KindElement names any other
// kind 'resource'.
constexpr const char* KindElements[] = {ImageElementName, AnimationElementName, SoundElementName,
                                        MusicElementName};

// The one global catalogue, created by GetCatalogue and reset by DestroyCatalogue.
std::unique_ptr<ResourceCatalogue> catalogue;
// A destroy that arrived while the catalogue was dispatching messages in PreloadPending.
bool destroyPending = false;

const char* KindElement(int kind) {
    return kind >= 0 && kind < 4 ? KindElements[kind] : "resource";
}

// A file named by a description must stay inside the folder the description is read from: relative,
// without a drive, and without a ".." step. Double-byte characters are walked whole, so a trail byte
// that happens to equal '\' is no separator.
bool StaysInside(const std::string& file) {
    // Empty names, a leading slash or backslash, and a colon as the second byte are refused before
    // the walk.
    if (file.empty() || file[0] == '/' || file[0] == '\\' || (file.size() >= 2 && file[1] == ':'))
        return false;
    const char* p = file.data();
    const char* end = p + file.size();
    const char* componentStart = p;
    while (true) {
        size_t length = 0;
        // Past the end a virtual '/' is read, so the last component is checked for '..' as well:
        // 'a/..' fails just as '../a' does.
        unsigned code = p < end ? platform::ReadCharCode(p, static_cast<size_t>(end - p), &length) : '/';
        // A character code of 0 refuses the whole name.
        if (code == 0)
            return false;
        if (code == '/' || code == '\\') {
            // Only a component equal to '..' is refused; '.', '...' and '..x' pass.
            if (std::string_view(componentStart, static_cast<size_t>(p - componentStart)) == "..")
                return false;
            if (p >= end)
                return true;
            componentStart = p + length;
        }
        p += length;
    }
}

// The drive and folder of a description's path, with its separator.
std::string FolderOf(const char* path) {
    std::string text = path ? path : "";
    size_t cut = std::string::npos;
    for (size_t i = 0; i < text.size();) {
        size_t length = platform::CharLength(text.data() + i, text.size() - i);
        // Only single-byte characters can cut, and a colon only at index 1: 'skins\blue\a.xml'
        // gives 'skins\blue\', 'C:a.xml' gives 'C:', and 'a.xml' gives an empty string.
        if (length == 1 && (text[i] == '/' || text[i] == '\\' || (i == 1 && text[i] == ':')))
            cut = i;
        i += length;
    }
    return cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
}

} // namespace

// The image if set, else the animation, else the sound pointer, which may be null.
const void* CatalogueEntry::Object() const {
    if (image)
        return image.get();
    if (animation)
        return animation.get();
    return sound;
}

ResourceCatalogue::ResourceCatalogue() = default;
ResourceCatalogue::~ResourceCatalogue() = default;

void ResourceCatalogue::Problem(const char* format, ...) {
    // Text longer than the 1024-byte buffer is cut; it is logged through '%s' so that percent
    // signs in names are not read as formats.
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    LogMessage(Trace, "%s", text);
    if (problemSink_)
        problemSink_(text);
}

// Null for any kind outside the four; LoadFirstPending and PromotePending dereference it unchecked
// and pass only images and animations.
ResourceCatalogue::EntryMap* ResourceCatalogue::MainMap(int kind) {
    switch (kind) {
    case KindImage:
        return &images_;
    case KindAnimation:
        return &animations_;
    case KindSound:
        return &sounds_;
    case KindMusic:
        return &music_;
    default:
        return nullptr;
    }
}

bool ResourceCatalogue::LoadDescription(const char* source, size_t size, const char* password, int mode) {
    UiThread().Check("The resource catalogue");
    if (mode < RegisterDirectly || mode > RegisterPendingSkippingDuplicates) {
        Problem("skin description mode %d is not one of 0, 1, 2", mode);
        return false;
    }
    if (!source) {
        Problem("no skin description given");
        return false;
    }
    // A reader of its own: the catalogue's reader may be busy with an animation further up the stack.
    XmlReader reader;
    // A nonzero size means source is the description text itself; a size of 0 means source is a
    // file path, whose folder then prefixes every entry's file.
    if (!(size > 0 ? reader.Parse(source, size) : reader.LoadFile(source))) {
        Problem("skin description %s %s", size > 0 ? "(memory block)" : ResolveAgainstBase(source),
                reader.Error().c_str());
        return false;
    }
    const std::string prefix = size > 0 ? std::string() : FolderOf(source);
    XmlElement root = reader.Root();
    if (std::strcmp(XmlReader::Name(root), DescriptionRootElement) != 0) {
        Problem("skin description %s has <%s> where <%s> belongs", size > 0 ? "(memory block)" : source,
                XmlReader::Name(root), DescriptionRootElement);
        return false;
    }
    // The walk starts at the root element itself and then takes its following siblings named
    // group, reading each one's name, packages and entries.
    for (XmlElement group = root; group; group = XmlReader::NextSibling(group, GroupElement)) {
        std::string groupName = XmlReader::Attribute(group, NameAttribute);
        if (groupName.empty())
            groupName = DefaultGroupName;
        if (!IsBareName(groupName)) {
            Problem("group name '%s' must not contain '.', '/' or '\\'", groupName.c_str());
            return false;
        }
        for (XmlElement package = XmlReader::FirstChild(group, PackageElement); package;
             package = XmlReader::NextSibling(package, PackageElement)) {
            std::string file = XmlReader::Attribute(package, FileAttribute);
            if (!StaysInside(file)) {
                Problem("package '%s' of group %s is outside the skin's folder", file.c_str(),
                        groupName.c_str());
                return false;
            }
            // A package that cannot be added is only reported, and the load goes on.
            if (!AddPackage(ResolveAgainstBase(file.c_str()), password, false))
                Problem("package %s of group %s is not added", file.c_str(), groupName.c_str());
        }
        // An entry missing its name or file ends only that kind's loop for the group; the group's
        // next kind is still read.
        for (int kind = KindImage; kind <= KindMusic; ++kind) {
            for (XmlElement element = XmlReader::FirstChild(group, KindElement(kind)); element;
                 element = XmlReader::NextSibling(element, KindElement(kind))) {
                if (!XmlReader::HasAttribute(element, FileAttribute) ||
                    !XmlReader::HasAttribute(element, NameAttribute)) {
                    Problem("an %s of group %s lacks its name or file; the group's other %ss are skipped",
                            KindElement(kind), groupName.c_str(), KindElement(kind));
                    break;
                }
                std::string name = XmlReader::Attribute(element, NameAttribute);
                std::string file = XmlReader::Attribute(element, FileAttribute);
                // Entries are keyed by group and name joined with a dot, so group main and name
                // button give main.button.
                std::string fullName = groupName + "." + name;
                if (!IsBareName(name)) {
                    Problem("%s name '%s' must not be empty or contain '.', '/' or '\\'", KindElement(kind),
                            name.c_str());
                    return false;
                }
                if (!StaysInside(file)) {
                    Problem("%s %s: file '%s' is outside the skin's folder", KindElement(kind),
                            fullName.c_str(), file.c_str());
                    return false;
                }
                std::string path = prefix + file;
                if (path.size() > MaxEntryPath) {
                    Problem("%s %s: its path is longer than %zu bytes", KindElement(kind), fullName.c_str(),
                            MaxEntryPath);
                    return false;
                }
                // Register sets failLoad only for a duplicate in a mode that does not skip
                // duplicates; a pending name already in a main map is skipped without failing. As
                // with every early return here, entries registered before the failure stay in
                // place.
                bool failLoad = false;
                Register(kind, fullName, std::move(path), mode, failLoad);
                if (failLoad)
                    return false;
            }
        }
    }
    return true;
}

bool ResourceCatalogue::Register(int kind, const std::string& fullName, std::string path, int mode,
                                 bool& failLoad) {
    // Outside RegisterDirectly, images and animations go to the pending maps; sounds and music
    // always go straight to the main maps.
    EntryMap* main = MainMap(kind);
    EntryMap* target = main;
    if (mode != RegisterDirectly && kind == KindImage)
        target = &pendingImages_;
    else if (mode != RegisterDirectly && kind == KindAnimation)
        target = &pendingAnimations_;
    // A duplicate within the target map fails the whole load unless the mode is
    // RegisterPendingSkippingDuplicates.
    if (target->count(fullName)) {
        Problem("%s %s is named twice%s", KindElement(kind), fullName.c_str(),
                mode == RegisterPendingSkippingDuplicates ? "; the later one is skipped" : "");
        failLoad = mode != RegisterPendingSkippingDuplicates;
        return false;
    }
    // A pending name already in a main map is refused here, but a direct registration does not
    // look in the pending maps.
    if (target != main && main->count(fullName)) {
        Problem("%s %s is already registered; the new one is skipped", KindElement(kind), fullName.c_str());
        return false;
    }
    // Only the path is stored; the resource itself is loaded on first lookup.
    auto entry = std::make_unique<CatalogueEntry>();
    entry->path = std::move(path);
    target->emplace(fullName, std::move(entry));
    return true;
}

bool ResourceCatalogue::LoadEntry(int kind, const std::string& name, CatalogueEntry& entry) {
    // An entry whose Loaded() is true skips the file read entirely.
    if (entry.Loaded())
        return true;
    if (kind == KindSound || kind == KindMusic)
        return false; // the audio back end is off: sounds and music never load
    size_t size = 0;
    FileData data(LoadFile(entry.path.c_str(), &size));
    if (!data) {
        Problem("%s %s: %s cannot be read", KindElement(kind), name.c_str(), entry.path.c_str());
        return false;
    }
    if (kind == KindImage) {
        // An empty block must not reach the decoder: with size 0 it would take the block for a path.
        if (size > 0)
            entry.image = DecodeImage(data.get(), size);
        if (!entry.image) {
            Problem("image %s: %s is not an image that can be decoded", name.c_str(), entry.path.c_str());
            return false;
        }
        return true;
    }
    std::string reason;
    // reason receives the parser's explanation for the problem message.
    entry.animation = ParseAnimation(reader_, data.get(), size, name.c_str(), &reason);
    if (!entry.animation) {
        Problem("animation %s: %s is not a valid animation: %s", name.c_str(), entry.path.c_str(),
                reason.c_str());
        return false;
    }
    return true;
}

CatalogueEntry* ResourceCatalogue::FindEntry(int kind, const std::string& name) {
    UiThread().Check("The resource catalogue");
    EntryMap* map = MainMap(kind);
    if (!map)
        return nullptr;
    // Only the main maps are searched, so a pending entry is not found until it is preloaded or
    // promoted; the first successful find is what loads it.
    std::string key = QualifyName(name);
    auto it = map->find(key);
    if (it == map->end())
        return nullptr;
    return LoadEntry(kind, key, *it->second) ? it->second.get() : nullptr;
}

const void* ResourceCatalogue::GetResource(int kind, const std::string& name) {
    CatalogueEntry* entry = FindEntry(kind, name);
    return entry ? entry->Object() : nullptr;
}

PixelBuffer* ResourceCatalogue::GetImage(const std::string& name) {
    CatalogueEntry* entry = FindEntry(KindImage, name);
    return entry ? entry->image.get() : nullptr;
}

Animation* ResourceCatalogue::GetAnimation(const std::string& name) {
    CatalogueEntry* entry = FindEntry(KindAnimation, name);
    return entry ? entry->animation.get() : nullptr;
}

long ResourceCatalogue::LoadFirstPending(EntryMap& pending, int kind) {
    // Requires pending to be non-empty. The node leaves the map before loading, and on failure it
    // and every other pending entry of this kind are dropped and -1 is returned.
    auto node = pending.extract(pending.begin());
    if (!LoadEntry(kind, node.key(), *node.mapped())) {
        pending.clear();
        return -1;
    }
    EntryMap& main = *MainMap(kind);
    // A name that reached the main map while this one was loading wins; the loaded copy is
    // destroyed with the node.
    if (main.count(node.key()))
        Problem("%s %s was registered meanwhile; the preloaded one is dropped", KindElement(kind),
                node.key().c_str());
    else
        main.insert(std::move(node));
    // Otherwise the count still pending is returned, so 0 means this was the last one.
    return static_cast<long>(PendingCount());
}

long ResourceCatalogue::LoadNextPending() {
    UiThread().Check("The resource catalogue");
    // Images are always preloaded before animations.
    if (!pendingImages_.empty())
        return LoadFirstPending(pendingImages_, KindImage);
    if (!pendingAnimations_.empty())
        return LoadFirstPending(pendingAnimations_, KindAnimation);
    return 0;
}

bool ResourceCatalogue::PreloadPending(platform::WindowHandle window, unsigned message) {
    UiThread().Check("The resource catalogue");
    // Progress goes to window only when both a window and a message above WM_USER are given:
    // wParam 0 at the start; 1 after an item when no message was waiting, with lParam index *
    // 65536 + total; 2 at the end; 3 on a failure. Item 3 of 10 posts an lParam of 196618.
    const bool posting = window != platform::WindowHandle::None && message > platform::WM_USER;
    auto post = [&](platform::WParam wParam, platform::LParam lParam) {
        if (posting)
            platform::PostMessage(window, message, wParam, lParam);
    };
    // preloading_ counts nested calls, since dispatched messages can call back in; while it is
    // above 0, DestroyCatalogue only sets destroyPending.
    ++preloading_;
    post(0, 0);
    // total is taken once, so items registered during dispatch can carry index past it.
    const size_t total = PendingCount();
    size_t index = 0;
    bool ok = true;
    for (int kind : {KindImage, KindAnimation}) {
        EntryMap& pending = kind == KindImage ? pendingImages_ : pendingAnimations_;
        // Taken one at a time from the front: the messages dispatched between items may register more.
        while (ok && !pending.empty() && !destroyPending) {
            if (LoadFirstPending(pending, kind) < 0) {
                post(3, 0);
                ok = false;
                break;
            }
            if (window != platform::WindowHandle::None) {
                platform::Msg waiting;
                // At most one message for this window is handled between items; with no window
                // nothing is dispatched and every item loads in a row.
                if (platform::PeekMessage(&waiting, window, 0, 0, platform::PM_REMOVE)) {
                    // A quit request belongs to the host's loop, not to us: it goes back on the queue.
                    if (waiting.message == platform::WM_QUIT)
                        platform::PostQuitMessage(static_cast<int>(waiting.wParam));
                    else
                        platform::DispatchMessage(waiting);
                } else {
                    post(1,
                         static_cast<platform::LParam>(index) * 65536 + static_cast<platform::LParam>(total));
                }
            }
            ++index;
        }
        if (!ok)
            break;
        // Reached when the map is empty or a destroy is waiting; in the latter case the remaining
        // pending entries are dropped.
        pending.clear();
    }
    if (ok)
        post(2, 0);
    // Only the outermost call carries out the deferred destroy, and ok is a local, so the return
    // after it touches no member.
    if (--preloading_ == 0 && destroyPending) {
        // Destroyed while messages were dispatched above: nothing of this object may be touched after.
        DestroyCatalogue();
    }
    return ok;
}

bool ResourceCatalogue::BuildFrameList(const std::string& name, SkinImage& image, int first, int count) {
    UiThread().Check("The resource catalogue");
    CatalogueEntry* entry = FindEntry(KindAnimation, name);
    if (!entry) {
        Problem("animation %s is not there for a frame list", name.c_str());
        return false;
    }
    const Animation& animation = *entry->animation;
    const auto frames = static_cast<long long>(animation.frames.size());
    // first must index an existing frame, and count may not be negative.
    if (first < 0 || first >= frames || count < 0) {
        Problem("animation %s has no frames %d (+%d) of its %lld", name.c_str(), first, count, frames);
        return false;
    }
    // A count of 0 or more than the frame total asks for all frames, so with first above 0 it
    // fails the next check: 10 frames, first 7 and count 0 give frames 7 to 16.
    long long n = count == 0 || count > frames ? frames : count;
    if (first + n - 1 >= frames) {
        Problem("animation %s: frames %d to %lld are not all there (it has %lld)", name.c_str(), first,
                first + n - 1, frames);
        return false;
    }
    // Frames are reset first, so a failure further on leaves the image holding the frames appended
    // so far.
    image.ResetFrames();
    int32_t width = 0, height = 0;
    for (long long i = first; i < first + n; ++i) {
        const AnimationFrame& frame = *animation.frames[static_cast<size_t>(i)];
        // Each frame's picture is looked up through FindEntry, so building a frame list can
        // trigger image decoding.
        CatalogueEntry* picture = FindEntry(KindImage, frame.imageName);
        if (!picture) {
            Problem("animation %s, frame %lld: image %s is missing or cannot be loaded", name.c_str(), i,
                    frame.imageName.c_str());
            return false;
        }
        SkinFrame values;
        values.image = picture->image.get();
        values.x = frame.x;
        values.y = frame.y;
        values.width = frame.width;
        values.height = frame.height;
        values.flag = frame.flag;
        values.pointX = frame.pointX;
        values.pointY = frame.pointY;
        values.delay = frame.value;
        // A sound that cannot be found leaves the frame without one and is no error.
        if (!frame.soundName.empty())
            if (CatalogueEntry* sound = FindEntry(KindSound, frame.soundName))
                values.sound = sound->sound;
        if (!image.AppendFrame(values)) {
            Problem("animation %s: no memory for frame %lld", name.c_str(), i);
            return false;
        }
        if (i == first) {
            width = frame.width;
            height = frame.height;
        }
    }
    // The default size is the first frame's unless the animation declares both a width and a
    // height.
    if (animation.width != 0 && animation.height != 0) {
        width = animation.width;
        height = animation.height;
    }
    image.SetDefaultSize(width, height);
    image.SetClipFlag(animation.clipFlag);
    return true;
}

// The names include pending images and animations and are sorted; a name registered directly while
// it is also pending appears twice.
std::vector<std::string> ResourceCatalogue::Names(int kind) const {
    std::vector<std::string> names;
    auto add = [&](const EntryMap& map) {
        for (const auto& [name, entry] : map)
            names.push_back(name);
    };
    switch (kind) {
    case KindImage:
        add(images_);
        add(pendingImages_);
        break;
    case KindAnimation:
        add(animations_);
        add(pendingAnimations_);
        break;
    case KindSound:
        add(sounds_);
        break;
    case KindMusic:
        add(music_);
        break;
    default:
        break;
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Moves every pending entry into the main maps without loading it; where a name is already there,
// the main entry is kept.
void ResourceCatalogue::PromotePending() {
    for (int kind : {KindImage, KindAnimation}) {
        EntryMap& pending = kind == KindImage ? pendingImages_ : pendingAnimations_;
        EntryMap& main = *MainMap(kind);
        while (!pending.empty()) {
            auto node = pending.extract(pending.begin());
            if (main.count(node.key()))
                Problem("%s %s is already registered; the pending one is dropped", KindElement(kind),
                        node.key().c_str());
            else
                main.insert(std::move(node));
        }
    }
}

ResourceCatalogue* GetCatalogue() {
    UiThread().Check("The resource catalogue");
    // While a destroy is deferred, no catalogue is handed out.
    if (destroyPending)
        return nullptr;
    if (!catalogue) {
        // An allocation failure is logged and gives null; the next call tries again.
        catalogue.reset(new (std::nothrow) ResourceCatalogue);
        if (!catalogue)
            LogMessage(Trace, "the resource catalogue cannot be created");
    }
    return catalogue.get();
}

bool DestroyCatalogue() {
    if (!catalogue)
        return false;
    // During PreloadPending the object is still in use, so destruction is only flagged, and the
    // outermost PreloadPending call carries it out when it ends.
    if (catalogue->preloading_ > 0) {
        destroyPending = true;
        return true;
    }
    destroyPending = false;
    catalogue.reset();
    return true;
}

} // namespace postern
