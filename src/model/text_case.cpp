/*
 * Changes the case of UTF-8 text through ICU with root-locale rules, going to UTF-16 for the
 * mapping and back. One function raises only the first code point and copies the remaining bytes
 * untouched; the other lowers the whole text, with a shortcut for pure ASCII. When an ICU step
 * fails, both return the input unchanged.
 */
#include "model/text_case.h"

#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace quorvil {

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  // A UTF-8 code point takes at most four bytes, so the decoder needs no more, and the narrowing
  // to int32_t cannot overflow.
  const int32_t length = text.size() > 4 ? 4 : static_cast<int32_t>(text.size());
  int32_t next = 0;
  UChar32 c = 0;
  U8_NEXT(s, next, length, c);
  // A negative value marks an ill-formed first sequence.
  if (c < 0) return std::string(text);

  UChar in[2];
  int32_t in_len = 0;
  U16_APPEND_UNSAFE(in, in_len, c);
  // One code point may map to several: "ßa" becomes "SSa".
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no language-specific rules (no Turkish dotted I).
  const int32_t up_len = u_strToUpper(upper, 8, in, in_len, "", &status);
  if (U_FAILURE(status)) return std::string(text);

  char utf8[32];
  int32_t utf8_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8, sizeof utf8, &utf8_len, upper, up_len, &status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out(utf8, static_cast<std::size_t>(utf8_len));
  // U8_NEXT left next just past the first code point: for "éa" it is 2, so "a" is appended to "É".
  out.append(text.substr(static_cast<std::size_t>(next)));
  return out;
}

std::string lower_case(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Empty text also takes this branch, so the buffers below are never empty.
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // ICU lengths are int32_t; longer non-ASCII text comes back unchanged.
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::string(text);

  UErrorCode status = U_ZERO_ERROR;
  // One UTF-16 unit per input byte is enough: four-byte sequences give two units, and an
  // ill-formed byte gives at most one U+FFFD.
  std::u16string in(text.size(), u'\0');
  int32_t in_len = 0;
  u_strFromUTF8WithSub(in.data(), static_cast<int32_t>(in.size()), &in_len, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string(text);

  // A lower-case mapping can grow a text (U+0130 becomes two code units): ask for the
  // size when the first guess is short.
  std::u16string lower(static_cast<std::size_t>(in_len) + 8, u'\0');
  status = U_ZERO_ERROR;
  int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), in.data(),
                                   in_len, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lower.assign(static_cast<std::size_t>(lower_len), u'\0');
    // ICU calls do nothing when entered with a failure status, so it must be cleared before the
    // retry.
    status = U_ZERO_ERROR;
    lower_len = u_strToLower(lower.data(), lower_len, in.data(), in_len, "", &status);
  }
  if (U_FAILURE(status)) return std::string(text);

  // A UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair needs four for its two units.
  std::string out(static_cast<std::size_t>(lower_len) * 3, '\0');
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.data(), lower_len,
              &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

}  // namespace quorvil
