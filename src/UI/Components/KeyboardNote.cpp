// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/KeyboardNote.h"

#include "UI/Components/SampleFileCheck.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/KeyShapes.h"
#include "UI/Style/Palette.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;

namespace
{
// Only notes in this range get caption images. The others keep invalid images, which the paint
// methods test for before drawing a caption.
constexpr int k_lowestNote = 48;
constexpr int k_highestNote = 71;

// Stretches the shape to fill the box without keeping its proportions. An empty box returns the
// shape unscaled, as there is nothing to scale it to.
juce::Path fitted(const juce::Path& shape, juce::Rectangle<float> box)
{
    juce::Path p(shape);
    if (box.getWidth() > 0.0f && box.getHeight() > 0.0f)
        p.applyTransform(p.getTransformToScaleToFit(box, false));
    return p;
}

// left and top move the corner, while width and height are the total amounts taken off, both sides
// together. A 60 by 90 key with 9, 10, 18, 14 gives 42 by 76 at (9, 10); a key smaller than the
// margins gives size 0, not a negative one.
juce::Rectangle<float> reduced(juce::Rectangle<int> bounds, int left, int top, int width, int height)
{
    return juce::Rectangle<int>(bounds.getX() + left, bounds.getY() + top, std::max(0, bounds.getWidth() - width),
                                std::max(0, bounds.getHeight() - height))
        .toFloat();
}

void drawCaption(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> box)
{
    if (image.isValid())
        g.drawImage(image, box, juce::RectanglePlacement::centred);
}
} // namespace

const juce::Path& KeyboardNote::whiteKeyShape()
{
    // Built on first use and shared by all keys; each key fits its own copy in fitShape().
    static const juce::Path shape = Style::KeyShapes::whiteKey();
    return shape;
}

const juce::Path& KeyboardNote::blackKeyShape()
{
    static const juce::Path shape = Style::KeyShapes::blackKey();
    return shape;
}

juce::Path KeyboardNote::dashedOutlineOf(const juce::Path& shape)
{
    juce::Path dashed;
    // Dash and gap lengths are in the units of the unfitted shape, so they are scaled along with
    // the outline when fitShape() fits it to the key.
    const float dashes[] = {2.5f, 2.0f};
    juce::PathStrokeType(0.5f).createDashedStroke(dashed, shape, dashes, 2);
    return dashed;
}

KeyboardNote::KeyboardNote(int note, int bankIndex, int sampleId, bool hasSample)
    : m_note(note),
      m_bankIndex(bankIndex),
      m_sampleId(sampleId),
      m_black(juce::MidiMessage::isMidiNoteBlack(note)),
      m_hasSample(hasSample)
{
    setRepaintsOnMouseActivity(true);
    // The host's transport keys must keep working while the keys are played.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    if (note >= k_lowestNote && note <= k_highestNote)
    {
        m_captionA = Style::Artwork::getImage(Style::Artwork::keyCaptionName(note, false));
        m_captionB = Style::Artwork::getImage(Style::Artwork::keyCaptionName(note, true));
    }
    m_shadow = Style::Artwork::getImage("key_shadow_png");
}

KeyboardNote::~KeyboardNote()
{
    // The timer and the zone both hold on to this key. They are cut loose here, before the members
    // go.
    stopTimer();
    if (m_dropZone != nullptr)
        m_dropZone->removeMouseListener(this);
}

void KeyboardNote::setBankIndex(int bankIndex)
{
    m_bankIndex = bankIndex;
}

void KeyboardNote::setSampleId(int sampleId)
{
    m_sampleId = sampleId;
}

void KeyboardNote::setHasSample(bool hasSample)
{
    m_hasSample = hasSample;
    repaint();
}

void KeyboardNote::setKeyDown(bool down)
{
    m_keyDown = down;
    repaint();
}

void KeyboardNote::setActive(bool active)
{
    m_active = active;
    repaint();
}

void KeyboardNote::setBrowserMode(bool browserMode)
{
    m_browserMode = browserMode;
    repaint();
}

void KeyboardNote::setBrowserKey(bool browserKey)
{
    // shapeBox() places a browser key's shape 10 pixels lower, so the fitted paths have to be made
    // again.
    m_browserKey = browserKey;
    fitShape();
}

void KeyboardNote::setDropHover(bool hover)
{
    m_dropHover = hover;
    repaint();
}

void KeyboardNote::setRowHover(bool hover)
{
    m_rowHover = hover;
    setMouseCursor(hover && m_browserKey && m_active ? juce::MouseCursor::DraggingHandCursor
                                                     : juce::MouseCursor::NormalCursor);
    repaint();
}

