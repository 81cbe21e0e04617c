/*
 * Exercises the resource catalogue end to end. The fixture points the base directory at a fresh
 * temporary folder, fetches the catalogue and collects every reported problem line, and each test
 * writes PNG pictures and XML descriptions there before loading them. Descriptions are registered
 * in one of two ways: directly, where entries load on first lookup, or as pending entries that
 * PreloadPending or LoadNextPending load later, images before animations. A test window whose
 * procedure is ProgressProc records posted progress messages into globals so preload reporting can
 * be checked. Tests that need a clean catalogue destroy it and fetch a new one, and TearDown
 * resets the base directory, the packages and the globals so no state passes between tests.
 */
#include "res/ResourceCatalogue.h"
#include "common/TempDir.h"
#include "platform/text/CodePage.h"
#include "platform/window/Window.h"
#include "res/Animation.h"
#include "res/ImageFile.h"
#include "res/PackFileSystem.h"
#include "res/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace postern;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Progress message number handed to PreloadPending; ProgressProc records it alongside WM_USER.
constexpr unsigned ProgressMessage = 0x8123;

struct Posted {
    platform::WParam wParam;
    platform::LParam lParam;
};
// These are globals because the window procedure is a plain function with no fixture pointer;
// TearDown clears both so one test's messages never reach the next.
std::vector<Posted> received;
std::function<void()> onProgress;

platform::LResult ProgressProc(platform::WindowHandle w, unsigned m, platform::WParam wp,
                               platform::LParam lp) {
    // WM_USER is recorded too, so the message posted by hand in the destroy test reaches
    // onProgress; the preload run that uses WM_USER as its progress message expects nothing
    // recorded, which shows that number makes the catalogue post nothing.
    if (m == ProgressMessage || m == platform::WM_USER) {
        received.push_back({wp, lp});
        if (onProgress)
            onProgress();
        return 0;
    }
    // Every other message gets default handling, which window creation and destruction need.
    return platform::DefWindowProc(w, m, wp, lp);
}

class CatalogueTest : public testing::Test {
protected:
    // Each test starts from an empty temporary base directory, so relative file names in
    // descriptions resolve inside it; the sink stores each reported problem as one string, letting
    // tests count problems exactly.
    void SetUp() override {
        ASSERT_TRUE(SetBaseDirectory(dir_.Path().c_str()));
        catalogue_ = GetCatalogue();
        ASSERT_TRUE(catalogue_);
        catalogue_->SetProblemSink([this](const std::string& line) { problems_.push_back(line); });
    }
    void TearDown() override {
        // The catalogue is destroyed first, so its entries go before their packages and base
        // directory are reset.
        DestroyCatalogue();
        RemoveAllPackages();
        SetBaseDirectory(nullptr);
        received.clear();
        onProgress = nullptr;
    }

    // Writes a width by height PNG under the base directory, creating parent folders so names such
    // as skin/pics/late.png work; tests only ever check the size, never the pixels.
    void Picture(const std::string& name, int width = 4, int height = 3) {
        std::filesystem::create_directories(std::filesystem::path(dir_ / name).parent_path());
        auto b = PixelBuffer::Create(width, height, 0xFF336699);
        ASSERT_TRUE(SaveImage(*b, (dir_ / name).c_str(), ImageFilePng));
    }
    bool Describe(const std::string& xml, int mode) {
        // Passes the XML text with its length; with a size of 0, as other tests use, the first
        // argument is a file name instead.
        return catalogue_->LoadDescription(xml.data(), xml.size(), nullptr, mode);
    }
    platform::WindowHandle Window() {
        // The class is registered once per process because TearDown never unregisters it, so later
        // fixtures reuse it.
        static bool registered = [] {
            platform::WindowClass wc;
            wc.proc = ProgressProc;
            wc.className = "CatalogueTestWindow";
            return platform::RegisterClass(wc) != 0;
        }();
        EXPECT_TRUE(registered);
        // A small hidden popup with no parent, used only as the target of posted messages.
        return platform::CreateWindowEx(0, "CatalogueTestWindow", "", platform::WS_POPUP, 0, 0, 10, 10,
                                        platform::WindowHandle::None, 0, nullptr, nullptr);
    }
    // Everything still queued for the window, handed to its procedure.
    void Drain(platform::WindowHandle window) {
        platform::Msg msg;
        // PM_REMOVE takes each message off the queue, so the loop stops once nothing is left for
        // this window.
        while (platform::PeekMessage(&msg, window, 0, 0, platform::PM_REMOVE))
            platform::DispatchMessage(msg);
    }

