// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArtworkManifest.h"

namespace Velmo::Artwork
{
namespace
{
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
    {"icon_expand_on_png", 64, 64, Role::Icon, Glyph::Expand, "effect panel expanded"},
    {"icon_expand_off_png", 64, 64, Role::IconOff, Glyph::Expand, "effect panel collapsed"},
    {"icon_drag_handle_png", 40, 40, Role::IconOff, Glyph::Grip, "effect panel drag handle"},
    {"icon_row_handle_png", 48, 48, Role::IconOff, Glyph::Rows, "bank browser row handle"},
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
    {"knob_shadow_png", 112, 158, Role::Shadow, Glyph::None, "knob shadow"},
    {"knob_shadow_small_png", 100, 146, Role::Shadow, Glyph::None, "small knob shadow"},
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
    {"noise_texture_png", 256, 256, Role::NoiseTexture, Glyph::None, "tiling RGBA noise texture"},
};

constexpr DrawingEntry k_drawings[] = {
    {"fullscreen_svg", 14, 11, Glyph::Fullscreen, "fullscreen button icon"},
    {"edit_pencil_svg", 20, 21, Glyph::Pencil, "selector combo edit button"},
    {"edit_cursor_svg", 16, 16, Glyph::Cursor, "lane name edit cursor"},
};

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

std::span<const ImageEntry> images()
{
    return k_images;
}

std::span<const DrawingEntry> drawings()
{
    return k_drawings;
}

std::span<const FontEntry> fonts()
{
    return k_fonts;
}

std::string fileNameOf(std::string_view resourceName)
{
    std::string name(resourceName);
    if (const auto last = name.rfind('_'); last != std::string::npos)
        name[last] = '.';
    return name;
}
} // namespace Velmo::Artwork
