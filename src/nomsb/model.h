#ifndef KSMEND_NOMSB_MODEL_H
#define KSMEND_NOMSB_MODEL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ksmend {

// A token bigram model of mail text, for reading stripped KSC-5601 back. A
// token is an ASCII byte (0..127), a KS X 1001 character (128 + its index
// in the 94 x 94 table) or `other_token` (any byte 0x80 and above). A cost
// is -8 log2 of a probability, an eighth of a bit, in a byte.
//
// The table is generated (tools/nomsb_model/generate.py) and built into the
// program; its layout, little-endian:
//   "KSMNOMSB", u32 version length, u32 vocabulary, u32 margin, u32 hash
//   bits, the version line (padded to 4), unigram costs (u8 each), each
//   token's back-off costs by the class of the token after it (`classes`
//   u8 each, padded to 4), hash keys (u32 each: 0 for an empty slot, else
//   prev * vocabulary + token + 1), hash costs (u8 each), the costs after
//   a gap that follows a character (`classes` i8, padded to 8; the first,
//   ASCII's, unused), and the most each character costs after a letter, a
//   digit and a closing mark (`ks_tokens` u8 each, 255 for none).
//
// An unseen bigram costs its history's back-off to the token's class plus
// the token's unigram cost: after an ASCII letter a syllable is as likely
// as the letter's followers in the texts made syllables, after a syllable
// a Hanja as the syllable's followers made Hanja.
class NomsbModel {
 public:
  static constexpr unsigned ascii_tokens = 128;
  static constexpr unsigned ks_tokens = 94 * 94;
  static constexpr unsigned other_token = ascii_tokens + ks_tokens;
  static constexpr unsigned vocabulary = other_token + 1;
  static constexpr std::uint8_t impossible = 255;  // unigram cost of no character
  // Classes of tokens: ASCII (and other), syllable, Hanja, symbol, jamo.
  static constexpr unsigned classes = 5;
  static constexpr unsigned class_of_token(unsigned token) {
    if (token < ascii_tokens || token == other_token) return 0;
    const unsigned lead = 0xa1 + (token - ascii_tokens) / 94;
    if (lead >= 0xb0 && lead <= 0xc8) return 1;
    if (lead >= 0xca && lead <= 0xfd) return 2;
    return lead == 0xa4 ? 4 : 3;
  }

  // After a gap (a blank or punctuation: any ASCII byte but a letter or a
  // digit) that follows a character, or a blank after such a gap ("다. ",
  // "師) "), Korean text goes on in Korean more often than the gap's
  // followers at large say: a character there costs more or less by its
  // class. A single byte costs what it costs after the gap alone, so that
  // no single byte of a reading gains on plain ASCII.
  static constexpr bool is_gap(unsigned id) {
    // Bits of the ASCII bytes that are neither letters nor digits.
    constexpr std::uint64_t low = ~std::uint64_t{0x03ff} << 48 | 0x0000ffffffffffffULL;  // not '0'..'9'
    constexpr std::uint64_t high = ~(std::uint64_t{0x07fffffe} << 32 | 0x07fffffe);       // not letters
    return id < ascii_tokens && ((id < 64 ? low : high) >> (id & 63) & 1U) != 0;
  }
  // An ASCII word is read whole or not at all: a character whose stripped
  // form starts with a letter that leads no syllable (a Hanja's) never
  // follows a letter that stands for itself ("xzgrep" is no "x" and 賢),
  // and one of two capitals never follows a capital ("BCJ" is no "B" and
  // 초). A particle may follow a word ("Draw" and 나 are "Draw3*").
  static constexpr bool is_letter(unsigned char c) { return static_cast<unsigned char>((c | 0x20U) - 'a') < 26; }
  static constexpr bool is_capital(unsigned char c) { return c >= 'A' && c <= 'Z'; }
  static constexpr bool splits_word(unsigned char before, unsigned char first, unsigned char second) {
    if (!is_letter(before) || !is_letter(first)) return false;
    return !(first >= 'A' && first <= 'H') || (is_capital(before) && is_capital(second));
  }
  static constexpr bool is_blank(unsigned id) { return id == ' ' || id == '\t'; }

  // Tokens are numbered afresh at load, the characters the model knows
  // after the ASCII bytes, so that a bigram and its cost fit one word.
  static constexpr unsigned line_start = '\n';  // a line follows a line feed
  static constexpr unsigned other_id = ascii_tokens;

  // The model built into the program: its arrays made when the program
  // was built, read where they are.
  static const NomsbModel& builtin();

