#pragma once

/** The one bright colour of the look: the keyboard focus ring and the frame of a drop target.
    DarkLookAndFeel sets it; whatever draws in it finds it by this id.
*/
namespace AccentColour
{
inline constexpr int colourId = 0x7a00001;
} // namespace AccentColour
