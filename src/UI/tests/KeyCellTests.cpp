// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard's key cells on their own: clicks belong to the triangle that is hit, the play
// position is smoothed, browser keys tell presses from drags; and the one check of what an
// audio file dropped or picked must be.

#include "UI/Components/KeyboardNote.h"
#include "UI/Components/SampleFileCheck.h"
#include "UiTestSupport.h"

#include "BankFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Velmo::UI::Components::KeyboardNote;
namespace SampleFiles = Velmo::UI::Components::SampleFiles;
using UiTesting::Mouse;

// A row of keys as the keyboard lays them out: 48, 49, 50 in note order, the later on top.
class KeyRow : public juce::Component
{
public:
    // Each key is 60 wide and starts 30 right of the one before, so neighbours share half their
    // rectangles: 48 covers x 0 to 60, 49 covers 30 to 90 and 50 covers 60 to 120. Where two
    // overlap, the key added later is asked first.
    KeyRow()
    {
        for (const int note : {48, 49, 50})
        {
            auto key = std::make_unique<KeyboardNote>(note, -1, -1, true);
            addAndMakeVisible(*key);
            // The row listens to each key, so a press that lands on a key is noted too and not
            // only one on the row itself.
            key->addMouseListener(this, false);
            keys.push_back(std::move(key));
        }
        setSize(200, 100);
        keys[0]->setBounds(0, 10, 60, 60);
        keys[1]->setBounds(30, 10, 60, 60);
        keys[2]->setBounds(60, 10, 60, 60);
    }

    // eventComponent is the component that took the press: a key when heard through the listener,
    // the row when no key claimed the point.
    void mouseDown(const juce::MouseEvent& e) override { pressed.push_back(e.eventComponent); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour::fromFloatRGBA(0.878f, 0.761f, 0.655f, 1.0f)); }

    std::vector<std::unique_ptr<KeyboardNote>> keys;
    // Pointers in the order of the presses; they own nothing, the keys belong to the vector above.
    std::vector<juce::Component*> pressed;
};

// Writes each call down as a word, so that a test can compare a whole sequence with one string.
class CallLog : public KeyboardNote::Listener
{
public:
    virtual ~CallLog() = default;
    void noteDragStarted(KeyboardNote&) override { calls += "start "; }
    void noteDragged(KeyboardNote&) override
    {
        // A run of drag calls is written once, since their number depends on the mouse steps:
        // "press start drag " stays as it is at the next one. The length is tested first because
        // substr would otherwise get a start below zero, which wraps to a huge number.
        if (calls.size() < 6 || calls.substr(calls.size() - 5) != "drag ")
            calls += "drag ";
    }
    void noteDropped(KeyboardNote&, juce::Rectangle<int>) override { calls += "drop "; }
    void notePressed(KeyboardNote&) override { calls += "press "; }
    void noteReleased(KeyboardNote&) override { calls += "release "; }
    std::string calls;
};

TEST(KeyCell, AClickOutsideTheTriangleReachesTheKeyBelow)
{
    KeyRow row;
    UiTesting::TestWindow window(row);
    // Inside key 50's rectangle, beside its triangle, over the wide top of key 49's.
    Mouse::click(row, {70.0f, 25.0f});
    // Between the triangles: the row itself.
    Mouse::click(row, {58.0f, 68.0f});
    // The apex of key 50.
    Mouse::click(row, {90.0f, 30.0f});
    // The exact list also shows that each click was noted once and by one component only.
    EXPECT_EQ(row.pressed, (std::vector<juce::Component*>{row.keys[1].get(), &row, row.keys[2].get()}));
}

TEST(KeyCell, ProgressIsSmoothedAndNegativePositionsCountFromTheEnd)
{
    KeyboardNote key(48, -1, -1, true);
    // -0.25 means a quarter before the end, so the target is 1 - 0.25 = 0.75. The position closes
    // in on it tick by tick, and 80 ticks are ample to come within the tolerance.
    for (int tick = 0; tick < 80; ++tick)
        key.setProgress(-0.25f);
    EXPECT_NEAR(key.getProgress(), 0.75f, 1e-4f);
    key.setProgress(0.0f);
    EXPECT_EQ(key.getProgress(), 0.0f) << "a stopped sample clears at once";
    key.setProgress(0.5f);
    // One tick from 0 towards 0.5 covers a fifth of the way: 0.2 * 0.5 = 0.1. This needs the
    // clearing just before, or the step would start near 0.75.
    EXPECT_NEAR(key.getProgress(), 0.1f, 1e-6f);
}

