#pragma once

/** A line on the standard output the first time the table draws something, when the
    environment has TESSARO_REPORT_FIRST_PAINT: start-up measurements wait for it. */
namespace FirstPaintReport
{
/** Prints the line once per process; nothing without the switch. Message thread only. */
void once (const char* line);

/** With the switch, prints "start-up step <name>: <ms> ms" (milliseconds since the
    process started) as the named step ends, so that a slow start can be taken apart
    step by step. Any thread. */
void step (const char* name);
} // namespace FirstPaintReport
