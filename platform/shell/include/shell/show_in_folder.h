// Shows a file to the user in the file manager.
#pragma once

#include <shell/execute.h>
#include <shell/malloc.h>
#include <shell/shell_folder.h>

// Opens the file manager on the file's folder with the file selected; when
// that cannot be done, opens the folder alone. Empty paths do nothing.
void ShowInFolder(const wchar_t* path);