    TempDir dir_;
    // The fixture does not own this: it is released only through DestroyCatalogue and must be
    // reassigned after every GetCatalogue that follows one.
    ResourceCatalogue* catalogue_ = nullptr;
    std::vector<std::string> problems_;
};

// An animation of n frames on image "pic" with widths 10, 11, …
std::string FramesXml(int n, const char* size = "") {
    // Frame i gets rect i,0,10+i,20+i and delay i, so each frame's x equals its delay, and the
    // first frame taken sets width 10+first and height 20+first; FramesXml(2, "7,8") gives an
    // animation with size 7,8 and rects 0,0,10,20 and 1,0,11,21.
    std::string xml = std::string("<animation") + (*size ? std::string(" size=\"") + size + "\"" : "") + ">";
    for (int i = 0; i < n; ++i)
        xml += "<frame image=\"pic\" rect=\"" + std::to_string(i) + ",0," + std::to_string(10 + i) + "," +
               std::to_string(20 + i) + "\" delay=\"" + std::to_string(i) + "\"/>";
    return xml + "</animation>";
}

} // namespace

TEST_F(CatalogueTest, AGroupEndingInALeadByteIsFoundAndALeadByteHidesNoDot) {
    // Switches to a double-byte code page; the group names below hold lead bytes, and a lead byte
    // alone at the end of a name still counts as a character.
    ASSERT_TRUE(platform::SetActiveCodePage(936));
    Picture("p.png");
    ASSERT_TRUE(Describe("<skin></skin><group name=\"ab\xE7\"><image name=\"a\" file=\"p.png\"/></group>",
                         RegisterDirectly));
    EXPECT_TRUE(catalogue_->FindEntry(KindImage, "ab\xE7.a")) << "a lone lead byte is a character";
    // Each name has a dot or a slash, either right after the lead byte or elsewhere; the lead byte
    // must not swallow the separator after it, so every one of these names is refused.
    for (const char* group : {"\xE7.", "\xE7/", "a.\xE7"}) {
        // A fresh catalogue for each name shows that the refused description registered none of
        // its images.
        DestroyCatalogue();
        catalogue_ = GetCatalogue();
        EXPECT_FALSE(Describe(std::string("<skin></skin><group name=\"") + group +
                                  "\"><image name=\"a\" file=\"p.png\"/></group>",
                              RegisterDirectly))
            << group;
        EXPECT_TRUE(catalogue_->Names(KindImage).empty()) << group;
    }
}

TEST_F(CatalogueTest, BareNamesFindTheDefaultGroupOnly) {
    Picture("a.png");
    Picture("b.png");
    // Image a exists in both the default group and hud, b only in hud.
    ASSERT_TRUE(Describe(
        "<skin><image name=\"a\" file=\"a.png\"/></skin>"
        "<group name=\"hud\"><image name=\"b\" file=\"b.png\"/><image name=\"a\" file=\"b.png\"/></group>",
        RegisterDirectly));
    struct Case {
        const char* name;
        const char* file; // nullptr: not found
    } cases[] = {{"a", "a.png"},     {"default.a", "a.png"}, {"b", nullptr},
                 {"hud.b", "b.png"}, {"hud.a", "b.png"},     {"x", nullptr}};
    // Bare names look only in the default group: b, which lives only in hud, is not found, while
    // hud.a resolves to hud's own copy of a.
    for (const Case& c : cases) {
        CatalogueEntry* entry = catalogue_->FindEntry(KindImage, c.name);
        ASSERT_EQ(c.file != nullptr, entry != nullptr) << c.name;
        if (entry) {
            EXPECT_EQ(c.file, entry->path);
            ASSERT_TRUE(entry->image);
            EXPECT_EQ(4, entry->image->width());
            // GetResource returns the same pointer the entry holds.
            EXPECT_EQ(entry->image.get(), catalogue_->GetResource(KindImage, c.name));
        }
    }
    EXPECT_EQ(nullptr, catalogue_->FindEntry(KindAnimation, "a")) << "kinds have their own names";
    EXPECT_EQ(nullptr, catalogue_->FindEntry(7, "a"));
}

