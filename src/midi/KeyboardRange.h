#pragma once

/** The key a note moved past the keyboard's edge plays: the nearest octave of it within
    0-127. Every shift of notes (octave, transpose, key shift) lands there, so a shifted
    note keeps its pitch class instead of piling up on key 0 or 127. */
namespace KeyboardRange
{
constexpr int lowest = 0;
constexpr int highest = 127;

constexpr int fold (int note) noexcept
{
    if (note > highest)
        return note - 12 * ((note - highest + 11) / 12);
    if (note < lowest)
        return note + 12 * ((lowest - note + 11) / 12);
    return note;
}
} // namespace KeyboardRange
