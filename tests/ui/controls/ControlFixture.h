#pragma once
// A host on the headless screen with a plain opaque background, skin animations made of solid-colour
// frames (so a stretched piece has an exact expected picture), and a capture of what the host shows.
#include "common/ScreenCompare.h"
#include "common/TempDir.h"
#include "ui/core/HostFixture.h"

#include "res/Screenshot.h"
#include "ui/core/WidgetHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace postern::testing {

constexpr uint32_t BackgroundColour = 0xFF102030;

struct SolidFrame {
    int width;
    int height;
    uint32_t colour;
};

class ControlTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (HasFatalFailure())
            return;
        AddAnimation("plain", {{Width, Height, BackgroundColour}});
        ASSERT_TRUE(host_->LoadImage("plain", 0, 0, false));
    }

    // An animation named name whose frames are solid rectangles side by side in one picture.
    void AddAnimation(const std::string& name, const std::vector<SolidFrame>& frames) {
        int width = 0, height = 0;
        for (const SolidFrame& f : frames) {
            width += f.width;
            height = std::max(height, f.height);
        }
        auto atlas = PixelBuffer::Create(width, height, 0);
        std::string xml = "<animation>";
        int x = 0;
        for (const SolidFrame& f : frames) {
            atlas->FillRect(PixelRect{x, 0, f.width, f.height}, f.colour);
            xml += "<frame image=\"" + name + "_img\" rect=\"" + std::to_string(x) + ",0," +
                   std::to_string(f.width) + "," + std::to_string(f.height) + "\"/>";
            x += f.width;
        }
        xml += "</animation>";
        Picture(name + ".png", *atlas);
        testing_support::WriteFile(skinDir_ / (name + ".xml"), xml);
        ASSERT_TRUE(Describe("<skin><image name=\"" + name + "_img\" file=\"" + name +
                                 ".png\"/><animation name=\"" + name + "\" file=\"" + name +
                                 ".xml\"/></skin>",
                             RegisterDirectly));
    }

    // Runs one frame and returns the host window's picture as the screen shows it.
    std::unique_ptr<PixelBuffer> Capture() {
        host_->ShowWindow(true);
        host_->RunFrame();
        std::string path = shots_ / "screen.png";
        if (!SaveScreenCapture(path.c_str(), ImageFilePng))
            return nullptr;
        auto screen = DecodeImage(path.c_str());
        platform::Rect placed;
        if (!screen || !platform::GetWindowRect(window_, &placed))
            return nullptr;
        return CropPicture(*screen, placed.left, placed.top, Width, Height);
    }

    // The background every expected picture starts from.
    static std::unique_ptr<PixelBuffer> Blank() {
        return PixelBuffer::Create(Width, Height, BackgroundColour);
    }

    testing_support::TempDir shots_;
};

} // namespace postern::testing