// A key whose sample plays: light grey over the part played, up to a darker line where it plays now,
// its own white beyond; drawn at the sizes the editor gives keys.
TEST(KeyCell, APlayingKeyMarksWhereItsSampleHasPlayedTo)
{
    const std::array<float, 4> positions{0.1f, 0.3f, 0.6f, 0.9f};
    const float scale = 2.0f;
    // Four cells of 70 units at double scale make a sheet of 560 by 140 pixels; a key of 60 leaves
    // a gap of 10 units in its cell.
    juce::Image sheet(juce::Image::ARGB, static_cast<int>(scale * 70 * 4), static_cast<int>(scale * 70), true);
    {
        juce::Graphics g(sheet);
        g.fillAll(juce::Colour::fromFloatRGBA(0.878f, 0.761f, 0.655f, 1.0f));
    }
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
        SCOPED_TRACE(positions[i]);
        KeyboardNote key(48, 0, 1, true);
        key.setBounds(0, 0, 60, 60);
        // The smoothing has to settle first, otherwise the line would still be short of the
        // position under test.
        for (int tick = 0; tick < 120; ++tick)
            key.setProgress(positions[i]);
        ASSERT_NEAR(key.getProgress(), positions[i], 1e-4f);
        const auto shot = key.createComponentSnapshot(key.getLocalBounds(), true, scale);
        {
            juce::Graphics g(sheet);
            g.drawImageAt(shot, static_cast<int>(scale * 70 * static_cast<float>(i)), 0);
        }
        // Across the key near its base, where the triangle is widest.
        const int y = static_cast<int>(scale * 50.0f);
        // The snapshot is taken at double scale, so the key's own coordinate is scaled before it
        // can serve as a pixel column.
        const int line = static_cast<int>(std::floor(scale * key.getPlayPositionX()));
        const auto at = [&](int x) { return shot.getPixelAt(x, y); };
        // Allows each channel to be off by up to 11, as blending at the edges shifts the colours a
        // little; alpha is not compared.
        const auto near = [](juce::Colour c, juce::Colour wanted)
        {
            return std::abs(c.getRed() - wanted.getRed()) < 12 && std::abs(c.getGreen() - wanted.getGreen()) < 12 &&
                   std::abs(c.getBlue() - wanted.getBlue()) < 12;
        };
        const auto edge = juce::Colour::fromString("FF7B7B7B");
        // The line may fall across two pixel columns, so a neighbour on either side may carry its
        // colour.
        EXPECT_TRUE(near(at(line), edge) || near(at(line - 1), edge) || near(at(line + 1), edge))
            << "the play position at " << line << ": " << at(line).toDisplayString(true);
        // The key's edges at that height.
        int left = 0;
        // Pixels on the slope are partly transparent, so the first fully opaque one marks where
        // the key's plain fill can be sampled.
        while (left < shot.getWidth() && at(left).getAlpha() < 255)
            ++left;
        int right = shot.getWidth() - 1;
        while (right > 0 && at(right).getAlpha() < 255)
            --right;
        // Sampled only if the point 3 pixels before the line lies more than 2 inside the left
        // edge. Near the start of a sample the played part can be too narrow for that, and the
        // check is left out; the other side is treated alike.
        if (line - 3 > left + 2)
        {
            EXPECT_TRUE(near(at(line - 3), juce::Colour::fromString("FFCECECE"))) << at(line - 3).toDisplayString(true);
        }
        if (line + 3 < right - 2)
        {
            EXPECT_TRUE(near(at(line + 3), juce::Colour::fromString("FFF5F5F5"))) << at(line + 3).toDisplayString(true);
        }
    }
    UiTesting::saveImage(sheet, "key-playing-positions");
}

TEST(KeyCell, ABrowserKeyTellsAPressFromADrag)
{
    juce::Component parent;
    parent.setSize(300, 200);
    KeyboardNote key(48, 0, 1, true);
    key.setBrowserKey(true);
    key.setBrowserMode(true);
    key.setActive(true);
    parent.addAndMakeVisible(key);
    key.setBounds(50, 50, 60, 82);
    CallLog log;
    key.addListener(&log);
    UiTesting::TestWindow window(parent);
    // In the key's own coordinates this is (30, 44), the middle of its width and about half its
    // height.
    const juce::Point<float> grab{80.0f, 94.0f};

    Mouse::drag(parent, grab, grab.translated(4.0f, 0.0f), {}, 4);
    EXPECT_EQ(log.calls, "press release ") << "4 px is no drag";
    EXPECT_EQ(key.getBounds(), juce::Rectangle<int>(50, 50, 60, 82));

    // The log is emptied so that the next string holds this gesture alone. It moves about 63
    // pixels, far beyond the 4 that still counted as a press, and the drop is told before the
    // release.
    log.calls.clear();
    Mouse::drag(parent, grab, grab.translated(60.0f, -20.0f), {}, 6);
    EXPECT_EQ(log.calls, "press start drag drop release ");
    EXPECT_EQ(key.getBounds(), key.getHomeBounds()) << "back home after the drop";

    // An empty position can be neither pressed nor dragged.
    key.setActive(false);
    log.calls.clear();
    Mouse::drag(parent, grab, grab.translated(60.0f, 0.0f), {}, 6);
    EXPECT_EQ(log.calls, "");
    // The log is declared after the key and so destroyed before it; taking it off here keeps the
    // key from holding a dead listener.
    key.removeListener(&log);
}

