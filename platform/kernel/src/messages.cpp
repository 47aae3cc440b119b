// The system's message table: texts for the error numbers our layers report.
#include <kernel/error.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// One row of the message table. FindMessage compares code against the requested message number.
struct Message {
    DWORD code;
    const wchar_t* text;
};

// Texts end in "\r\n" as the platform's own do; callers print them as they are.
constexpr Message kMessages[] = {
    {ERROR_SUCCESS, L"The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, L"Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, L"The system cannot find the path specified.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, L"The system cannot open the file.\r\n"},
    {ERROR_ACCESS_DENIED, L"Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, L"The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, L"Not enough storage is available to process this command.\r\n"},
    {ERROR_BAD_FORMAT, L"An attempt was made to load a program with an incorrect format.\r\n"},
    {ERROR_INVALID_DATA, L"The data is invalid.\r\n"},
    {ERROR_NO_MORE_FILES, L"There are no more files.\r\n"},
    {ERROR_BAD_LENGTH, L"The program issued a command but the command length is incorrect.\r\n"},
    {ERROR_OUTOFMEMORY, L"Not enough storage is available to complete this operation.\r\n"},
    {ERROR_WRITE_FAULT, L"The system cannot write to the specified device.\r\n"},
    {ERROR_READ_FAULT, L"The system cannot read from the specified device.\r\n"},
    {ERROR_SHARING_VIOLATION,
     L"The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_HANDLE_EOF, L"Reached the end of the file.\r\n"},
    {ERROR_NOT_SUPPORTED, L"The request is not supported.\r\n"},
    {ERROR_FILE_EXISTS, L"The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, L"The parameter is incorrect.\r\n"},
    {ERROR_BUFFER_OVERFLOW, L"The file name is too long.\r\n"},
    {ERROR_DISK_FULL, L"There is not enough space on the disk.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small.\r\n"},
    {ERROR_INVALID_NAME, L"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {ERROR_MOD_NOT_FOUND, L"The specified module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, L"The specified procedure could not be found.\r\n"},
    {ERROR_DIR_NOT_EMPTY, L"The directory is not empty.\r\n"},
    {ERROR_ALREADY_EXISTS, L"Cannot create a file when that file already exists.\r\n"},
    {ERROR_BAD_EXE_FORMAT, L"The file is not a valid module image.\r\n"},
    {ERROR_NO_DATA, L"The pipe is being closed.\r\n"},
    {ERROR_NO_MORE_ITEMS, L"No more data is available.\r\n"},
    {ERROR_MR_MID_NOT_FOUND,
     L"The system cannot find message text for message number 0x%1 in the message file for "
     L"%2.\r\n"},
    {ERROR_INVALID_ADDRESS, L"Attempt to access invalid address.\r\n"},
    {ERROR_NO_UNICODE_TRANSLATION,
     L"No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {ERROR_INVALID_WINDOW_HANDLE, L"Invalid window handle.\r\n"},
    {ERROR_TIMEOUT, L"This operation returned because the timeout period expired.\r\n"},
    {ERROR_RESOURCE_DATA_NOT_FOUND,
     L"The specified image file did not contain a resource section.\r\n"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND,
     L"The specified resource type cannot be found in the image file.\r\n"},
    {ERROR_RESOURCE_NAME_NOT_FOUND,
     L"The specified resource name cannot be found in the image file.\r\n"},
    {ERROR_INTERNET_OUT_OF_HANDLES, L"No more Internet handles can be allocated\r\n"},
    {ERROR_INTERNET_TIMEOUT, L"The operation timed out\r\n"},
    {ERROR_INTERNET_EXTENDED_ERROR, L"The server returned extended information\r\n"},
    {ERROR_INTERNET_INTERNAL_ERROR,
     L"An internal error occurred in the Microsoft Internet extensions\r\n"},
    {ERROR_INTERNET_INVALID_URL, L"The URL is invalid\r\n"},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME, L"The URL does not use a recognized protocol\r\n"},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, L"The server name or address could not be resolved\r\n"},
    {ERROR_INTERNET_PROTOCOL_NOT_FOUND,
     L"A protocol with the required capabilities was not found\r\n"},
    {ERROR_INTERNET_INVALID_OPTION, L"The option is invalid\r\n"},
    {ERROR_INTERNET_SHUTDOWN, L"The Internet connection is shutting down\r\n"},
    {ERROR_INTERNET_INCORRECT_USER_NAME, L"The user name is not allowed\r\n"},
    {ERROR_INTERNET_INCORRECT_PASSWORD, L"The password is not allowed\r\n"},
    {ERROR_INTERNET_LOGIN_FAILURE, L"The login request was denied\r\n"},
    {ERROR_INTERNET_INVALID_OPERATION, L"The operation is invalid\r\n"},
    {ERROR_INTERNET_OPERATION_CANCELLED, L"The operation has been canceled\r\n"},
    {ERROR_INTERNET_INCORRECT_HANDLE_TYPE, L"The supplied handle is the wrong type\r\n"},
    {ERROR_INTERNET_INCORRECT_HANDLE_STATE, L"The handle is in the wrong state\r\n"},
    {ERROR_INTERNET_NOT_PROXY_REQUEST, L"The request cannot be made on a proxy\r\n"},
    {ERROR_INTERNET_CANNOT_CONNECT, L"A connection with the server could not be established\r\n"},
    {ERROR_INTERNET_CONNECTION_ABORTED,
     L"The connection with the server was terminated abnormally\r\n"},
    {ERROR_INTERNET_CONNECTION_RESET, L"The connection with the server was reset\r\n"},
    {ERROR_INTERNET_SERVER_UNREACHABLE, L"The server is unreachable\r\n"},
    {ERROR_HTTP_HEADER_NOT_FOUND, L"The requested header was not found\r\n"},
    {ERROR_HTTP_REDIRECT_FAILED, L"The redirection failed\r\n"},
    {ERROR_INTERNET_SECURE_FAILURE,
     L"A secure connection with the server could not be established\r\n"},
    {ERROR_FTP_TRANSFER_IN_PROGRESS,
     L"There is already an FTP request in progress on this session\r\n"},
    {ERROR_FTP_DROPPED, L"The FTP session was terminated\r\n"},
    {ERROR_FTP_NO_PASSIVE_MODE, L"FTP Passive mode is not available\r\n"},
};

// Scans the table in order, and the first row with an equal code wins. Null means the number has
// no text, which FormatMessageW turns into ERROR_MR_MID_NOT_FOUND.
const wchar_t* FindMessage(DWORD code) {
    for (const auto& m : kMessages)
        if (m.code == code) return m.text;
    return nullptr;
}

}  // namespace

// Returns the length of the produced text in characters, not counting the terminating zero, or 0
// on failure with the last error set. The language and the insert arguments are ignored, so texts
// come back as they stand. The %1 and %2 markers in the ERROR_MR_MID_NOT_FOUND row, and any
// markers in a caller's string, are not expanded.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD /*languageId*/,
                     LPWSTR buffer, DWORD size, void* /*arguments*/) {
    const wchar_t* text = nullptr;
    // FORMAT_MESSAGE_FROM_STRING takes precedence: when it is set, source is the text and the
    // system and module flags are not looked at. When none of the three flags is set, text stays
    // null and the call fails.
    if (flags & FORMAT_MESSAGE_FROM_STRING)
        text = static_cast<const wchar_t*>(source);
    else if (flags & (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE))
        text = FindMessage(messageId);
    // Reached both for a message number with no row and for a null source string.
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // wcslen counts without the terminator, hence the +1 wherever the text is copied or room for
    // it is checked.
    const std::size_t length = std::wcslen(text);
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is really the address of an LPWSTR that receives
    // a new block. In that case size is the least number of characters to allocate.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        if (!buffer) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // The block holds the larger of the text plus its terminator and size. A 40-character text
        // gets 41 characters when size is 0, and 100 when size is 100.
        std::size_t chars = length + 1 > size ? length + 1 : size;
        // LPTR gives zero-filled fixed memory, so characters past the copied text read as zero,
        // and the caller owns the block. If the allocation fails, 0 is returned and no error is
        // set in this function.
        auto* block = static_cast<wchar_t*>(LocalAlloc(LPTR, chars * sizeof(wchar_t)));
        if (!block) return 0;
        std::wmemcpy(block, text, length + 1);
        *reinterpret_cast<LPWSTR*>(buffer) = block;
        return static_cast<DWORD>(length);
    }
    // The caller's buffer must leave room for the terminator: a 22-character text needs a size of
    // at least 23. A buffer that is too small receives nothing.
    if (!buffer || size <= length) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Copies the terminator along with the text.
    std::wmemcpy(buffer, text, length + 1);
    return static_cast<DWORD>(length);
}
