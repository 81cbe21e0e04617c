// What a host window shows, captured from the headless screen through a saved screenshot and compared
// pixel by pixel with the same picture composed here from the same images.
#include "HostFixture.h"
#include "common/ScreenCompare.h"

#include "res/Screenshot.h"

#include <gtest/gtest.h>

namespace postern::testing {
namespace {

using namespace platform;

std::unique_ptr<PixelBuffer> Pattern(int w, int h, uint32_t alpha, int seed) {
    auto picture = PixelBuffer::Create(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture->At(x, y) = alpha << 24 | static_cast<uint32_t>((x * 7 + seed) & 0xFF) << 16 |
                                static_cast<uint32_t>((y * 5 + seed) & 0xFF) << 8 |
                                static_cast<uint32_t>((x + y + seed) & 0xFF);
    return picture;
}

TEST_F(HostTest, HostWithSkinBackgroundAndTwoChildrenLooksAsComposed) {
    auto background = Pattern(Width, Height, 0xFF, 3);
    auto button = Pattern(40, 20, 0xFF, 90);
    auto icon = Pattern(16, 16, 0x80, 200);
    Picture("background.png", *background);
    Picture("button.png", *button);
    Picture("icon.png", *icon);
    struct Frame {
        const char* name;
        const PixelBuffer& picture;
    } frames[] = {{"background", *background}, {"button", *button}, {"icon", *icon}};
    for (const Frame& f : frames)
        testing_support::WriteFile(skinDir_ / (std::string(f.name) + ".xml"),
                                   std::string("<animation><frame image=\"") + f.name + "\" rect=\"0,0," +
                                       std::to_string(f.picture.width()) + "," +
                                       std::to_string(f.picture.height()) + "\"/></animation>");
    ASSERT_TRUE(
        Describe("<skin><image name=\"background\" file=\"background.png\"/>"
                 "<image name=\"button\" file=\"button.png\"/><image name=\"icon\" file=\"icon.png\"/>"
                 "<animation name=\"bg\" file=\"background.xml\"/>"
                 "<animation name=\"btn\" file=\"button.xml\"/>"
                 "<animation name=\"ico\" file=\"icon.xml\"/></skin>",
                 RegisterDirectly));

    ASSERT_TRUE(host_->LoadImage("bg", 0, 0, false));
    auto first = std::make_unique<Widget>();
    ASSERT_TRUE(first->CreateWithImage("button", "btn", 0, 0, nullptr));
    ASSERT_TRUE(host_->AddChild(std::move(first), 30, 40));
    auto second = std::make_unique<Widget>();
    ASSERT_TRUE(second->CreateWithImage("icon", "ico", 0, 0, nullptr));
    Widget* iconWidget = host_->AddChild(std::move(second), 200, 100);
    ASSERT_NE(iconWidget, nullptr);
    EXPECT_EQ(iconWidget->GetWidth(), 16) << "sized by its image";

    ASSERT_TRUE(host_->ShowWindow(true));
    host_->RunFrame();

    testing_support::TempDir shots;
    std::string path = shots / "screen.png";
    ASSERT_TRUE(SaveScreenCapture(path.c_str(), ImageFilePng));
    auto screen = DecodeImage(path.c_str());
    ASSERT_TRUE(screen);
    Rect placed;
    ASSERT_TRUE(GetWindowRect(window_, &placed));
    EXPECT_EQ(placed.left, (screen->width() - Width) / 2) << "centred on the screen";
    auto shown = CropPicture(*screen, placed.left, placed.top, Width, Height);

    auto expected = PixelBuffer::Create(Width, Height, 0);
    expected->Blend(0, 0, *background, 0, 0, Width, Height);
    expected->Blend(30, 40, *button, 0, 0, 40, 20);
    expected->Blend(200, 100, *icon, 0, 0, 16, 16);
    EXPECT_TRUE(PicturesMatch(*shown, *expected, "host_with_two_children", true));
}

} // namespace
} // namespace postern::testing
