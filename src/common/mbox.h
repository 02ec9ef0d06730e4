#ifndef KSMEND_COMMON_MBOX_H
#define KSMEND_COMMON_MBOX_H

#include <cstddef>
#include <string_view>

// How an mbox folder frames its messages, as the programs that read it
// have it (mutt, Dovecot, Python's mailbox).
namespace ksmend {

// The longest line taken for a separator; a longer "From " line is text.
constexpr std::size_t longest_separator = 1000;

// Whether the line starts a message where a message may start (the start
// of the input, or after an empty line): "From ", a sender (left out, or
// one word, quotes keeping its blanks), then a date as ctime(3) writes it,
// "Www Mmm dd hh:mm[:ss]", one or two time zone words, a year; anything
// may follow the year ("remote from ..."). Any other "From " line is body
// text.
[[nodiscard]] bool is_message_start(std::string_view line) noexcept;

// Whether a line is read as one that starts a message by a reader that
// takes any line beginning "From " for one, once as many '>' as it has in
// front are taken off: such a line gets one more '>' when it is written
// in an mbox (the mboxrd quoting).
[[nodiscard]] bool needs_from_quote(std::string_view line) noexcept;

// An empty line: a line end alone, the line that ends an mbox message.
[[nodiscard]] constexpr bool is_empty_line(std::string_view line) noexcept {
  return line == "\n" || line == "\r\n";
}

}  // namespace ksmend

#endif