// Draws the states side by side for the eye and checks nothing: the upper row holds keyboard keys,
// the lower one browser keys.
TEST(KeyCell, TheKeysInTheirStates)
{
    juce::Component sheet;
    sheet.setSize(560, 180);
    std::vector<std::unique_ptr<KeyboardNote>> keys;
    const auto add = [&](int note, int x, int y, int height, const std::function<void(KeyboardNote&)>& set)
    {
        auto key = std::make_unique<KeyboardNote>(note, 0, 1, true);
        set(*key);
        sheet.addAndMakeVisible(*key);
        key->setBounds(x, y, 60, height);
        keys.push_back(std::move(key));
    };
    add(48, 0, 0, 60, [](KeyboardNote&) {});
    add(50, 70, 0, 60, [](KeyboardNote& k) { k.setKeyDown(true); });
    add(52, 140, 0, 60,
        [](KeyboardNote& k)
        {
            // Thirty ticks bring the smoothed position close to 0.6, where a single one would show
            // only the first step.
            for (int i = 0; i < 30; ++i)
                k.setProgress(0.6f);
        });
    add(53, 210, 0, 60, [](KeyboardNote& k) { k.setHasSample(false); });
    add(55, 280, 0, 60, [](KeyboardNote& k) { k.setDropHover(true); });
    add(57, 350, 0, 60, [](KeyboardNote& k) { k.setEditPageOpen(true); });
    add(61, 420, 0, 60, [](KeyboardNote& k) { k.setPhrasePlaying(true); });
    add(63, 490, 0, 60, [](KeyboardNote&) {});
    // The lower row shows in turn a plain key, a highlighted one, an empty position and one with
    // its row hovered.
    for (int i = 0; i < 4; ++i)
        add(std::array<int, 4>{48, 50, 52, 53}[static_cast<std::size_t>(i)], 70 * i, 80, 82,
            [i](KeyboardNote& k)
            {
                k.setBrowserKey(true);
                k.setBrowserMode(true);
                k.setActive(i != 2);
                k.setHasSample(i != 2);
                k.setHighlighted(i == 1);
                k.setRowHover(i == 3);
            });
    juce::Image image(juce::Image::ARGB, sheet.getWidth(), sheet.getHeight(), true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colour::fromFloatRGBA(0.878f, 0.761f, 0.655f, 1.0f));
        // The sheet paints no ground of its own, so its snapshot is laid over the filled colour.
        g.drawImageAt(sheet.createComponentSnapshot(sheet.getLocalBounds(), true, 1.0f), 0, 0);
    }
    UiTesting::saveImage(image, "key-cells");
}

TEST(SampleFileCheck, OneExistingFileOfAReadableFormatInAnyCase)
{
    Velmo::Testing::TemporaryFolder folder;
    // Every file gets the same WAV bytes whatever its name, so the cases differ by name alone:
    // "voice.wma" is taken and "notes.txt" refused with equal content. The parent folder is made
    // first for names such as "take.v2/clap.wav".
    const auto make = [&](const std::string& name)
    {
        std::filesystem::create_directories((folder / name).parent_path());
        Velmo::Testing::writeFile(folder / name, Velmo::Testing::makeWav());
        return juce::String((folder / name).string());
    };
    // A folder with an audio file's name, to show that the ending alone is not enough.
    std::filesystem::create_directories(folder / "kit.wav");
    const struct
    {
        juce::String path;
        bool taken;
    } cases[] = {
        {make("kick.wav"), true},
        {make("KICK.WAV"), true},
        {make("Snare.FlAc"), true},
        {make("hat.aiff"), true},
        {make("loop.ogg"), true},
        {make("take.v2/clap.wav"), true},
        {make("voice.wma"), true},
        {make("dotted.folder/noext"), false},
        {make("notes.txt"), false},
        {juce::String((folder / "kit.wav").string()), false},
        {juce::String((folder / "missing.wav").string()), false},
        {"relative.wav", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SampleFiles::singleSampleFile({c.path}).has_value(), c.taken) << c.path;
    // Both files are taken singly above, so only their number can be the reason here.
    EXPECT_FALSE(SampleFiles::singleSampleFile({cases[0].path, cases[1].path}).has_value()) << "two files";
    EXPECT_FALSE(SampleFiles::singleSampleFile({}).has_value());
    EXPECT_TRUE(SampleFiles::extensions().contains(".flac"));
}
} // namespace
