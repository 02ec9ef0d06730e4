#ifndef KSMEND_NOMSB_IDENTIFIERS_H
#define KSMEND_NOMSB_IDENTIFIERS_H

#include <cstdint>
#include <string_view>
#include <vector>

namespace ksmend {

// What mark_identifiers says of a byte.
enum Keep : std::uint8_t {
  keep_none = 0,    // read as the model reads it
  keep_always = 1,  // never part of a character
  // The end of an identifier that a particle may be glued to
  // ("--stdout" and 과 are "--stdout0z"): part of a character only in a
  // run of Hangul syllables that ends the word.
  keep_unless_glued = 2,
};

// Marks the bytes of a line that are never stripped text, whatever a
// reading of them would gain: keep[i] is set to keep_always for each, or
// to keep_unless_glued where a particle may stand. They are
//  - a structured header field line as a whole (Content-Type, Message-ID,
//    Received, References, X-..., and the like), and the name of any
//    known header field;
//  - a MIME boundary line ("--" and a word, nothing else);
//  - in any line, words that are identifiers: mail addresses and message
//    ids, URLs, host names, paths, option words, runs of hex digits with
//    letters, percent-encoding, format directives ("%s"), runs of Base64
//    letters, numbers with separators (dates, times, versions, phone
//    numbers); an identifier closed by a bracket with a particle glued
//    after it ("(http://www.example.org)를") up to its bracket; an option
//    word or an address up to its last eight bytes, which may be a
//    particle ("--stdout과", "www.example.org에서").
// A stripped Korean word looks like none of these: its bytes come in
// pairs whose first byte is '0'..'H' (or a symbol or Hanja lead) and whose
// second is any printable byte, so such words are kept out by their shape.
// `keep` is resized to the line's length. Linear in the line's length.
// Returns false when no byte is marked.
bool mark_identifiers(std::string_view line, std::vector<std::uint8_t>& keep);

// Whether a word is a mail address, "local@domain.tld" ("mailto:" and the
// like before it allowed).
[[nodiscard]] bool is_mail_address(std::string_view word);

}  // namespace ksmend

#endif
