#pragma once

#include "playback/OutputTransforms.h"
#include "thumbnails/ThumbnailGenerator.h"

#include <map>
#include <vector>

/** The three layers the piano roll applies to the loaded pitches, in this order: the
    file's library octave, the session transpose (whole octaves, -4..4) and the user's
    remap (shown pitch to target pitch, keyed after the two shifts). The octaves spare the
    drums, as every output's octave does (`drums`: the drum channel, or the whole of a
    file mapped as drums). The written file and playback apply the same layers. One step of undo: it restores the remap and the transpose
    as they were before the last remap, and undoing again redoes.

    Usage:
        PianoRollTransforms t;
        t.libraryOctave = record.octaveOffset;
        t.transposeStep (+1);
        t.remap (38, 40);
        t.apply (displayedNotes);  // from the loaded notes
    Message thread.
*/
class PianoRollTransforms
{
public:
    using Remap = std::map<int, int>;

    int libraryOctave = 0;
    /** The notes the octaves leave where they are. */
    OutputTransforms::DrumScope drums = OutputTransforms::DrumScope::None;

    int getSessionTranspose() const noexcept { return sessionTranspose; }
    const Remap& getRemap() const noexcept { return userRemap; }
    /** The octave in effect: the library's for this file plus the session's transpose. */
    int octaveInEffect() const noexcept { return libraryOctave + sessionTranspose; }
    /** Semitones of the two octave layers. */
    int shift() const noexcept { return 12 * octaveInEffect(); }
    /** A session transpose or a remap is in effect (what a saved file would carry). */
    bool isModified() const noexcept { return sessionTranspose != 0 || ! userRemap.empty(); }
    bool hasUnsavedChanges() const noexcept { return unsaved; }
    /** Whether the session's layers show some loaded note at another pitch than the
        library octave alone puts it: what a saved file would hold differently. */
    bool movesAnyNote (const std::vector<ThumbnailPixelNote>& loaded) const;

    /** The pitch a loaded pitch of the channel is shown, played and written at. */
    int displayedPitch (int loadedPitch, int channel) const;
    void apply (std::vector<ThumbnailPixelNote>& notes) const;

    /** One octave down (-1) or up (+1); false at -4 or +4, where nothing changes. */
    bool transposeStep (int direction);

    /** Every note shown at from goes to to: the notes moved there before as well as the
        row's own; equal pitches remove an existing entry. */
    void remap (int from, int to);

    /** False when there is no step to undo. */
    bool undo();

    /** Whether notes other than those shown at from are shown at to already. */
    bool wouldMerge (const std::vector<ThumbnailPixelNote>& loaded, int from, int to) const;

    /** A new file: no session transpose, no remap; the undo step and the unsaved flag stay. */
    void resetForNewFile();
    /** Closing without saving. */
    void discard();
    void markSaved() noexcept { unsaved = false; }

private:
    static Remap shifted (const Remap& map, int semitones);

    int sessionTranspose = 0, previousSessionTranspose = 0;
    Remap userRemap, previousRemap;
    // The session transpose previousRemap's keys were made under: undo re-keys it to
    // the transpose it restores, so the same notes stay remapped.
    int previousRemapTranspose = 0;
    bool unsaved = false;
};
