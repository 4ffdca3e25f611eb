#pragma once

/** Where a window stands on the desktop, as the configuration stores it.

    A plain value, so the configuration needs no graphics module; the windows convert
    it to and from their own rectangle type.
*/
struct WindowBounds
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator== (const WindowBounds& other) const noexcept
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }

    bool operator!= (const WindowBounds& other) const noexcept { return ! operator== (other); }
};