TEST_F(CatalogueTest, DuplicatesFailModesZeroAndOneAndAreSkippedInModeTwo) {
    Picture("first.png", 5, 5);
    Picture("second.png", 6, 6);
    // An image name and a sound name are each declared twice, so duplicate handling is checked for
    // both kinds.
    const std::string twice =
        "<skin><image name=\"p\" file=\"first.png\"/><image name=\"p\" file=\"second.png\"/>"
        "<sound name=\"s\" file=\"1.wav\"/><sound name=\"s\" file=\"2.wav\"/></skin>";
    struct Case {
        int mode;
        bool loads;
    } cases[] = {
        {RegisterDirectly, false}, {RegisterPending, false}, {RegisterPendingSkippingDuplicates, true}};
    // Each mode gets a fresh catalogue; the loop leaves the RegisterPendingSkippingDuplicates one
    // in place for the checks that follow.
    for (const Case& c : cases) {
        DestroyCatalogue();
        catalogue_ = GetCatalogue();
        ASSERT_TRUE(catalogue_);
        EXPECT_EQ(c.loads, Describe(twice, c.mode)) << c.mode;
    }
    // Mode 2 kept the first of each.
    ASSERT_TRUE(catalogue_->PreloadPending(platform::WindowHandle::None, 0));
    ASSERT_TRUE(catalogue_->GetImage("p"));
    // Width 5 is first.png, so the second registration of p was skipped, not swapped in.
    EXPECT_EQ(5, catalogue_->GetImage("p")->width());
    // Names lists qualified names, group first.
    EXPECT_EQ((std::vector<std::string>{"default.s"}), catalogue_->Names(KindSound));
    EXPECT_EQ(nullptr, catalogue_->GetResource(KindSound, "s")) << "the audio back end is off";

    // A pending registration of a name that lookups already find is dropped; the load goes on.
    ASSERT_TRUE(Describe(
        "<skin><image name=\"p\" file=\"second.png\"/><image name=\"q\" file=\"second.png\"/></skin>",
        RegisterPending));
    // p is already visible, so it is dropped without failing the load; only q stays pending, which
    // gives 1.
    EXPECT_EQ(1u, catalogue_->PendingCount());
}

