// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>
#include <string_view>

// Every image, drawing and font the editor embeds: what each is called, how large it is and what
// it shows. The artwork tool draws from this table and the editor's tests check the embedded
// files against it.
namespace Velmo::Artwork
{
// What an image shows; the tool draws each role in its own way.
enum class Role
{
    KnobFace,
    KnobFaceAlternate,
    KnobPointer,
    KnobPointerThin,
    Thumb,
    Card,
    Shadow,
    KnobShadow,
    Icon,
    IconOff,
    IconDark,
    SwitchOff,
    SwitchOffHover,
    SwitchOn,
    SwitchOnHover,
    NoiseTexture,
    // the panels of the editor
    Backdrop,
    BackdropVisualiser,
    EditBackdrop,
    EditBackdropFullscreen,
    Logo,
    TextToggleOn,
    TextToggleOff,
    Plate,
    PopupBackground,
    DarkBar,
    EdgeLine,
    IconBright,
    CaptionPale,
    CaptionStrong,
    CaptionGrey,
    CaptionWhite,
    KeyShadow
};

// The motif of an icon or drawing.
enum class Glyph
{
    None,
    Banks,
    Dice,
    Effects,
    Expand,
    Grip,
    Rows,
    Pencil,
    Power,
    Loop,
    Pendulum,
    Lock,
    LetterS,
    LetterM,
    Copy,
    Paste,
    Velocity,
    Fullscreen,
    ChevronUp,
    UpDown,
    Play,
    Bar,
    Wave,
    Echoes,
    Drive,
    Cursor,
    Retrigger,
    Bin,
    Folder,
    Tick,
    ChevronLeft,
    ChevronRight,
    ReverseArrow,
    NoteMinus,
    NotePlus,
    User,
    Heart,
    HeartOutline,
    Info,
    InfoOutline,
    Disk,
    DiskOutline
};

struct ImageEntry
{
    const char* resourceName;
    int width;
    int height;
    Role role;
    Glyph glyph;
    const char* use;
    // Text drawn in the lettering face where the glyph is None (logos, captions, text toggles).
    const char* lettering = nullptr;
};

// A single-path drawing filled white, in a view box of width x height units.
struct DrawingEntry
{
    const char* resourceName;
    int width;
    int height;
    Glyph glyph;
    const char* use;
};

// A font file installed by the setup script, embedded under the resource name the code uses, with
// its licence written beside the copy. A path starting "@/" lies in the folder of the fonts the
// setup script fetched itself.
struct FontEntry
{
    const char* resourceName;
    const char* family;
    const char* style;
    const char* path;
    const char* licencePath;
};

std::span<const ImageEntry> images();
std::span<const DrawingEntry> drawings();
// A GLSL source of the background renderer, kept beside the editor's code and embedded as text.
struct ShaderEntry
{
    const char* resourceName;
    const char* use;
};

std::span<const FontEntry> fonts();
std::span<const ShaderEntry> shaders();

// The file an entry is written to and embedded from: the resource name with its last "_"
// turned into "." ("knob_face_png" becomes "knob_face.png").
std::string fileNameOf(std::string_view resourceName);
} // namespace Velmo::Artwork
