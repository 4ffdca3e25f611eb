#pragma once

/** A line on the standard output the first time the table draws something, when the
    environment has TESSARO_REPORT_FIRST_PAINT: start-up measurements wait for it. */
namespace FirstPaintReport
{
/** Prints the line once per process; nothing without the switch. Message thread only. */
void once (const char* line);
} // namespace FirstPaintReport