TEST_F(CatalogueTest, BadDescriptionsFailWithOneLine) {
    struct Case {
        const char* what;
        std::string xml;
    } cases[] = {
        {"not XML", "<skin><image"},
        {"wrong root", "<skins/>"},
        {"group name with a dot", "<skin name=\"a.b\"/>"},
        {"second group name with a slash", "<skin/><group name=\"a/b\"/>"},
        {"image name with a dot", "<skin><image name=\"a.b\" file=\"x.png\"/></skin>"},
        {"empty image name", "<skin><image name=\"\" file=\"x.png\"/></skin>"},
        {"climbing out", "<skin><image name=\"a\" file=\"../x.png\"/></skin>"},
        {"climbing out further in", "<skin><image name=\"a\" file=\"img/../../x.png\"/></skin>"},
        {"climbing out with backslashes", "<skin><image name=\"a\" file=\"img\\..\\..\\x.png\"/></skin>"},
        {"absolute", "<skin><animation name=\"a\" file=\"/etc/passwd\"/></skin>"},
        {"drive", "<skin><music name=\"a\" file=\"C:x.ogg\"/></skin>"},
        {"empty file", "<skin><image name=\"a\" file=\"\"/></skin>"},
        {"package outside", "<skin><package file=\"../p.zip\"/></skin>"},
        {"path too long", "<skin><image name=\"a\" file=\"" + std::string(300, 'x') + "\"/></skin>"},
    };
    // Each bad description fails and reports exactly one problem line, whether the fault is in the
    // XML, a name or a path; the path cases hold every file inside the base directory and under a
    // length limit.
    for (const Case& c : cases) {
        problems_.clear();
        EXPECT_FALSE(Describe(c.xml, RegisterDirectly)) << c.what;
        EXPECT_EQ(1u, problems_.size()) << c.what;
    }
    problems_.clear();
    // A size of 0 reads the named file relative to the base directory; the problem line must show
    // the resolved path, temporary folder included.
    EXPECT_FALSE(catalogue_->LoadDescription("missing.xml", 0, nullptr, RegisterDirectly));
    ASSERT_EQ(1u, problems_.size());
    EXPECT_NE(std::string::npos, problems_[0].find(dir_.Path()))
        << "the path is named as resolved: " << problems_[0];
    // Mode 3 is none of the three register modes and is refused.
    EXPECT_FALSE(Describe("<skin/>", 3)) << "unknown mode";

    // A file like "a..b.png" or "./x.png" stays inside; a missing attribute only ends that kind.
    problems_.clear();
    // The nameless image is reported once and stops the rest of the images, so c is missing while
    // the sound kind still registers s; a is listed although its file does not exist, since
    // registering does not load files.
    EXPECT_TRUE(Describe("<skin><image name=\"a\" file=\"./a..b.png\"/><image file=\"x.png\"/><image "
                         "name=\"c\" file=\"c.png\"/>"
                         "<sound name=\"s\" file=\"s.wav\"/></skin>",
                         RegisterDirectly));
    EXPECT_EQ(1u, problems_.size());
    EXPECT_EQ((std::vector<std::string>{"default.a"}), catalogue_->Names(KindImage));
    EXPECT_EQ((std::vector<std::string>{"default.s"}), catalogue_->Names(KindSound));
}

TEST_F(CatalogueTest, EntriesLoadOnFirstUseAndRetryAfterFailure) {
    std::filesystem::create_directories(dir_ / "skin");
    // The description sits in skin, so its file names resolve under skin; empty.png and junk.png
    // exist but hold no image.
    WriteFile(dir_ / "skin/desc.xml",
              "<skin><image name=\"late\" file=\"pics/late.png\"/>"
              "<image name=\"empty\" file=\"empty.png\"/><image name=\"junk\" file=\"junk.png\"/></skin>");
    WriteFile(dir_ / "skin/empty.png", "");
    WriteFile(dir_ / "skin/junk.png", "not an image at all");
    ASSERT_TRUE(catalogue_->LoadDescription("skin/desc.xml", 0, nullptr, RegisterDirectly));
    // Each lookup tries to load its entry, fails and reports it, which gives three problems; the
    // entries stay registered.
    EXPECT_EQ(nullptr, catalogue_->FindEntry(KindImage, "late"));
    EXPECT_EQ(nullptr, catalogue_->FindEntry(KindImage, "empty"));
    EXPECT_EQ(nullptr, catalogue_->FindEntry(KindImage, "junk"));
    EXPECT_EQ(3u, problems_.size());
    // Once the file exists, the same lookup loads it without registering anything again.
    Picture("skin/pics/late.png");
    CatalogueEntry* entry = catalogue_->FindEntry(KindImage, "late");
    ASSERT_TRUE(entry) << "the entry stayed and is tried again";
    EXPECT_EQ("skin/pics/late.png", entry->path) << "paths start with the description's folder";
}

