#pragma once

/** Lowers the calling thread's share of the processor (a nice of 10 on Linux), for the
    whole of its life: work the user waits for on other threads, the window's above all,
    runs first whenever the cores are busy. Only for a thread of its own, as an
    unprivileged process cannot take the share back. */
void lowerCurrentThreadPriority();

/** The calling thread's nice value (0 unless lowered). */
int currentThreadNice();