  // Reads a table; nullopt when it is not one.
  static std::optional<NomsbModel> parse(std::span<const std::uint8_t> table);
  // The table built into the program, as parse() reads it.
  static std::span<const std::uint8_t> builtin_table();

  // The arrays a reader uses, laid out to be read where they stand, and
  // the model over such arrays; nullopt where they are not the layout.
  // `at` moves past them. The program's built tables hold them.
  void write_arrays(std::string& out) const;
  static std::optional<NomsbModel> over_arrays(std::span<const std::uint8_t> bytes, std::size_t& at);

  [[nodiscard]] std::string_view version() const { return version_; }
  [[nodiscard]] std::size_t table_size() const { return table_size_; }
  // How much cheaper than plain ASCII the best reading of a line must be
  // for the line to be taken for stripped text; set on held-out text.
  [[nodiscard]] unsigned margin() const { return margin_; }

  // The id of the character whose stripped form is the bytes (a, b), or 0
  // when the model knows no such character (any byte outside 0x21..0x7e).
  [[nodiscard]] unsigned pair_id(unsigned char a, unsigned char b) const {
    return pair_ids_[std::size_t{a} << 8 | b];
  }

  // The id of a byte that stands for itself.
  static constexpr unsigned single_id(unsigned char b) { return b < 0x80 ? b : other_id; }

  // The least the token `id` costs after any token.
  [[nodiscard]] unsigned least_cost(unsigned id) const { return least_cost_[id]; }

  // A single is a byte that stands for itself: an ASCII byte, or `other`.
  static constexpr unsigned singles = ascii_tokens + 1;
  static constexpr bool is_single(unsigned id) { return id < singles; }

  // The cost of the token `id` after the token `prev`. Every pair that
  // involves a single is a table look-up; only a character after a
  // character is hashed.
  [[nodiscard]] unsigned cost(unsigned prev, unsigned id) const {
    if (is_single(prev)) return after_single(prev, id);
    if (is_single(id)) return single_after(prev, id);
    return lookup(prev, id);
  }

  // The same by the kinds of the two tokens, for the reader's inner loop,
  // which knows them: no test of which table to use.
  [[nodiscard]] unsigned single_after_single(unsigned prev, unsigned single) const {
    return single_costs_[prev * singles + single];
  }
  [[nodiscard]] unsigned after_single(unsigned prev, unsigned id) const {
    return after_single_[prev * ids_ + id];
  }
  [[nodiscard]] unsigned single_after(unsigned prev, unsigned single) const {
    return before_single_[single * ids_ + prev];
  }
  [[nodiscard]] unsigned character_after_character(unsigned prev, unsigned id) const {
    return lookup(prev, id);
  }

  // Asks for the memory character_after_character(prev, id) will read:
  // the hash is larger than the caches, and a reading knows its next
  // character two bytes before it looks it up.
  void prefetch_character_after_character(unsigned prev, unsigned id) const {
    const std::uint32_t slot = slot_of(prev << id_bits | id);
    __builtin_prefetch(&keys_[slot]);
    __builtin_prefetch(&costs_[slot]);
  }

  // What the token `id` costs more (or less) after a gap that follows a
  // character than after the gap alone.
  [[nodiscard]] int after_gap_after_character(unsigned id) const { return gap_cost_[id]; }

  // How many token ids there are.
  [[nodiscard]] unsigned ids() const { return ids_; }

  // The least the character `id` costs after any character.
  [[nodiscard]] unsigned least_after_character(unsigned id) const {
    return least_after_character_[id];
  }

  // What a first look at a place where a character could stand needs, by
  // the two ASCII bytes a, b there, at a | b << 8: one load a byte, and no
  // chain of work from byte to byte. Three fields of bits (every cost is a
  // sum of two bytes, below 1024):
  //   0..9    b after a, as ASCII
  //   10..19  how much more that is than b could cost after a character
  //           (0 when it is less): what a character ending at a can gain
  //           on b
  //   20..31  the least the character a, b spell costs, less the first
  //           field, plus vec::first_look_bias; never_a_character when
  //           a, b spell none
  // (vec::Kernels::first_look_block reads it.)
  static constexpr std::uint32_t never_a_character = 4095;
  [[nodiscard]] const std::uint32_t* first_look_table() const { return first_look_.data(); }
  [[nodiscard]] std::uint32_t first_look(unsigned char a, unsigned char b) const {
    return first_look_[a | unsigned{b} << 8];
  }