void KeyboardNote::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    repaint();
}

void KeyboardNote::setPhrasePlaying(bool playing)
{
    m_phrasePlaying = playing;
    repaint();
}

void KeyboardNote::setEditPageOpen(bool open)
{
    m_editPageOpen = open;
    repaint();
}

// Eases the shown progress towards the given one, a fifth of the way per call: from 0.5 towards
// 0.6 it shows 0.52. How fast it catches up therefore depends on how often it is called.
void KeyboardNote::setProgress(float progress)
{
    // Exactly zero skips the easing, so the bar vanishes at once instead of fading back over many
    // calls.
    if (progress == 0.0f && m_progress != 0.0f)
    {
        m_progress = 0.0f;
        repaint();
        return;
    }
    // A negative value is taken as a position counted back from the end: -0.25 becomes 0.75.
    const float target = progress < 0.0f ? progress + 1.0f : progress;
    const float shown = 0.8f * m_progress + 0.2f * target;
    if (shown != m_progress)
    {
        m_progress = shown;
        repaint();
    }
}

void KeyboardNote::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    repaint();
}

void KeyboardNote::setLoadingSweep(float sweep)
{
    // paintWhiteKey() multiplies the key's width by this, so it must stay within 0 and 1. The
    // value is kept even while not loading, and is then shown once setLoading(true) repaints.
    const float clamped = juce::jlimit(0.0f, 1.0f, sweep);
    if (clamped == m_loadingSweep)
        return;
    m_loadingSweep = clamped;
    if (m_loading)
        repaint();
}

void KeyboardNote::addListener(Listener* listener)
{
    m_listeners.addIfNotAlreadyThere(listener);
}

void KeyboardNote::removeListener(Listener* listener)
{
    m_listeners.removeAllInstancesOf(listener);
}

// Newest first; a listener may delete the key, which ends the round.
template <typename Call>
void KeyboardNote::callListeners(Call&& call)
{
    // The round works on a copy, so listeners may add or remove others while it runs. A listener
    // removed meanwhile is skipped by the contains test, since its pointer may no longer be valid;
    // one added meanwhile is first called in the next round.
    const juce::WeakReference<KeyboardNote> self(this);
    const auto listeners = m_listeners;
    for (int i = listeners.size(); --i >= 0;)
    {
        if (self == nullptr)
            return;
        if (m_listeners.contains(listeners[i]))
            call(*listeners[i]);
    }
}

// May be called again: an existing zone only learns the current active state. The callbacks can
// capture this because the key owns the zone.
void KeyboardNote::addDropZone()
{
    if (m_dropZone != nullptr)
    {
        m_dropZone->refresh(m_active);
        return;
    }
    m_dropZone = std::make_unique<DropZone>(*this);
    m_dropZone->refresh(m_active);
    // Presses on the zone reach the key and, through it, the key's own listeners.
    m_dropZone->addMouseListener(this, true);
    m_dropZone->onHoverChanged = [this](bool hover)
    {
        if (onFileHoverChanged)
            onFileHoverChanged(hover);
        setDropHover(hover);
    };
    m_dropZone->onFileDropped = [this](juce::File file)
    {
        if (onFileDropped)
            onFileDropped(file);
    };
    m_dropZone->onFileRefused = [this](const juce::String& why)
    {
        if (onFileRefused)
            onFileRefused(why);
    };
    addAndMakeVisible(*m_dropZone);
    // Gives the new zone its bounds. As resized() also records the key's present place as its
    // home, this must not run while the key is being dragged.
    resized();
}

void KeyboardNote::setDropZoneEnabled(bool enabled)
{
    if (m_dropZone != nullptr)
        m_dropZone->setEnabled(enabled);
}

// The height follows from the width alone, so the shape keeps its proportions however tall the
// component is. On a 60 pixel wide key a white shape is 50 by 41.5 at (5, 13), or at y 23 as a
// browser key; a black one is 42 wide at (9, 10), or at y 20.
juce::Rectangle<float> KeyboardNote::shapeBox() const
{
    const auto bounds = getLocalBounds();
    const auto a = m_black ? reduced(bounds, 9, 10, 18, 14) : reduced(bounds, 5, 3, 10, 6);
    if (m_black)
        return {a.getX(), a.getY() + (m_browserKey ? 10.0f : 0.0f), a.getWidth(), a.getWidth() * 0.84f};
    return {a.getX(), a.getY() + (m_browserKey ? 20.0f : 10.0f), a.getWidth(), a.getWidth() * 0.83f};
}

