// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Velmo::UI::Components
{
class DropZone;

// One key of the on-screen keyboard or of a bank-browser row: a rounded triangle with a caption,
// lit, filled and outlined from flags its owner sets. Browser keys holding a sample can be pressed
// (preview) and dragged; the owner hears presses, drags and drops through the listener.
class KeyboardNote : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual void noteDragStarted(KeyboardNote&) = 0;
        virtual void noteDragged(KeyboardNote&) = 0;
        virtual void noteDropped(KeyboardNote&, juce::Rectangle<int> boundsAtDrop) = 0;
        virtual void notePressed(KeyboardNote&) = 0;
        virtual void noteReleased(KeyboardNote&) = 0;

    protected:
        ~Listener() = default;
    };

    // A press has to move this far before it becomes a drag.
    static constexpr int k_dragThreshold = 5;

    KeyboardNote(int note, int bankIndex, int sampleId, bool hasSample);
    ~KeyboardNote() override;

    int getNote() const { return m_note; }
    int getBankIndex() const { return m_bankIndex; }
    int getSampleId() const { return m_sampleId; }
    bool isBlack() const { return m_black; }
    bool isKeyDown() const { return m_keyDown; }
    bool hasSample() const { return m_hasSample; }
    bool hasEditableSample() const { return m_hasSample && m_bankIndex != -1; }
    bool isActive() const { return m_active; }
    bool isBrowserKey() const { return m_browserKey; }
    bool isBrowserMode() const { return m_browserMode; }
    bool isDropHover() const { return m_dropHover; }
    bool isRowHover() const { return m_rowHover; }
    bool isHighlighted() const { return m_highlighted; }
    bool isPhrasePlaying() const { return m_phrasePlaying; }
    bool isEditPageOpen() const { return m_editPageOpen; }
    bool isDragging() const { return m_dragging; }
    float getProgress() const { return m_progress; }
    bool isLoading() const { return m_loading; }
    float getLoadingSweep() const { return m_loadingSweep; }
    // Where a white key marks its sample's play position across itself, while it shows one.
    float getPlayPositionX() const;
    juce::Rectangle<int> getHomeBounds() const { return m_homeBounds; }

    void setBankIndex(int bankIndex);
    void setSampleId(int sampleId);
    void setHasSample(bool hasSample);
    void setKeyDown(bool down);
    void setActive(bool active);
    void setBrowserMode(bool browserMode);
    void setBrowserKey(bool browserKey);
    void setDropHover(bool hover);
    void setRowHover(bool hover);
    void setHighlighted(bool highlighted);
    void setPhrasePlaying(bool playing);
    void setEditPageOpen(bool open);
    // Called every 50 ms with the slot's play position; negative positions count from the end.
    void setProgress(float progress);
    // A key whose sample is assigned but whose voice is still being built: drawn faded, with the
    // progress fill sweeping across it (sweep 0 to 1, set by the owner's timer) until it is ready.
    void setLoading(bool loading);
    void setLoadingSweep(float sweep);

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // Gives the key a zone that takes one audio file dragged in from outside, or refreshes the
    // zone's view of the key. A zone takes files only while enabled and over an empty position.
    void addDropZone();
    void setDropZoneEnabled(bool enabled);
    DropZone* getDropZone() const { return m_dropZone.get(); }

    std::function<void(bool)> onFileHoverChanged;
    std::function<void(juce::File)> onFileDropped;
    // A drop the zone refused, after the alert, with the reason in words.
    std::function<void(const juce::String&)> onFileRefused;

    bool hitTest(int x, int y) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

    // The two shapes in their 52 x 45 box, white keys pointing up.
    static const juce::Path& whiteKeyShape();
    static const juce::Path& blackKeyShape();
    static juce::Path dashedOutlineOf(const juce::Path& shape);

private:
    void timerCallback() override;
    bool isDraggableBrowserKey() const { return !m_black && m_browserKey && m_active; }
    // Where the shape is drawn: the same box for hit tests and paint.
    juce::Rectangle<float> shapeBox() const;
    void fitShape();
    template <typename Call>
    void callListeners(Call&& call);
    void paintBrowserKey(juce::Graphics&, juce::Rectangle<float> area);
    void paintBlackKey(juce::Graphics&, juce::Rectangle<float> area);
    void paintWhiteKey(juce::Graphics&, juce::Rectangle<float> area);
    float progressLineX(juce::Rectangle<float> area) const { return area.getX() + area.getWidth() * m_progress; }
    juce::Rectangle<float> captionArea() const;

    int m_note;
    int m_bankIndex;
    int m_sampleId;
    bool m_black;
    bool m_hasSample;
    bool m_keyDown = false;
    bool m_active = false;
    bool m_browserMode = false;
    bool m_browserKey = false;
    bool m_dropHover = false;
    bool m_rowHover = false;
    bool m_mousePressed = false;
    bool m_dragging = false;
    bool m_highlighted = false;
    bool m_phrasePlaying = false;
    bool m_editPageOpen = false;
    float m_progress = 0.0f;
    bool m_loading = false;
    float m_loadingSweep = 0.0f;

    juce::Path m_fittedShape;
    juce::Path m_fittedOutline;
    juce::Image m_captionA;
    juce::Image m_captionB;
    juce::Image m_shadow;
    juce::Rectangle<int> m_homeBounds;
    juce::Point<int> m_pressPosition;
    juce::ComponentDragger m_dragger;

    std::unique_ptr<DropZone> m_dropZone;
    juce::Array<Listener*> m_listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE(KeyboardNote)
    JUCE_DECLARE_NON_COPYABLE(KeyboardNote)
};

// An invisible child of a user-bank key that takes one sample file dragged in from another
// program. Only a file the engine can read gets through; anything else sounds the alert and is
// reported with its reason.
class DropZone : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    explicit DropZone(KeyboardNote& owner);

    // Copies of the owner's flags, taken when the owner refreshes its zone.
    void refresh(bool ownerActive) { m_ownerActive = ownerActive; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isHovered() const { return m_hover; }

    std::function<void(bool)> onHoverChanged;
    std::function<void(juce::File)> onFileDropped;
    std::function<void(const juce::String&)> onFileRefused;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray&, int, int) override {}
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    void paint(juce::Graphics&) override {}

private:
    void setHover(bool hover);

    KeyboardNote& m_owner;
    bool m_black;
    bool m_ownerActive = false;
    bool m_enabled = true;
    bool m_hover = false;
};
} // namespace Velmo::UI::Components