TEST_F(CatalogueTest, FrameListsTakeTheirRange) {
    Picture("pic.png");
    WriteFile(dir_ / "five.xml", FramesXml(5));
    WriteFile(dir_ / "sized.xml", FramesXml(2, "7,8"));
    WriteFile(dir_ / "half.xml", FramesXml(2, "7,0"));
    WriteFile(dir_ / "broken.xml", "<animation><frame image=\"pic\"/><frame image=\"nowhere\"/></animation>");
    ASSERT_TRUE(
        Describe("<skin><image name=\"pic\" file=\"pic.png\"/><animation name=\"five\" file=\"five.xml\"/>"
                 "<animation name=\"sized\" file=\"sized.xml\"/><animation name=\"half\" file=\"half.xml\"/>"
                 "<animation name=\"broken\" file=\"broken.xml\"/></skin>",
                 RegisterDirectly));
    // The ranges run over five frames. Count 0 takes every frame when first is 0, and a first of 0
    // clips an oversized count. Any other range must lie wholly inside the frames, so 2+0, 1+9,
    // 5+1, -1+1, 3+3 and 1-2 are refused.
    struct Case {
        int first;
        int count;
        std::vector<int> frames; // empty: refused
    } cases[] = {
        {2, 3, {2, 3, 4}},
        {2, 0, {}},
        {0, 0, {0, 1, 2, 3, 4}},
        {0, 9, {0, 1, 2, 3, 4}},
        {1, 9, {}},
        {4, 1, {4}},
        {5, 1, {}},
        {-1, 1, {}},
        {3, 3, {}},
        {1, -2, {}},
    };
    for (const Case& c : cases) {
        SkinImage image;
        bool built = catalogue_->BuildFrameList("five", image, c.first, c.count);
        EXPECT_EQ(!c.frames.empty(), built) << c.first << "+" << c.count;
        if (!built)
            continue;
        std::vector<int> seen;
        for (size_t i = 0; i < image.FrameCount(); ++i) {
            // FramesXml gives each frame's x and delay the frame index, so x tells which frame was
            // taken and must equal its delay.
            seen.push_back(image.FrameAt(i)->x);
            EXPECT_EQ(catalogue_->GetImage("pic"), image.FrameAt(i)->image);
            EXPECT_EQ(image.FrameAt(i)->x, image.FrameAt(i)->delay);
            EXPECT_EQ(nullptr, image.FrameAt(i)->sound);
        }
        EXPECT_EQ(c.frames, seen);
        // Frame f has width 10+f, so starting at 2 gives width 12 and height 22.
        EXPECT_EQ(10 + c.first, image.width()) << "the first frame gives the default size";
        EXPECT_EQ(20 + c.first, image.height());
    }
    SkinImage image;
    ASSERT_TRUE(catalogue_->BuildFrameList("sized", image, 0, 0));
    EXPECT_EQ(7, image.width()) << "the animation's own size wins when both parts are set";
    EXPECT_EQ(8, image.height());
    // half has size 7,0; with one part zero the size comes from the first frame taken, frame 1, so
    // the width is 11.
    ASSERT_TRUE(catalogue_->BuildFrameList("half", image, 1, 1));
    EXPECT_EQ(11, image.width());
    // broken names an image, nowhere, that is not registered, so the whole list is refused; absent
    // is not an animation at all.
    EXPECT_FALSE(catalogue_->BuildFrameList("broken", image, 0, 0));
    EXPECT_FALSE(catalogue_->BuildFrameList("absent", image, 0, 0));
}