// Must run whenever the size or the browser key state changes, as hitTest() and the paint methods
// use the stored paths and never compute them.
void KeyboardNote::fitShape()
{
    const auto box = shapeBox();
    m_fittedShape = fitted(m_black ? blackKeyShape() : whiteKeyShape(), box);
    m_fittedOutline = fitted(dashedOutlineOf(m_black ? blackKeyShape() : whiteKeyShape()), box);
}

// Only the drawn shape takes the mouse, not the whole rectangle. Until fitShape() has run the path
// is empty and the key takes no clicks.
bool KeyboardNote::hitTest(int x, int y)
{
    return m_fittedShape.contains(static_cast<float>(x), static_cast<float>(y), 1.0f);
}

void KeyboardNote::mouseDown(const juce::MouseEvent& e)
{
    if (isDraggableBrowserKey())
    {
        // callListeners() may return after a listener has deleted this key, so no member may be
        // touched before self is tested. The other mouse handlers follow the same pattern.
        const juce::Component::SafePointer<KeyboardNote> self(this);
        callListeners([this](Listener& l) { l.notePressed(*this); });
        if (self == nullptr)
            return;
        // Records where the key was grabbed; dragComponent() in mouseDrag() relies on it to keep
        // that point under the mouse.
        m_dragger.startDraggingComponent(this, e);
    }
    m_mousePressed = true;
    repaint();
}

void KeyboardNote::mouseDrag(const juce::MouseEvent& e)
{
    setMouseCursor(m_black ? juce::MouseCursor::NormalCursor : juce::MouseCursor::DraggingHandCursor);
    if (!isDraggableBrowserKey())
        return;
    if (!m_dragging)
    {
        // Small movements during a press still count as a click. Past the threshold
        // noteDragStarted goes out once, ahead of the first noteDragged.
        if (e.getDistanceFromDragStart() <= k_dragThreshold)
            return;
        m_dragging = true;
        const juce::Component::SafePointer<KeyboardNote> self(this);
        callListeners([this](Listener& l) { l.noteDragStarted(*this); });
        if (self == nullptr)
            return;
    }
    // No constrainer is passed, so the key may be dragged beyond its parent's edges.
    m_dragger.dragComponent(this, e, nullptr);
    callListeners([this](Listener& l) { l.noteDragged(*this); });
}

// After a drag, listeners first get noteDropped with the drop place; then the key returns home,
// and only then does noteReleased follow. A plain click on a draggable key sends noteReleased
// alone.
void KeyboardNote::mouseUp(const juce::MouseEvent&)
{
    const juce::Component::SafePointer<KeyboardNote> self(this);
    if (m_browserMode && m_dragging)
    {
        m_dragging = false;
        // Taken before the round, so every listener gets the same drop place even if one of them
        // moves the key.
        const auto dropped = getBounds();
        callListeners([this, dropped](Listener& l) { l.noteDropped(*this, dropped); });
        if (self == nullptr)
            return;
        setBounds(m_homeBounds);
    }
    // Also clears a drag during which browser mode was switched off, which the block above passes
    // over.
    m_dragging = false;
    if (isDraggableBrowserKey())
    {
        callListeners([this](Listener& l) { l.noteReleased(*this); });
        if (self == nullptr)
            return;
    }
    m_mousePressed = false;
    repaint();
    setMouseCursor(juce::MouseCursor::NormalCursor);
}

void KeyboardNote::resized()
{
    // JUCE calls resized() when the size changes, not for a mere move, so dragging leaves the home
    // place alone and mouseUp() can return to it.
    m_homeBounds = getBounds();
    fitShape();
    if (m_dropZone != nullptr)
    {
        // Covers the place where a white browser key's shape lies: for a 60 pixel wide key the
        // zone is 50 by 42 at (5, 23).
        const int w = std::max(0, getWidth() - 10);
        m_dropZone->setBounds(5, 23, w, static_cast<int>(static_cast<float>(w) * 0.84f));
    }
}

juce::Rectangle<float> KeyboardNote::captionArea() const
{
    // Fixed numbers, not derived from the bounds: the caption is centred in the first 60 pixels of
    // the key's width.
    return {0.0f, 11.0f, 60.0f, 46.0f};
}

void KeyboardNote::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    // Tested before the colour, because paintBrowserKey() draws both white and black keys.
    if (m_browserKey)
        paintBrowserKey(g, reduced(bounds, 9, 10, 18, 14));
    else if (m_black)
        paintBlackKey(g, reduced(bounds, 9, 10, 18, 14));
    else
        paintWhiteKey(g, reduced(bounds, 5, 3, 10, 6));
}

