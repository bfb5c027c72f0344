// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArtworkManifest.h"

namespace Velmo::Artwork
{
namespace
{
// Holds the fixed tables behind the editor's artwork and gives the rest of the program a read-only
// view of each. An image row pairs a size with a role and a motif, from which
// ArtworkPainter::paint builds the picture; a drawing row has no role and goes through
// drawingDocument; shader and font rows describe files that are not drawn. The resource name is
// the key throughout, and fileNameOf derives the file name from it, so renaming a row also renames
// its file. The tables are compile-time constants, so the functions need no set-up and no call
// order.
constexpr ImageEntry k_images[] = {
    // the main look-and-feel
    {"knob_face_png", 60, 60, Role::KnobFace, Glyph::None, "rotary knob background"},
    {"knob_face_alternate_png", 60, 60, Role::KnobFaceAlternate, Glyph::None, "rotary knob, alternate face"},
    {"knob_pointer_png", 2, 15, Role::KnobPointer, Glyph::None, "rotary knob pointer"},
    {"knob_pointer_thin_png", 2, 15, Role::KnobPointerThin, Glyph::None, "thin rotary knob pointer"},
    {"slider_thumb_png", 36, 122, Role::Thumb, Glyph::None, "linear slider thumb"},
    // tooltips
    {"tooltip_card_png", 776, 318, Role::Card, Glyph::None, "tooltip card background"},
    // icon buttons
    {"icon_banks_on_png", 40, 36, Role::Icon, Glyph::Banks, "Banks button, on"},
    {"icon_banks_off_png", 40, 36, Role::IconOff, Glyph::Banks, "Banks button, off"},
    {"icon_randomise_on_png", 40, 40, Role::Icon, Glyph::Dice, "Randomise button, on"},
    {"icon_randomise_off_png", 40, 40, Role::IconOff, Glyph::Dice, "Randomise button, off"},
    {"icon_effects_on_png", 56, 56, Role::Icon, Glyph::Effects, "Effects button, on"},
    {"icon_effects_off_png", 56, 56, Role::IconOff, Glyph::Effects, "Effects button, off"},
    {"icon_expand_on_png", 64, 64, Role::Icon, Glyph::ChevronUp, "effect panel expanded: the arrow turned"},
    {"icon_expand_off_png", 64, 64, Role::IconOff, Glyph::Expand, "effect panel collapsed"},
    {"icon_drag_handle_png", 40, 40, Role::IconOff, Glyph::Grip, "effect panel drag handle"},
    {"icon_row_handle_png", 48, 48, Role::IconOff, Glyph::Grip, "bank browser row handle, a six-dot grip"},
    {"icon_sample_edit_on_png", 28, 28, Role::Icon, Glyph::Pencil, "sample editor button, on"},
    {"icon_sample_edit_off_png", 28, 28, Role::IconOff, Glyph::Pencil, "sample editor button, off"},
    {"icon_power_on_png", 48, 48, Role::Icon, Glyph::Power, "effect bypass, on"},
    {"icon_power_off_png", 48, 48, Role::IconOff, Glyph::Power, "effect bypass, off"},
    {"icon_loop_on_png", 40, 40, Role::Icon, Glyph::Loop, "Loop, on"},
    {"icon_loop_off_png", 40, 40, Role::IconOff, Glyph::Loop, "Loop, off"},
    {"icon_pendulum_on_png", 44, 40, Role::Icon, Glyph::Pendulum, "Pendulum, on"},
    {"icon_pendulum_off_png", 44, 40, Role::IconOff, Glyph::Pendulum, "Pendulum, off"},
    {"icon_lock_on_png", 40, 40, Role::Icon, Glyph::Lock, "lane lock and modulation link, on"},
    {"icon_lock_off_png", 40, 40, Role::IconOff, Glyph::Lock, "lane lock and modulation link, off"},
    // squared buttons of the phrase editor
    {"squared_solo_on_png", 64, 64, Role::Icon, Glyph::LetterS, "Solo, on"},
    {"squared_solo_off_png", 64, 64, Role::IconOff, Glyph::LetterS, "Solo, off"},
    {"squared_mute_on_png", 64, 64, Role::Icon, Glyph::LetterM, "Mute, on"},
    {"squared_mute_off_png", 64, 64, Role::IconOff, Glyph::LetterM, "Mute, off"},
    {"squared_randomise_on_png", 64, 64, Role::Icon, Glyph::Dice, "phrase Randomise, pressed"},
    {"squared_randomise_off_png", 64, 64, Role::IconOff, Glyph::Dice, "phrase Randomise"},
    {"squared_copy_on_png", 64, 64, Role::Icon, Glyph::Copy, "Copy, pressed"},
    {"squared_copy_off_png", 64, 64, Role::IconOff, Glyph::Copy, "Copy"},
    {"squared_paste_on_png", 64, 64, Role::Icon, Glyph::Paste, "Paste, pressed"},
    {"squared_paste_off_png", 64, 64, Role::IconOff, Glyph::Paste, "Paste"},
    {"squared_shadow_png", 76, 76, Role::Shadow, Glyph::None, "squared button shadow"},
    {"pill_shadow_png", 220, 76, Role::Shadow, Glyph::None, "pill button shadow"},
    // the two-state switch
    {"switch_off_png", 64, 100, Role::SwitchOff, Glyph::None, "switch, off"},
    {"switch_off_hover_png", 64, 100, Role::SwitchOffHover, Glyph::None, "switch, off, hovered"},
    {"switch_on_png", 64, 100, Role::SwitchOn, Glyph::None, "switch, on"},
    {"switch_on_hover_png", 64, 100, Role::SwitchOnHover, Glyph::None, "switch, on, hovered"},
    // velocity toggle
    {"velocity_on_png", 36, 36, Role::Icon, Glyph::Velocity, "velocity toggle, on"},
    {"velocity_off_png", 36, 36, Role::IconOff, Glyph::Velocity, "velocity toggle, off"},
    // combo boxes: the playback modes
    {"playback_hold_png", 40, 40, Role::IconOff, Glyph::Bar, "playback mode Hold"},
    {"playback_latch_png", 40, 40, Role::IconOff, Glyph::Lock, "playback mode Latch"},
    {"playback_relative_png", 40, 41, Role::IconOff, Glyph::Pendulum, "playback mode Relative"},
    {"playback_oneshot_png", 42, 42, Role::IconOff, Glyph::Play, "playback mode Oneshot"},
    // the caret button
    {"caret_up_png", 40, 40, Role::IconOff, Glyph::ChevronUp, "caret button, up"},
    {"caret_down_png", 40, 40, Role::IconOff, Glyph::Expand, "caret button, down"},
    // segmented selectors
    {"selector_highlight_narrow_png", 76, 76, Role::Shadow, Glyph::None, "narrow segment highlight"},
    {"selector_highlight_wide_png", 196, 76, Role::Shadow, Glyph::None, "wide segment highlight"},
    {"selector_first_arrow_png", 40, 40, Role::IconOff, Glyph::ChevronUp, "first arrow, unselected"},
    {"selector_first_arrow_selected_png", 40, 40, Role::Icon, Glyph::ChevronUp, "first arrow, selected"},
    {"selector_second_arrow_png", 40, 40, Role::IconOff, Glyph::Expand, "second arrow, unselected"},
    {"selector_second_arrow_selected_png", 40, 40, Role::Icon, Glyph::Expand, "second arrow, selected"},
    // sliders
    {"knob_shadow_png", 112, 158, Role::KnobShadow, Glyph::None, "knob shadow"},
    {"knob_shadow_small_png", 100, 146, Role::KnobShadow, Glyph::None, "small knob shadow"},
    {"macro_lofi_png", 52, 53, Role::IconOff, Glyph::Velocity, "Lo-Fi macro icon"},
    {"macro_slap_delay_png", 58, 55, Role::IconOff, Glyph::Echoes, "Slap Delay macro icon"},
    {"macro_multi_delay_png", 52, 47, Role::IconOff, Glyph::Wave, "Multi Delay macro icon"},
    {"macro_drive_png", 56, 54, Role::IconOff, Glyph::Drive, "Drive macro icon"},
    {"macro_lofi_large_png", 116, 116, Role::IconDark, Glyph::Velocity, "Lo-Fi macro icon, large"},
    {"macro_slap_delay_large_png", 129, 120, Role::IconDark, Glyph::Echoes, "Slap Delay macro icon, large"},
    {"macro_multi_delay_large_png", 112, 101, Role::IconDark, Glyph::Wave, "Multi Delay macro icon, large"},
    {"macro_drive_large_png", 116, 111, Role::IconDark, Glyph::Drive, "Drive macro icon, large"},
    {"drag_arrows_png", 40, 40, Role::IconOff, Glyph::UpDown, "text slider drag arrows"},
    // the two-value slider's nodes share the thumb image
    // mode buttons
    {"mode_switch_off_png", 40, 40, Role::IconOff, Glyph::Power, "mode button switch, off"},
    {"mode_switch_on_png", 40, 40, Role::Icon, Glyph::Power, "mode button switch, on"},
    {"mode_switch_highlight_png", 40, 41, Role::Icon, Glyph::Power, "mode button switch, on and highlighted"},
    // the background renderer
    {"noise_texture_png", 256, 256, Role::NoiseTexture, Glyph::None, "tiling RGBA noise texture: a faint grain"},
    // the canvas behind the animated background: A without, B with the visualiser
    {"background_png", 2448, 1600, Role::Backdrop, Glyph::None, "canvas background A"},
    {"background_visualiser_png", 2448, 1600, Role::BackdropVisualiser, Glyph::None, "canvas background B"},
    // the top bar
    {"logo_left_png", 428, 54, Role::Logo, Glyph::None, "left logo", "VELMO DRUM"},
    {"logo_right_png", 198, 46, Role::Logo, Glyph::None, "right logo", "RUVAVIRORE"},
    {"edit_button_on_png", 164, 64, Role::TextToggleOn, Glyph::None, "Edit toggle, on", "Edit"},
    {"edit_button_off_png", 164, 64, Role::TextToggleOff, Glyph::None, "Edit toggle, off", "Edit"},
    {"user_button_on_png", 168, 64, Role::TextToggleOn, Glyph::None, "User button, on", "User"},
    {"user_button_off_png", 168, 64, Role::TextToggleOff, Glyph::None, "User button, off", "User"},
    // the edit page
    {"edit_background_png", 2448, 1386, Role::EditBackdrop, Glyph::None, "edit page background"},
    {"edit_background_fullscreen_png", 2448, 1386, Role::EditBackdropFullscreen, Glyph::None,
     "edit page background, fullscreen phrase editor"},
    // the phrase editor
    {"phrase_highlight_png", 228, 76, Role::Shadow, Glyph::None, "mode and target button highlight"},
    {"retrigger_icon_png", 40, 40, Role::IconOff, Glyph::Retrigger, "retrigger interval icon"},
    {"bin_normal_png", 40, 40, Role::IconOff, Glyph::Bin, "Bin button"},
    {"bin_over_png", 40, 40, Role::IconDark, Glyph::Bin, "Bin button, hovered"},
    {"bin_down_png", 40, 40, Role::Icon, Glyph::Bin, "Bin button, pressed"},
    // the sample editor and the sample info screen
    {"chooser_background_png", 300, 76, Role::Plate, Glyph::None, "chooser background"},
    {"load_sample_png", 34, 26, Role::IconOff, Glyph::Folder, "sample display load button"},
    // the pop-ups drawn as a panel on a shadow: sample info screen and save screen, key chooser, preset browser
    {"popup_background_png", 770, 434, Role::PopupBackground, Glyph::None, "sample info and save screen background"},
    {"key_popup_background_png", 340, 1112, Role::PopupBackground, Glyph::None, "key chooser pop-up background"},
    {"preset_browser_background_png", 1110, 1096, Role::PopupBackground, Glyph::None, "preset browser background"},
    // the key chooser
    {"key_arrow_open_png", 50, 50, Role::Icon, Glyph::ChevronUp, "key chooser arrow, pop-up open"},
    {"key_arrow_closed_png", 50, 50, Role::IconOff, Glyph::Expand, "key chooser arrow, pop-up closed"},
    {"key_tick_png", 40, 40, Role::Icon, Glyph::Tick, "key chooser tick of the chosen key"},
    // the keyboard and its bank browser
    {"row_drop_target_png", 1720, 92, Role::DarkBar, Glyph::None, "bank row drop target"},
    {"row_drag_png", 740, 98, Role::Plate, Glyph::None, "bank row being dragged"},
    {"key_shadow_png", 128, 122, Role::KeyShadow, Glyph::None, "key shadow"},
    // key captions: A (normal) and B (strong) for every key, by note number
    {"key_caption_48_png", 104, 90, Role::CaptionPale, Glyph::None, "key 48 caption", "1"},
    {"key_caption_48_strong_png", 104, 90, Role::CaptionStrong, Glyph::None, "key 48 caption, strong", "1"},
    {"key_caption_50_png", 104, 90, Role::CaptionPale, Glyph::None, "key 50 caption", "2"},
    {"key_caption_50_strong_png", 104, 90, Role::CaptionStrong, Glyph::None, "key 50 caption, strong", "2"},
    {"key_caption_52_png", 104, 90, Role::CaptionPale, Glyph::None, "key 52 caption", "3"},
    {"key_caption_52_strong_png", 104, 90, Role::CaptionStrong, Glyph::None, "key 52 caption, strong", "3"},
    {"key_caption_53_png", 104, 90, Role::CaptionPale, Glyph::None, "key 53 caption", "4"},
    {"key_caption_53_strong_png", 104, 90, Role::CaptionStrong, Glyph::None, "key 53 caption, strong", "4"},
    {"key_caption_55_png", 104, 90, Role::CaptionPale, Glyph::None, "key 55 caption", "5"},
    {"key_caption_55_strong_png", 104, 90, Role::CaptionStrong, Glyph::None, "key 55 caption, strong", "5"},
    {"key_caption_57_png", 104, 90, Role::CaptionPale, Glyph::None, "key 57 caption", "6"},
    {"key_caption_57_strong_png", 104, 90, Role::CaptionStrong, Glyph::None, "key 57 caption, strong", "6"},
    {"key_caption_59_png", 104, 90, Role::CaptionPale, Glyph::None, "key 59 caption", "7"},
    {"key_caption_59_strong_png", 104, 90, Role::CaptionStrong, Glyph::None, "key 59 caption, strong", "7"},
    {"key_caption_60_png", 104, 90, Role::CaptionPale, Glyph::None, "key 60 caption", "8"},
    {"key_caption_60_strong_png", 104, 90, Role::CaptionStrong, Glyph::None, "key 60 caption, strong", "8"},
    {"key_caption_62_png", 104, 90, Role::CaptionPale, Glyph::None, "key 62 caption", "9"},
    {"key_caption_62_strong_png", 104, 90, Role::CaptionStrong, Glyph::None, "key 62 caption, strong", "9"},
    {"key_caption_64_png", 104, 90, Role::CaptionPale, Glyph::None, "key 64 caption", "10"},
    {"key_caption_64_strong_png", 104, 90, Role::CaptionStrong, Glyph::None, "key 64 caption, strong", "10"},
    {"key_caption_65_png", 104, 90, Role::CaptionPale, Glyph::None, "key 65 caption", "11"},
    {"key_caption_65_strong_png", 104, 90, Role::CaptionStrong, Glyph::None, "key 65 caption, strong", "11"},
    {"key_caption_67_png", 104, 90, Role::CaptionPale, Glyph::None, "key 67 caption", "12"},
    {"key_caption_67_strong_png", 104, 90, Role::CaptionStrong, Glyph::None, "key 67 caption, strong", "12"},
    {"key_caption_69_png", 104, 90, Role::CaptionPale, Glyph::None, "key 69 caption", "13"},
    {"key_caption_69_strong_png", 104, 90, Role::CaptionStrong, Glyph::None, "key 69 caption, strong", "13"},
    {"key_caption_71_png", 104, 90, Role::CaptionPale, Glyph::None, "key 71 caption", "14"},
    {"key_caption_71_strong_png", 104, 90, Role::CaptionStrong, Glyph::None, "key 71 caption, strong", "14"},
    {"key_caption_49_png", 88, 76, Role::CaptionGrey, Glyph::None, "key 49 caption, halve", "/2"},
    {"key_caption_49_strong_png", 88, 76, Role::CaptionWhite, Glyph::None, "key 49 caption, halve, strong", "/2"},
    {"key_caption_51_png", 88, 76, Role::CaptionGrey, Glyph::None, "key 51 caption, double",
     "\xC3\x97"
     "2"},
    {"key_caption_51_strong_png", 88, 76, Role::CaptionWhite, Glyph::None, "key 51 caption, double, strong",
     "\xC3\x97"
     "2"},
    {"key_caption_54_png", 88, 76, Role::CaptionGrey, Glyph::ReverseArrow, "key 54 caption, reverse"},
    {"key_caption_54_strong_png", 88, 76, Role::CaptionWhite, Glyph::ReverseArrow, "key 54 caption, reverse, strong"},
    {"key_caption_56_png", 88, 76, Role::CaptionGrey, Glyph::NoteMinus, "key 56 caption, octave down"},
    {"key_caption_56_strong_png", 88, 76, Role::CaptionWhite, Glyph::NoteMinus, "key 56 caption, octave down, strong"},
    {"key_caption_58_png", 88, 76, Role::CaptionGrey, Glyph::NotePlus, "key 58 caption, octave up"},
    {"key_caption_58_strong_png", 88, 76, Role::CaptionWhite, Glyph::NotePlus, "key 58 caption, octave up, strong"},
    {"key_caption_61_png", 88, 76, Role::CaptionGrey, Glyph::None, "key 61 caption, phrase A", "A"},
    {"key_caption_61_strong_png", 88, 76, Role::CaptionWhite, Glyph::None, "key 61 caption, phrase A, strong", "A"},
    {"key_caption_63_png", 88, 76, Role::CaptionGrey, Glyph::None, "key 63 caption, phrase B", "B"},
    {"key_caption_63_strong_png", 88, 76, Role::CaptionWhite, Glyph::None, "key 63 caption, phrase B, strong", "B"},
    {"key_caption_66_png", 88, 76, Role::CaptionGrey, Glyph::None, "key 66 caption, phrase C", "C"},
    {"key_caption_66_strong_png", 88, 76, Role::CaptionWhite, Glyph::None, "key 66 caption, phrase C, strong", "C"},
    {"key_caption_68_png", 88, 76, Role::CaptionGrey, Glyph::None, "key 68 caption, phrase D", "D"},
    {"key_caption_68_strong_png", 88, 76, Role::CaptionWhite, Glyph::None, "key 68 caption, phrase D, strong", "D"},
    {"key_caption_70_png", 88, 76, Role::CaptionGrey, Glyph::None, "key 70 caption, phrase E", "E"},
    {"key_caption_70_strong_png", 88, 76, Role::CaptionWhite, Glyph::None, "key 70 caption, phrase E, strong", "E"},
    // the preset bar's heart
    {"favourite_off_png", 32, 28, Role::IconDark, Glyph::HeartOutline, "favourite heart, off"},
    {"favourite_off_over_png", 32, 28, Role::IconDark, Glyph::Heart, "favourite heart, off, hovered"},
    {"favourite_on_png", 32, 28, Role::Icon, Glyph::Heart, "favourite heart, on"},
    {"favourite_on_over_png", 32, 28, Role::IconBright, Glyph::Heart, "favourite heart, on, hovered"},
    // effect panels and the effect mode selector
    {"effect_edge_png", 2, 312, Role::EdgeLine, Glyph::None, "effect panel edge line"},
    {"mode_arrow_left_png", 14, 23, Role::IconOff, Glyph::ChevronLeft, "effect mode selector, previous"},
    {"mode_arrow_right_png", 14, 23, Role::IconOff, Glyph::ChevronRight, "effect mode selector, next"},
};

// In ArtworkPainter::drawingDocument the width and height become the SVG's size and view box, and
// the motif is scaled until its own outline touches that box, with no margin. For preset_user_svg
// the motif spans 19 x 20 units, so the width decides: the scale is 12 / 19 = 0.63 and the figure
// ends up 12 wide and about 12.6 high in the 12 x 13 box. With no role to set a colour, a state
// pair needs two motifs here, such as DiskOutline and Disk, where an image pair can share one
// motif and differ in role.
constexpr DrawingEntry k_drawings[] = {
    {"fullscreen_svg", 14, 11, Glyph::Fullscreen, "fullscreen button icon"},
    {"edit_pencil_svg", 20, 21, Glyph::Pencil, "selector combo edit button"},
    {"edit_cursor_svg", 16, 16, Glyph::Cursor, "lane name edit cursor"},
    // the preset browser
    {"preset_row_arrow_svg", 6, 8, Glyph::ChevronRight, "category row arrow"},
    {"preset_user_svg", 12, 13, Glyph::User, "Saved Presets category icon"},
    {"preset_favourites_svg", 12, 11, Glyph::Heart, "Your Favorites category icon"},
    {"heart_outline_svg", 16, 15, Glyph::HeartOutline, "preset row heart, not a favourite"},
    {"heart_filled_svg", 16, 14, Glyph::Heart, "preset row heart, a favourite or hovered"},
    // the preset bar
    {"info_outline_svg", 18, 16, Glyph::InfoOutline, "tooltip switch, off"},
    {"info_filled_svg", 18, 16, Glyph::Info, "tooltip switch, on, hovered or pressed"},
    {"disk_outline_svg", 14, 14, Glyph::DiskOutline, "save toggle, off"},
    {"disk_filled_svg", 14, 14, Glyph::Disk, "save toggle, on or hovered"},
};

// A shader row has no size, motif or path: the name is all that identifies the source, and its
// last part gives the extension, so background_vertex_glsl stands for background_vertex.glsl.
// There is one vertex source against three fragment sources, so a change to the values the vertex
// shader passes on has to suit each fragment shader that is linked with it.
constexpr ShaderEntry k_shaders[] = {
    {"background_vertex_glsl", "shared vertex shader of the background programs"},
    {"flat_colour_fragment_glsl", "flat colour of the pucks"},
    {"noise_fragment_glsl", "noise grain over the frame"},
    {"soft_circle_fragment_glsl", "soft surround outside the central circle"},
};

// The first field is the name the editor's code asks for and need not match the face behind it:
// NexaHeavy_ttf is filled from League Spartan Black, whose installed file is an .otf, yet
// fileNameOf still gives NexaHeavy.ttf. Replacing a face therefore means changing family, style,
// path and licence together while the first field stays. Rows of one family may share a licence
// path, as the three League Spartan rows do. The five fields are all const char*, so their order
// alone tells them apart and a swapped pair would still compile.
constexpr FontEntry k_fonts[] = {
    {"NexaRegular_ttf", "League Spartan", "Regular",
     "/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Regular.otf",
     "/usr/share/doc/fonts-league-spartan/copyright"},
    {"NexaHeavy_ttf", "League Spartan", "Black", "/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Black.otf",
     "/usr/share/doc/fonts-league-spartan/copyright"},
    {"NexaExtraBold_ttf", "League Spartan", "ExtraBold",
     "/usr/share/fonts/opentype/league-spartan/LeagueSpartan-ExtraBold.otf",
     "/usr/share/doc/fonts-league-spartan/copyright"},
    {"InterRegular_ttf", "Inter", "Regular", "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
     "/usr/share/doc/fonts-inter/copyright"},
    {"InterMedium_ttf", "Inter", "Medium", "/usr/share/fonts/opentype/inter/Inter-Medium.otf",
     "/usr/share/doc/fonts-inter/copyright"},
    {"InterSemiBold_ttf", "Inter", "SemiBold", "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
     "/usr/share/doc/fonts-inter/copyright"},
    {"RubikMedium_ttf", "Rubik", "Medium", "@/Rubik_500Medium.ttf", "@/Rubik_500Medium.LICENSE"},
    {"FontAwesomeSolid_ttf", "Font Awesome 5 Free", "Solid", "@/fa-solid-900.ttf", "@/fa-solid-900.LICENSE"},
};
} // namespace

// Serves the rows that ArtworkPainter::paint takes one at a time. A new row has to suit the
// painter: an icon role with Glyph::None, or a caption with neither motif nor lettering, gives a
// fully transparent image and no error. The on and off rows of a control have equal sizes, as do
// the plain and strong captions of a key, so one can replace the other without a shift. The key 51
// captions are split into two literals because a hex escape takes in every hex digit after it, and
// an adjoining 2 would become part of it.
std::span<const ImageEntry> images()
{
    // The span takes its length from the array type, so adding or removing a row needs no count
    // changed here. It neither owns nor copies the rows: it points at an array with static
    // storage, which lives until the program ends, so a caller may keep the span, a reference to a
    // row or one of its string pointers for as long as it likes.
    return k_images;
}

// Drawings are listed apart from the images because they take another route: each becomes one
// white path in an SVG document instead of pixels. Code that has to cover every embedded file must
// walk this list as well as images(), fonts() and shaders(), since none of the four repeats
// another's rows.
std::span<const DrawingEntry> drawings()
{
    // The table is constant-initialised and so is ready before any dynamic initialiser runs; the
    // call also works from the constructor of a global object in another source file.
    return k_drawings;
}

// Hands out the rows as written, with "@/" still at the start of some paths. That prefix is a
// marker and not a real folder, so the caller has to replace it before opening the file, in both
// path and licencePath: the Rubik and Font Awesome rows use it in both.
std::span<const FontEntry> fonts()
{
    // Nothing here checks that the installed files exist; a missing font shows up only when a
    // caller tries to open its path.
    return k_fonts;
}

// The rows say nothing about where the sources lie: a caller gets the file name from
// fileNameOf(resourceName) and has to supply the folder itself.
std::span<const ShaderEntry> shaders()
{
    // The span's elements are const, so a caller cannot alter the shared table through it, and
    // each call yields the same rows in the order written above.
    return k_shaders;
}

// Changes the last underscore only, since the earlier ones belong to the name:
// key_caption_48_strong_png becomes key_caption_48_strong.png. Whatever follows that underscore
// becomes the extension, so a resource name has to end in an underscore and its file type; a bare
// knob_face would come out as knob.face. The names in the tables contain no dot of their own, so
// the change can be undone and two different names give two different file names.
std::string fileNameOf(std::string_view resourceName)
{
    // A view cannot be edited and may point at a literal, so the characters are copied first; the
    // result stays valid after the caller's text is gone. The argument has to be a real string, as
    // building a string_view from a null const char* is undefined.
    std::string name(resourceName);
    // rfind gives the index of the last match, or npos when there is none, which also covers an
    // empty name; such a name comes back unchanged. In slider_thumb_png the match is at index 12,
    // where one character is overwritten and the length stays the same. Without the npos test the
    // write would land far outside the string.
    if (const auto last = name.rfind('_'); last != std::string::npos)
        name[last] = '.';
    // The caller gets a string of its own, so it can be joined to a folder or altered without
    // affecting later calls.
    return name;
}
} // namespace Velmo::Artwork