 private:
  NomsbModel() = default;
  [[nodiscard]] unsigned lookup(unsigned prev, unsigned id) const {
    const std::uint32_t key = prev << id_bits | id;
    for (std::uint32_t slot = slot_of(key);; slot = (slot + 1) & mask_) {
      const std::uint32_t k = keys_[slot];
      if (k == key) return costs_[slot];
      if (k == empty_slot) return backoff(prev, id) + unigram_[id];
    }
  }
  [[nodiscard]] unsigned backoff(unsigned prev, unsigned id) const {
    return backoff_[prev * classes + class_of_[id]];
  }
  [[nodiscard]] std::uint32_t slot_of(std::uint32_t key) const {
    return (key * 2654435761U) >> shift_;
  }

  // The generated table's parts, where parse() found them.
  struct Table {
    std::uint32_t file_slots = 0;
    const std::uint8_t* unigram = nullptr;  // by token
    const std::uint8_t* backoff = nullptr;  // by token, then class
    const std::uint8_t* keys = nullptr;     // the stored bigrams, hashed
    const std::uint8_t* costs = nullptr;
    const std::uint8_t* gaps = nullptr;     // by class
    const std::uint8_t* glued = nullptr;    // by group of bytes, then KS X 1001 token
  };
  // The arrays, where this model made them (parse()); the built-in model's
  // stand in the program's data.
  struct Owned {
    std::vector<std::uint8_t> unigram, backoff, class_of, costs;
    std::vector<std::int16_t> gap_cost;
    std::vector<std::uint16_t> least_cost, single_costs, after_single, before_single, least_after_character;
    std::vector<std::uint16_t> pair_ids = std::vector<std::uint16_t>(std::size_t{1} << 16);
    std::vector<std::uint32_t> keys, first_look;
  };
  // Points the model's views at its own arrays.
  void view_owned();
  // The steps of parse(): ids for the tokens the model knows (`id_of`,
  // by token), the bigrams by ids, the dense tables, the least costs and
  // the first look's table.
  [[nodiscard]] bool add_ids(const Table& t, std::vector<std::uint16_t>& id_of);
  void add_bigrams(const Table& t, const std::vector<std::uint16_t>& id_of);
  void fill_dense_tables(const Table& t, const std::vector<std::uint16_t>& id_of);
  void fill_least_costs(const Table& t, const std::vector<std::uint16_t>& id_of);
  void fill_first_look();
  // Every view, in the order of the built tables' layout.
  template <class Visit>
  void for_each_view(Visit&& visit) {
    visit(unigram_), visit(backoff_), visit(class_of_), visit(gap_cost_), visit(least_cost_), visit(keys_);
    visit(costs_), visit(single_costs_), visit(after_single_), visit(before_single_), visit(pair_ids_);
    visit(least_after_character_), visit(first_look_);
  }

  // Every KS X 1001 character may have an id: 14 bits.
  static constexpr unsigned id_bits = 14;
  static constexpr std::uint32_t empty_slot = 0xffffffffU;

  std::string_view version_;
  std::size_t table_size_ = 0;
  unsigned margin_ = 0;
  unsigned ids_ = 0;
  unsigned shift_ = 0;    // 32 less the hash's bits
  std::uint32_t mask_ = 0;  // slots less one
  std::shared_ptr<Owned> owned_;
  std::span<const std::uint8_t> unigram_;  // by id
  std::span<const std::uint8_t> backoff_;   // by id, then class
  std::span<const std::uint8_t> class_of_;  // by id
  std::span<const std::int16_t> gap_cost_;  // by id, from its class (0 for a single byte)
  std::span<const std::uint16_t> least_cost_;  // by id
  // Open addressing: the key (prev id, id) and its cost side by side.
  std::span<const std::uint32_t> keys_;
  std::span<const std::uint8_t> costs_;
  // A single after a single, the commonest case, and every token after a
  // single and a single after every token, without hashing. Both large
  // tables are laid out by the single, so that the few rows text uses
  // (the blank, punctuation) stay in the cache.
  std::span<const std::uint16_t> single_costs_;  // [prev single][single]
  std::span<const std::uint16_t> after_single_;   // [prev single][id]
  std::span<const std::uint16_t> before_single_;  // [single][prev id]
  std::span<const std::uint16_t> pair_ids_;
  std::span<const std::uint16_t> least_after_character_;  // by id
  std::span<const std::uint32_t> first_look_;             // [a | b << 8], ASCII bytes only
};

}  // namespace ksmend

#endif