float KeyboardNote::getPlayPositionX() const
{
    // Uses the same margins as paint() passes to paintWhiteKey(), so the result, in the key's own
    // coordinates, matches the line drawn there.
    return progressLineX(reduced(getLocalBounds(), 5, 3, 10, 6));
}

// A black key is a faint outline and nothing more. For a white one a hovering file comes first,
// then the active fill, and an inactive position shows the dashed outline.
void KeyboardNote::paintBrowserKey(juce::Graphics& g, juce::Rectangle<float>)
{
    if (m_black)
    {
        g.setColour(Palette::DARK_SLATE.withAlpha(0.2f));
        g.strokePath(m_fittedShape, juce::PathStrokeType(1.0f));
        return;
    }
    if (m_dropHover)
    {
        g.setColour(Palette::DARK_SLATE.withAlpha(0.2f));
        g.fillPath(m_fittedShape);
        g.setColour(Palette::DARK_SLATE);
        g.strokePath(m_fittedOutline, juce::PathStrokeType(0.5f));
    }
    else if (m_active)
    {
        g.setColour(m_highlighted ? Palette::MID_GREY : juce::Colours::white.withAlpha(0.75f));
        g.fillPath(m_fittedShape);
    }
    else
    {
        g.setColour(Palette::DARK_SLATE);
        g.strokePath(m_fittedOutline, juce::PathStrokeType(0.5f));
    }
    // The caption appears while the row is hovered and disappears during a drag. It sits 11 pixels
    // lower than captionArea(), in step with the lowered shape. The second image needs both a
    // press and a sample.
    if (m_captionA.isValid() && m_rowHover && !m_dragging)
        drawCaption(g, m_mousePressed && m_hasSample ? m_captionB : m_captionA, {0.0f, 22.0f, 60.0f, 46.0f});
}

void KeyboardNote::paintBlackKey(juce::Graphics& g, juce::Rectangle<float> a)
{
    float alpha = 0.2f;
    // A held key, a playing phrase and a mouse press all look the same, fully opaque, and win over
    // the hover shade. The true argument counts child components too, so the drop zone does not
    // hide the mouse from the key.
    if (m_keyDown || m_phrasePlaying || isMouseButtonDown(true))
        alpha = 1.0f;
    else if (isMouseOver(true))
        alpha = 0.35f;
    g.setColour(Palette::DARK_SLATE.withAlpha(alpha));
    if (m_browserMode)
        g.strokePath(m_fittedShape, juce::PathStrokeType(1.0f));
    else
        g.fillPath(m_fittedShape);

    if (m_browserMode || !m_captionA.isValid() || !m_captionB.isValid())
        return;
    const juce::Rectangle<float> box{a.getX(), a.getY() - 6.0f, a.getWidth(), a.getHeight()};
    // The key's colour may have an alpha of 0.2, which would otherwise fade the caption as well.
    g.setOpacity(1.0f);
    drawCaption(g, isMouseButtonDown(true) ? m_captionB : m_captionA, box);
    if (m_keyDown || m_phrasePlaying)
        drawCaption(g, m_captionB, box);
}

