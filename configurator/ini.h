// Settings object and its INI text form ("quillset.ini", the language file).
//
// An ordered collection of named sections, each an ordered collection of named items, read from
// and written to INI text. Lookups by name ignore ASCII case and surrounding blanks; the first
// match wins. Walking by position gives the names as stored. Value texts are kept as they stand
// in the file (escaped form, without the quotes of a string item); Ini_GetStringIntoBuffer undoes
// the escapes, Ini_PutString applies them.
//
// Name pointers handed out (Ini_NthSectionName, Ini_NthItemName, Ini_GetRawString) stay valid
// until the object is next changed or disposed of.
#pragma once

#include <cstddef>
#include <cstdint>

struct IniTextObject;
using IniText = IniTextObject*;

// Negative results.
inline constexpr int kIniErrArgument = -1;   // null object, null name or buffer
inline constexpr int kIniErrNotNumber = -2;  // Ini_GetInt: the text is not a whole number
inline constexpr int kIniErrIo = -3;         // a file could not be opened, read or written
inline constexpr int kIniErrNoMemory = -4;

// A new, empty object, or null when it cannot be made. With `sorted` nonzero, new sections and
// items are placed in name order (case ignored) instead of at the end.
IniText Ini_New(int sorted);
void Ini_Dispose(IniText ini);

// Adds the file's sections and items to the object. 0 on success; negative when the file cannot
// be opened or read, or is not a regular file (a folder, a named pipe, a device).
int Ini_ReadFromFile(IniText ini, const char* path);

// Writes the whole object to a temporary file in the target's folder, syncs it and renames it
// over the target (qd57::ReplaceFileAtomically: a link is written through, the permission bits
// stay, a write-protected or non-regular target is refused). 0 on success; negative on any
// failure, the old file then being untouched and the temporary file removed.
int Ini_WriteToFile(IniText ini, const char* path);

// Number of sections (negative for a null object); section n, counted from 1. Ini_NthSectionName
// returns 1 and sets *name, or 0 (name set to null) when there is no section n.
int Ini_NumberOfSections(IniText ini);
int Ini_NthSectionName(IniText ini, int n, const char** name);
// 1 when the section exists, 0 when not.
int Ini_SectionExists(IniText ini, const char* section);

// Number of items of a section, 0 when the section does not exist; item n, counted from 1, as
// Ini_NthSectionName.
int Ini_NumberOfItems(IniText ini, const char* section);
int Ini_NthItemName(IniText ini, const char* section, int n, const char** name);

// 1 with *value set when the item exists and its text is a whole decimal number within the signed
// 32-bit range (blanks, optional sign, digits, blanks); 0 when the item does not exist;
// kIniErrNotNumber otherwise (*value untouched).
int Ini_GetInt(IniText ini, const char* section, const char* item, int* value);

// Empties the buffer, then copies the item's text with escapes undone, at most size - 1 bytes and
// a terminating zero. 1 when the item exists, 0 when it does not.
int Ini_GetStringIntoBuffer(IniText ini, const char* section, const char* item, char* buffer,
                            std::size_t size);

// The item's value text as stored (escapes not undone). 1 with *value set, 0 when the item does
// not exist (*value set to null). The unescaped text is never longer than this one.
int Ini_GetRawString(IniText ini, const char* section, const char* item, const char** value);

// Store a number (decimal, no quotes) or a text (a string item, escaped and quoted when written).
// The first item of that name takes the new value, further ones are removed; otherwise a new
// item goes to the end of the section, creating the section after the last one. 0 on success,
// negative on a null object or argument. Ini_PutUInt takes a 32-bit value, so that a signed -1
// is stored as 4294967295.
int Ini_PutInt(IniText ini, const char* section, const char* item, long value);
int Ini_PutUInt(IniText ini, const char* section, const char* item, std::uint32_t value);
int Ini_PutString(IniText ini, const char* section, const char* item, const char* text);
