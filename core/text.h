#pragma once
// Text fields and numbers: the one way numbers become text and back, and the
// one way lines are cut into fields. Every reader and writer of the system
// goes through these, so that what one part writes another reads.
//
// Strings are UTF-8. Trimming and blank handling act on bytes with codes up
// to 32, which never occur inside a multi-byte character.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace koral {

// x rounded to `decimals` places (correct rounding of the binary value),
// plain decimal notation with "." and no exponent, right-aligned in `width`
// characters; a longer result is written whole. A value that rounds to zero
// is written without a minus sign. NaN and infinities are written as "NAN",
// "INF" and "-INF".
std::string FormatFixed(double x, int width, int decimals);
std::string FormatFixedTrimmed(double x, int decimals);

// The shortest general form with at most `digits` significant digits (1 to
// 17) and no trailing zeros: plain decimal for magnitudes from 1e-5 below
// 10^digits, otherwise mantissa, "E" and a signed exponent without leading
// zeros (1.234E-6, 1E+15).
std::string FormatSignificant(double x, int digits);

// The longest text FormatSignificant writes, "-1.2345678901234567E-308" and
// "-0.000012345678901234567" with room to spare.
inline constexpr std::size_t kSignificantChars = 32;

// As FormatSignificant, into `out`, which has room for kSignificantChars;
// returns the end of the text. For callers that format many numbers into
// one larger text.
char* FormatSignificantTo(char* out, double x, int digits);

// Reads the whole text as one number: leading blanks, optional sign, digits
// with an optional "." (".5" allowed), an optional exponent, nothing after.
// Empty or all-blank text is 0. Anything else malformed is 0 as well: this
// never fails. Use TryParseNumber where bad input must be reported.
double ParseNumber(std::string_view text);

// As ParseNumber, but says whether the text had the form of a number
// (empty and all-blank text do not). Out-of-range magnitudes fail.
std::optional<double> TryParseNumber(std::string_view text);

// A decimal integer, optionally signed, surrounded by nothing; out of range
// of 32 bits fails. The strict reader that integer boxes and the dotted
// angles use.
std::optional<std::int32_t> TryParseInt32(std::string_view text);

// As TryParseInt32, raising ConversionError with the message
// "'TEXT' is not a valid integer value".
std::int32_t ParseInt32(std::string_view text);

// Removes leading and trailing bytes with codes up to 32.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);

// Trims and reduces every run of blanks (code 32) inside to one blank.
std::string CollapseBlanks(std::string_view text);

// Fields of a line, counted from 0. An empty separator selects character
// mode (every byte a field); a separator that trims to nothing or reads
// "SPACE" in any case is the blank, where runs count as one and the line is
// trimmed first; otherwise the first character of the trimmed separator,
// where adjacent separators give empty fields.
std::vector<std::string> SplitFields(std::string_view line, std::string_view separator);

// The fields SplitFields(line, " ") gives, as views into the line, into a
// vector the caller keeps from line to line.
void SplitBlankFields(std::string_view line, std::vector<std::string_view>& fields);

// Field n (counted from 1) of the line for the separator character, the
// empty text when the line has fewer fields, "错误!" for n < 1 or a NUL
// separator.
std::string NthField(std::string_view line, char separator, int n);

// A field of a CSV line: quoted, with its quotes doubled, when it holds a
// comma, a quote or a line end; as it is otherwise.
std::string CsvField(const std::string& text);

std::string RepeatChar(char c, int count);

// Lower-cases ASCII letters only; other bytes are kept.
std::string AsciiLower(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether any of the eight bytes of `word` is zero, for scans of a text
// eight bytes at a time (exact: the borrow that can mark a byte falsely
// only ever follows a true zero byte).
constexpr bool HasZeroByte(std::uint64_t word) {
  return ((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0;
}

}  // namespace koral