// Draws from back to front: shadow, pressed outline, fill, progress or loading bar, caption. A
// file hovering over the key replaces all of it with the drop look.
void KeyboardNote::paintWhiteKey(juce::Graphics& g, juce::Rectangle<float> a)
{
    if (m_dropHover)
    {
        g.setColour(Palette::DARK_SLATE.withAlpha(0.2f));
        g.fillPath(m_fittedShape);
        g.setColour(Palette::DARK_SLATE);
        g.strokePath(m_fittedOutline, juce::PathStrokeType(0.5f));
        drawCaption(g, m_captionA, captionArea());
        return;
    }
    const bool showsProgress = m_progress > 0.0f && m_hasSample;
    // A pressed key or one showing progress loses its shadow. The shadow has to come first, as the
    // fill is painted over it.
    if (!m_keyDown && !showsProgress && m_shadow.isValid())
        g.drawImage(m_shadow, juce::Rectangle<int>(0, 6, getWidth(), std::min(getHeight(), 90)).toFloat(),
                    juce::RectanglePlacement::centred);

    const float fillAlpha = m_dragging ? 0.8f : 1.0f;
    if (!m_browserMode && m_keyDown)
    {
        g.setColour(Palette::DARK_SLATE.withAlpha(0.1f));
        g.strokePath(m_fittedShape, juce::PathStrokeType(2.0f));
    }
    const bool loading = m_loading && m_hasSample && !m_browserMode;
    if (m_hasSample)
    {
        g.setColour(m_browserMode && m_highlighted ? Palette::LIGHT_SILVER.darker(0.5f)
                                                   : Palette::OFF_WHITE.withAlpha(loading ? 0.5f : fillAlpha));
        g.fillPath(m_fittedShape);
    }
    else
    {
        g.setColour(Palette::DARK_SLATE.withAlpha(0.25f));
        g.fillPath(m_fittedShape);
        g.setColour(Palette::DARK_SLATE);
        g.strokePath(m_fittedOutline, juce::PathStrokeType(0.5f));
    }
    if (showsProgress || loading)
    {
        // Clips the plain rectangles below to the key's outline. The saved state ends with this
        // block, so the captions are not clipped.
        juce::Graphics::ScopedSaveState clip(g);
        g.reduceClipRegion(m_fittedShape);
        g.setColour(Palette::LIGHT_SILVER);
        // Loading wins over progress. With a width of 50, a value of 0.4 fills the left 20 pixels.
        const float filled = loading ? m_loadingSweep : m_progress;
        g.fillRect(juce::Rectangle<float>(a.getX(), a.getY(), a.getWidth() * filled, a.getHeight()));
        // The grey alone read as a fault in the key's drawing, not as the part already played:
        // a darker line marks its edge, the play position (grey, not the caption's green, so
        // that it never reads as a stroke of the key's number). A loading key plays nothing.
        if (!loading)
        {
            g.setColour(Palette::MID_GREY);
            g.fillRect(juce::Rectangle<float>(progressLineX(a) - 0.5f, a.getY(), 1.0f, a.getHeight()));
        }
    }

    if (!m_captionA.isValid() || !m_captionB.isValid())
        return;
    if (m_browserMode)
    {
        drawCaption(g, m_captionA, captionArea());
        return;
    }
    // With the edit page open the second caption stays on; otherwise a caption needs the mouse
    // over the key or the key held down.
    if (m_editPageOpen)
        drawCaption(g, m_captionB, captionArea());
    else if (isMouseOver(true))
        drawCaption(g, isMouseButtonDown(true) ? m_captionB : m_captionA, captionArea());
    if (m_keyDown)
        drawCaption(g, m_captionB, captionArea());
}

// Works as a one-shot: the first tick ends the highlight and stops the timer, so a further timed
// highlight has to start it again.
void KeyboardNote::timerCallback()
{
    m_highlighted = false;
    repaint();
    stopTimer();
}

DropZone::DropZone(KeyboardNote& owner) : m_owner(owner), m_black(owner.isBlack())
{
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

// Only an empty white position, while its owner lets the zone take files.
bool DropZone::isInterestedInFileDrag(const juce::StringArray&)
{
    // The files themselves are not looked at here, so the zone also lights up for files that
    // filesDropped() then refuses.
    return m_enabled && !m_black && !m_ownerActive;
}

void DropZone::fileDragEnter(const juce::StringArray&, int, int)
{
    setHover(true);
}

void DropZone::fileDragExit(const juce::StringArray&)
{
    setHover(false);
}

void DropZone::filesDropped(const juce::StringArray& files, int, int)
{
    if (const auto why = SampleFiles::whyNotOneSampleFile(files))
    {
        getLookAndFeel().playAlertSound();
        // The hover look is cleared before the refusal is reported, so the key is back to normal
        // when the owner's callback runs.
        setHover(false);
        if (onFileRefused)
            onFileRefused(*why);
        return;
    }
    const juce::File file(files[0]);
    // The callback may delete the key and this zone with it, so the hover state and the window are
    // touched only if the zone is still there.
    const juce::Component::SafePointer<DropZone> self(this);
    if (onFileDropped)
        onFileDropped(file);
    if (self == nullptr)
        return;
    setHover(false);
    // The file came from another program's window: bring ours back in front of it, without
    // taking the keyboard focus from the host. (Toggling always-on-top would re-create the
    // window on this platform, and an embedded editor with it.)
    if (auto* top = getTopLevelComponent(); top != nullptr && top->isOnDesktop())
        top->toFront(false);
}

// Tells the owner on every call, even when the state stays the same. The key passes it to its own
// onFileHoverChanged first and then repaints through setDropHover().
void DropZone::setHover(bool hover)
{
    m_hover = hover;
    if (onHoverChanged)
        onHoverChanged(hover);
}
} // namespace Velmo::UI::Components