TEST_F(CatalogueTest, PreloadReportsProgressToTheWindow) {
    Picture("a.png");
    Picture("b.png");
    WriteFile(dir_ / "one.xml", "<animation><frame image=\"a\"/></animation>");
    const std::string skin = "<skin><image name=\"b\" file=\"b.png\"/><image name=\"a\" file=\"a.png\"/>"
                             "<animation name=\"one\" file=\"one.xml\"/></skin>";
    platform::WindowHandle window = Window();
    ASSERT_NE(platform::WindowHandle::None, window);

    // Two images and one animation go pending and stay hidden from lookups until they are
    // preloaded.
    ASSERT_TRUE(Describe(skin, RegisterPending));
    EXPECT_EQ(3u, catalogue_->PendingCount());
    EXPECT_EQ(nullptr, catalogue_->FindEntry(KindImage, "a")) << "pending entries are not visible";
    ASSERT_TRUE(catalogue_->PreloadPending(window, ProgressMessage));
    // Posted messages are only recorded when they are dispatched here.
    Drain(window);
    // The start message is still queued after the first item, so it is dispatched instead of a progress
    // message; the second item finds the queue empty and posts its progress, and so on.
    std::vector<std::pair<platform::WParam, platform::LParam>> seen;
    for (const Posted& p : received)
        seen.emplace_back(p.wParam, p.lParam);
    // The start and end messages carry wParam 0 and 2 with lParam 0; the one progress message
    // carries wParam 1.
    EXPECT_EQ((std::vector<std::pair<platform::WParam, platform::LParam>>{{0, 0}, {1, 65536 + 3}, {2, 0}}),
              seen);
    EXPECT_EQ(0u, catalogue_->PendingCount());
    EXPECT_TRUE(catalogue_->FindEntry(KindImage, "a"));
    EXPECT_TRUE(catalogue_->FindEntry(KindAnimation, "one"));

    // Message number 1024 posts nothing but still loads.
    DestroyCatalogue();
    catalogue_ = GetCatalogue();
    received.clear();
    ASSERT_TRUE(Describe(skin, RegisterPending));
    // WM_USER as the progress message makes the catalogue post nothing, yet the images still load.
    ASSERT_TRUE(catalogue_->PreloadPending(window, platform::WM_USER));
    Drain(window);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(catalogue_->FindEntry(KindImage, "b"));

    // A failing image ends the preload with message 3 and drops the pending images.
    DestroyCatalogue();
    catalogue_ = GetCatalogue();
    received.clear();
    // Group x adds an image whose file is missing, so preloading the images fails.
    ASSERT_TRUE(Describe(skin + "<group name=\"x\"><image name=\"bad\" file=\"nothing.png\"/></group>",
                         RegisterPending));
    EXPECT_FALSE(catalogue_->PreloadPending(window, ProgressMessage));
    Drain(window);
    ASSERT_FALSE(received.empty());
    // The last message, wParam 3, reports the failure.
    EXPECT_EQ(3u, received.back().wParam);
    // Images load before animations, so the failure drops the remaining pending images and leaves
    // the animation pending.
    EXPECT_EQ(1u, catalogue_->PendingCount()) << "the animation is still pending";
    platform::DestroyWindow(window);
}

TEST_F(CatalogueTest, LoadNextPendingStepsThroughImagesThenAnimations) {
    Picture("a.png");
    WriteFile(dir_ / "one.xml", "<animation><frame image=\"a\"/></animation>");
    ASSERT_TRUE(Describe("<skin><image name=\"a\" file=\"a.png\"/><image name=\"b\" file=\"a.png\"/>"
                         "<animation name=\"one\" file=\"one.xml\"/></skin>",
                         RegisterPending));
    // Each call loads one pending entry and returns how many are left: 3 pending gives 2, then 1,
    // then 0. Images come first, so b is still unloaded after the first call.
    EXPECT_EQ(2, catalogue_->LoadNextPending());
    EXPECT_TRUE(catalogue_->FindEntry(KindImage, "a"));
    EXPECT_FALSE(catalogue_->FindEntry(KindImage, "b"));
    EXPECT_EQ(1, catalogue_->LoadNextPending());
    EXPECT_EQ(0, catalogue_->LoadNextPending());
    EXPECT_TRUE(catalogue_->FindEntry(KindAnimation, "one"));
    EXPECT_EQ(0, catalogue_->LoadNextPending()) << "nothing pending";

    ASSERT_TRUE(Describe(
        "<skin><animation name=\"two\" file=\"none.xml\"/><animation name=\"zz\" file=\"one.xml\"/></skin>",
        RegisterPending));
    // The file of animation two is missing, so the call returns -1 and also drops zz, the other
    // pending animation.
    EXPECT_EQ(-1, catalogue_->LoadNextPending());
    EXPECT_EQ(0u, catalogue_->PendingCount()) << "a failure drops that kind's pending entries";
}

