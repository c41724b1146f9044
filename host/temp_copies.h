#pragma once

// The plug-in stages memory-only images as "zol*.tmp" files in the temporary
// folder; a host, a test or a soak run counts them to see none are left.
int CountTempCopies();
