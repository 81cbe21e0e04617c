#pragma once
// The process-wide store behind the names widgets use for skin resources. A skin description (XML, from
// disk or a package) registers zip packages and named resources of four kinds: images, animations, and
// the sounds and music of the audio back end (which is off: those are registered but never load).
// Resources load from their files the first time they are asked for, or all at once by PreloadPending.
//
// For the user-interface thread only. Names are "group.name"; a name without '.' means the default
// group. See docs/skins.md for the description's format.
#include "platform/os/Types.h"
#include "res/Animation.h"
#include "res/PixelBuffer.h"
#include "res/SkinImage.h"
#include "res/XmlReader.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace postern {

enum ResourceKind : int { KindImage = 0, KindAnimation = 1, KindSound = 2, KindMusic = 3 };

// Modes of LoadDescription.
enum DescriptionMode : int {
    RegisterDirectly = 0, // loaded on first use; a duplicate name fails the load
    RegisterPending = 1,  // left for PreloadPending; a duplicate name fails the load
    RegisterPendingSkippingDuplicates = 2,
};

struct CatalogueEntry {
    std::string path; // the resource's file
    // What the entry loaded to, by kind; none until loaded.
    std::unique_ptr<PixelBuffer> image;
    std::unique_ptr<Animation> animation;
    SoundHandle sound = nullptr;

    bool Loaded() const { return image || animation || sound; }
    const void* Object() const;
};

class ResourceCatalogue {
public:
    // Longest resource path that is kept (as the system's fixed path buffers allow).
    static constexpr size_t MaxEntryPath = 259;

    ResourceCatalogue();
    ~ResourceCatalogue();
    ResourceCatalogue(const ResourceCatalogue&) = delete;
    ResourceCatalogue& operator=(const ResourceCatalogue&) = delete;

    // source is a path (size 0) or a block of size bytes. password (optional) opens the description's
    // packages. False, with a trace line, for an unreadable or malformed description, a duplicate name
    // in modes 0 and 1, a name that is not bare, or a file that leaves the description's folder.
    bool LoadDescription(const char* source, size_t size, const char* password, int mode);

    // Loads every pending entry, images then animations, each in name order, moving it to the entries
    // that lookups see. With a window and a message number above 1024 it posts (message, 0, 0) first,
    // (message, 1, index × 65536 + total) after an item when the window's queue is empty (otherwise it
    // dispatches the one message waiting there), (message, 2, 0) at the end or (message, 3, 0) when an
    // item fails to load. A failure drops that kind's pending entries and returns false.
    bool PreloadPending(platform::WindowHandle window, unsigned message);
    size_t PendingCount() const { return pendingImages_.size() + pendingAnimations_.size(); }
    // One step of loading: the first pending image, or else the first pending animation. The number
    // still pending afterwards, or -1 when the item failed (that kind's pending entries are dropped).
    long LoadNextPending();

    // The entry of a kind with its object loaded (tried again on every call until it loads), or nullptr.
    CatalogueEntry* FindEntry(int kind, const std::string& name);
    // The entry's object: PixelBuffer (kind 0), Animation (kind 1), sound handle (2, 3); or nullptr.
    const void* GetResource(int kind, const std::string& name);
    PixelBuffer* GetImage(const std::string& name);
    Animation* GetAnimation(const std::string& name);

    // Fills the image with frames first … first + count − 1 of an animation (count 0 or above the frame
    // count: all of them). False when the animation is missing, the range does not fit or a frame's
    // image cannot be loaded.
    bool BuildFrameList(const std::string& name, SkinImage& image, int first, int count);

    // Full names registered of a kind, pending ones included, in name order (for checking tools).
    std::vector<std::string> Names(int kind) const;
    // Registers every pending entry for loading on first use, as mode 0 would have, without loading.
    void PromotePending();

    // Every failure line also goes here (for tools that report to their user); nullptr stops it.
    void SetProblemSink(std::function<void(const std::string&)> sink) { problemSink_ = std::move(sink); }

private:
    using EntryMap = std::map<std::string, std::unique_ptr<CatalogueEntry>>;
    friend bool DestroyCatalogue();

    EntryMap* MainMap(int kind);
    bool Register(int kind, const std::string& fullName, std::string path, int mode, bool& failLoad);
    bool LoadEntry(int kind, const std::string& name, CatalogueEntry& entry);
    long LoadFirstPending(EntryMap& pending, int kind);
    void Problem(const char* format, ...) __attribute__((format(printf, 2, 3)));

    EntryMap pendingImages_;
    EntryMap pendingAnimations_;
    EntryMap images_;
    EntryMap animations_;
    EntryMap sounds_;
    EntryMap music_;
    XmlReader reader_;
    std::function<void(const std::string&)> problemSink_;
    int preloading_ = 0;
};

// The catalogue, created on first call; nullptr when it cannot be created.
ResourceCatalogue* GetCatalogue();
// Clears and destroys the catalogue. A later GetCatalogue creates a fresh one, so a library that is
// stopped and started again in one process gets a working catalogue. Called while PreloadPending is
// dispatching messages, the catalogue goes as soon as the preload returns. True when there was one.
bool DestroyCatalogue();

} // namespace postern
