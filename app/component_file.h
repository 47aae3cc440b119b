// Where the monitor component is put on disk for the time the program runs.
#pragma once

#include <string>

// The executable's folder + "/http.dll"; when that folder cannot take a new
// file and holds no copy already, the user's runtime folder instead
// ($XDG_RUNTIME_DIR, else the temporary folder).
std::wstring ComponentPath();

// Writes the bytes under a temporary name beside the target and renames it
// over the target, so that a copy another running instance has mapped is
// never truncated. False when the folder cannot take the file.
bool WriteComponentFile(const std::wstring& path, const void* bytes, unsigned long size);
