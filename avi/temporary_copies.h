#pragma once

// Deletes a temporary copy; when something still holds it open, its name is
// kept for RetryPendingDeletes.
void DeleteTemporaryCopy(const char* path);

// Tries every kept name again, at each open and as the module is unloaded;
// a copy that is deleted or already gone is forgotten.
void RetryPendingDeletes();
