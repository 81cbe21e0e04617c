// The text label: its size follows the text, and the text is placed by the alignment and clipped to
// the label, checked against pictures drawn here with the same font.
#include "ControlFixture.h"

#include "res/Canvas.h"
#include "ui/controls/TextLabel.h"

#include <gtest/gtest.h>

namespace postern::testing {
namespace {

constexpr uint32_t Ink = 0xFFF0E060;

class TextLabelTest : public ControlTest {
protected:
    TextLabel* AddLabel(int x, int y, int w, int h) {
        auto label = std::make_unique<TextLabel>();
        EXPECT_TRUE(label->Create("label", w, h, nullptr));
        return static_cast<TextLabel*>(host_->AddChild(std::move(label), x, y));
    }
    GlyphFont* font() { return host_->canvas()->defaultFont(); }
};

TEST_F(TextLabelTest, TakesTheDefaultFontAndTheTextSizeOnlyWithAutoSize) {
    TextLabel* label = AddLabel(10, 10, 5, 5);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(font(), nullptr);
    EXPECT_EQ(label->SetText("Account"), 7u);
    EXPECT_EQ(label->font(), font());
    TextSize size = font()->MeasureDrawnText("Account");
    EXPECT_GT(size.width, 0);
    EXPECT_EQ(label->GetWidth(), size.width);
    EXPECT_EQ(label->GetHeight(), size.height);

    label->SetAutoSize(false);
    label->Resize(200, 40);
    label->SetText("A much longer text than before");
    EXPECT_EQ(label->GetWidth(), 200);
    EXPECT_EQ(label->GetHeight(), 40);
    EXPECT_EQ(label->textWidth(), font()->MeasureDrawnText("A much longer text than before").width);

    EXPECT_EQ(label->SetText(nullptr), 0u);
    EXPECT_TRUE(label->text().empty());
}

TEST_F(TextLabelTest, AlignmentPlacesAndClipsTheText) {
    const char* text = "Server list is loading";
    struct Case {
        int h, v;
        int w, height; // label size
    } cases[] = {
        {-1, -1, 260, 40}, {0, 0, 260, 40}, {1, 1, 260, 40},
        {7, 0, 260, 40},   {0, 0, 50, 8}, // centred and wider than the label: starts left of it and is
                                          // clipped
    };
    const int lx = 40, ly = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE("h " + std::to_string(c.h) + " v " + std::to_string(c.v) + " w " + std::to_string(c.w));
        TextLabel* label = AddLabel(lx, ly, c.w, c.height);
        ASSERT_NE(label, nullptr);
        label->SetAutoSize(false);
        label->SetTextColour(Ink);
        label->horizontalAlign = c.h;
        label->verticalAlign = c.v;
        label->SetText(text);
        TextSize size = font()->MeasureDrawnText(text);
        int x = lx + (c.h == 0 ? (c.w - size.width) / 2 : c.h == 1 ? c.w - size.width : 0);
        int y = ly + (c.v == 0 ? (c.height - size.height) / 2 : c.v == 1 ? c.height - size.height : 0);
        if (c.w < size.width && c.h == 0) {
            EXPECT_LT(x, lx);
        }

        auto shown = Capture();
        ASSERT_TRUE(shown);
        auto expected = Blank();
        uint32_t saved = font()->textColour();
        font()->SetTextColour(Ink);
        font()->DrawText(*expected, x, y, text, PixelRect{lx, ly, c.w, c.height}, TextMode::Tint);
        font()->SetTextColour(saved);
        EXPECT_TRUE(PicturesMatch(*shown, *expected, "label_alignment", true));
        label->SetText(nullptr);
        EXPECT_TRUE(PicturesMatch(*Capture(), *Blank(), "label_emptied", true))
            << "an empty label draws nothing";
        label->DeleteLater();
    }
}

// In a face whose letters are wider than its average width, the last letter reaches past the pen's
// travel; an auto-sized label must still show all of it.
TEST_F(TextLabelTest, AnAutoSizedLabelShowsItsLastLetterWhole) {
    auto sans = CreateGlyphFont("DejaVu Sans", 12);
    ASSERT_TRUE(sans);
    const char* text = "logging in";
    TextLabel* label = AddLabel(30, 40, 1, 1);
    ASSERT_NE(label, nullptr);
    label->SetTextColour(Ink);
    label->SetFont(sans.get());
    label->SetText(text);
    auto expected = Blank();
    sans->SetTextColour(Ink);
    sans->DrawText(*expected, 30, 40, text, PixelRect{0, 0, expected->width(), expected->height()},
                   TextMode::Tint);
    EXPECT_TRUE(PicturesMatch(*Capture(), *expected, "label_last_letter", true));
    label->DeleteLater();
    host_->RunFrame(); // before the font goes
}

} // namespace
} // namespace postern::testing
