#pragma once

#include <windows.h>

namespace platform::windows {

typedef int(WINAPI* WideCharToMultiByteFunction)(UINT codePage, DWORD flags, LPCWCH text, int length, LPSTR buffer,
                                                 int size, LPCCH defaultChar, LPBOOL usedDefault);

// What becomes of a character that the ANSI code page has no code for.
enum class MissingCharacter {
    SystemChoice, // the system's look-alike or its default character
    QuestionMark, // '?', never a look-alike
};

// Converts length UTF-16 units of text (-1: up to and with the terminator)
// into the ANSI code page, the one the narrow ("A") functions read; size 0
// only measures. When that page is UTF-8 (a program's manifest or the
// system's setting can make it so) every character has a code and missing
// does not apply. Returns the bytes written or needed, as
// WideCharToMultiByte; 0 on failure, with the system's last error.
int wideToAnsi(const wchar_t* text, int length, char* buffer, int size, MissingCharacter missing);

// Lets tests put a stand-in in place of WideCharToMultiByte (null: the
// system's again); wine converts as asked where Windows refuses a request.
void setWideToAnsiForTesting(WideCharToMultiByteFunction convert);

} // namespace platform::windows
