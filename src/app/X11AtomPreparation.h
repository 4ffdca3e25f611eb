#pragma once

/** Makes sure the window-manager atoms that the framework looks up "only if they
    exist" do exist on the X server named by DISPLAY.

    A bare X server (Xvfb without a window manager, as in CI and the screenshot
    check) has none of them, and the framework then sends property requests with
    atom 0, which ends the process with a BadAtom error. Interning them is harmless
    on a normal desktop, where the window manager created them long ago.
*/
class X11AtomPreparation
{
public:
    /** Returns false when there is no display or libX11 cannot be loaded. */
    static bool prepare();
};
