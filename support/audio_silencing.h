// Keeps the process quiet: the entry points through which a page's player
// would make sound are made to return at once, in this process only.
#pragma once

#include <kernel/types.h>

// Non-zero when all three entry points were patched; 0 when it stopped early
// (patches made before then stay in force). Meant to be called once, before
// anything that could play sound is loaded.
BOOL SilenceAudio();