TEST_F(CatalogueTest, TheCatalogueCanBeDestroyedAndMadeAgain) {
    Picture("a.png");
    ASSERT_TRUE(Describe("<skin><image name=\"a\" file=\"a.png\"/></skin>", RegisterDirectly));
    // A second destroy finds nothing to destroy and returns false.
    ASSERT_TRUE(DestroyCatalogue());
    EXPECT_FALSE(DestroyCatalogue());
    // GetCatalogue after a destroy makes a new, empty catalogue.
    ResourceCatalogue* again = GetCatalogue();
    ASSERT_TRUE(again) << "a restarted library gets a catalogue";
    EXPECT_EQ(nullptr, again->FindEntry(KindImage, "a")) << "with nothing of the old one";
    catalogue_ = again;
    ASSERT_TRUE(Describe("<skin><image name=\"a\" file=\"a.png\"/></skin>", RegisterPending));
    ASSERT_TRUE(Describe("<skin><image name=\"b\" file=\"a.png\"/></skin>", RegisterPending));

    // Destroyed from a message handler in the middle of a preload: it goes once the preload returns.
    platform::WindowHandle window = Window();
    // The handler destroys the catalogue while PreloadPending is still running; the WM_USER
    // message posted by hand is recorded before the preload returns, so the preload dispatches
    // messages as it goes.
    onProgress = [] { DestroyCatalogue(); };
    platform::PostMessage(window, platform::WM_USER, 0, 0);
    // The preload still finishes on the old object and reports success; the object is gone only
    // afterwards.
    EXPECT_TRUE(again->PreloadPending(window, ProgressMessage));
    EXPECT_FALSE(received.empty());
    onProgress = nullptr;
    // The next GetCatalogue gives a fresh catalogue holding neither of the two images.
    ResourceCatalogue* fresh = GetCatalogue();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(0u, fresh->Names(KindImage).size());
    catalogue_ = fresh;
    // Anything still queued is dispatched before the window is destroyed.
    Drain(window);
    platform::DestroyWindow(window);
}

TEST_F(CatalogueTest, TheSampleSkinLoadsWhole) {
    // Reads the sample skin from the source tree, package included; the numbers below are those of
    // its images and animations.
    ASSERT_TRUE(SetBaseDirectory(POSTERN_SOURCE_DIR "/tests/data/skin"));
    ASSERT_TRUE(catalogue_->LoadDescription("skin.xml", 0, nullptr, RegisterPending));
    EXPECT_EQ(7u, catalogue_->PendingCount()); // four images, three animations
    // On failure the first problem line is shown.
    ASSERT_TRUE(catalogue_->PreloadPending(platform::WindowHandle::None, 0))
        << (problems_.empty() ? "" : problems_[0]);
    EXPECT_TRUE(problems_.empty());
    PixelBuffer* icon = catalogue_->GetImage("icon");
    ASSERT_TRUE(icon) << "read from the package";
    EXPECT_EQ(8, icon->width());

    SkinImage spinner;
    ASSERT_TRUE(catalogue_->BuildFrameList("spinner", spinner, 0, 0));
    EXPECT_EQ(4u, spinner.FrameCount());
    EXPECT_EQ(12, spinner.width());
    EXPECT_EQ(1, spinner.clipFlag());
    EXPECT_EQ(36, spinner.FrameAt(3)->x);
    EXPECT_EQ(catalogue_->GetImage("button"), spinner.FrameAt(3)->image);

    SkinImage glow;
    ASSERT_TRUE(catalogue_->BuildFrameList("glow", glow, 1, 1));
    EXPECT_EQ(40, glow.width());
    EXPECT_EQ(6, glow.FrameAt(0)->delay);
    EXPECT_EQ(4, glow.FrameAt(0)->pointX);

    SkinImage pulse;
    // dialog.pulse belongs to group dialog and mixes that group's frame image with the default
    // icon.
    ASSERT_TRUE(catalogue_->BuildFrameList("dialog.pulse", pulse, 0, 0));
    EXPECT_EQ(3u, pulse.FrameCount());
    EXPECT_EQ(catalogue_->GetImage("dialog.frame"), pulse.FrameAt(0)->image);
    EXPECT_EQ(icon, pulse.FrameAt(2)->image);
}
