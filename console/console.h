// Everything the tool writes goes to standard output through these; the serial number is read
// from standard input and the final key from the console's keyboard.
#pragma once

#include <cstdint>

namespace quorvik {

// Writes `text` and a line end.
void WriteLine(const char* text);

// printf-style; ends a line only where `format` holds "\n".
void WriteText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same with a wide format. %s takes a wide text (a null one writes nothing), %d an int,
// %% a percent sign. Characters U+0000 to U+00FF are written as that byte, every other
// character as "?".
void WriteWideText(const char16_t* format, ...);

void FlushOutput();

// Reads one signed decimal integer from standard input, skipping white space and blank lines
// before it; the first character after its digits stays unread. Reports false, leaving `value`
// unchanged, when no digit comes, input ends first, or the number lies outside 32 bits. From then
// on the console's keyboard no longer echoes: keys typed wait for ReadKeyNoEcho.
bool ReadInteger(std::int32_t& value);

// One key press from the console's keyboard, without echo; kNoConsoleKey when none can come.
int ReadKeyNoEcho();

}  // namespace quorvik
