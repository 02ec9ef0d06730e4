/*
 * Turns a generated table of bigram costs into arrays for fast look-up, and saves and reloads
 * those arrays as one block. parse() checks the table, numbers its tokens, then fills the hash,
 * dense, least-cost and first-look arrays in that order, since later steps read what earlier ones
 * left. write_arrays() lays the arrays end to end, and over_arrays() points a model at such a
 * block without copying. A parsed model owns its arrays but its version text stays in the table; a
 * model over arrays points wholly into the given bytes. Those bytes must outlive the model.
 */
#include "nomsb/model.h"

#include "vector/kernels.h"

#include <algorithm>
#include <array>
#include <cstring>

// The generated table, built into the program by model_data.S.
extern "C" const std::uint8_t ksmend_nomsb_model[];
extern "C" const std::uint8_t ksmend_nomsb_model_end[];

namespace ksmend {

namespace {

constexpr std::string_view magic = "KSMNOMSB";
constexpr std::size_t header_size = 8 + 4 * 4;
// The five class bytes rounded up to a multiple of 8.
constexpr std::size_t gap_block = 8;
// Bytes after which Korean glues particles and counters: letters and
// digits (the groups of the glued costs, in this order).
constexpr std::array<std::string_view, 2> glued_groups = {
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", "0123456789"};
constexpr std::size_t glued_block = glued_groups.size() * NomsbModel::ks_tokens;

// Put together byte by byte, so p needs no alignment and the result is the same whatever the
// host's byte order.
std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
constexpr std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

}  // namespace

std::span<const std::uint8_t> NomsbModel::builtin_table() {
  return {ksmend_nomsb_model, static_cast<std::size_t>(ksmend_nomsb_model_end - ksmend_nomsb_model)};
}

// A span goes stale when its vector is resized or reassigned, so this must run after a step
// changes the vectors and before anything reads through the views. Copies of the model share the
// Owned object, so their views stay good.
void NomsbModel::view_owned() {
  const Owned& o = *owned_;
  unigram_ = o.unigram;
  backoff_ = o.backoff;
  class_of_ = o.class_of;
  gap_cost_ = o.gap_cost;
  least_cost_ = o.least_cost;
  keys_ = o.keys;
  costs_ = o.costs;
  single_costs_ = o.single_costs;
  after_single_ = o.after_single;
  before_single_ = o.before_single;
  pair_ids_ = o.pair_ids;
  least_after_character_ = o.least_after_character;
  first_look_ = o.first_look;
}

namespace {

// The layout of the arrays: a header of the scalars, then each array as
// its count (u64) and its elements, each starting at a multiple of 8.
constexpr std::string_view arrays_magic = "KSMARRAY";
// The fields leave no gaps between them (40 bytes), and they are copied as they lie in memory, so
// the block is in the byte order of the machine that wrote it.
struct ArraysHeader {
  char magic[8];
  std::uint32_t margin, ids, shift, mask;
  std::uint64_t table_size;
  std::uint32_t version_length, reserved;
};

// The outer % 8 keeps an aligned string as it is: size 13 gains 3 zeros, size 16 none.
void pad_to_8(std::string& out) { out.append((8 - out.size() % 8) % 8, '\0'); }

}  // namespace

// Padding counts from the start of `out`, including what it already held, while over_arrays()
// counts from the start of its span. The block must therefore sit at the same offset modulo 8 in
// both.
void NomsbModel::write_arrays(std::string& out) const {
  pad_to_8(out);
  ArraysHeader h{};
  std::memcpy(h.magic, arrays_magic.data(), sizeof h.magic);
  h.margin = margin_;
  h.ids = ids_;
  h.shift = shift_;
  h.mask = mask_;
  h.table_size = table_size_;
  h.version_length = static_cast<std::uint32_t>(version_.size());
  out.append(reinterpret_cast<const char*>(&h), sizeof h);
  out.append(version_);
  // for_each_view is not const because over_arrays() assigns through it; here the views are only
  // read.
  const_cast<NomsbModel*>(this)->for_each_view([&out](auto& view) {
    pad_to_8(out);
    const std::uint64_t count = view.size();
    out.append(reinterpret_cast<const char*>(&count), sizeof count);
    out.append(reinterpret_cast<const char*>(view.data()), view.size_bytes());
  });
}

// Must take the parts in exactly the order write_arrays() puts them. `at` may already have moved
// when nullopt is returned, so a caller can't count on it after a failure.
std::optional<NomsbModel> NomsbModel::over_arrays(std::span<const std::uint8_t> bytes, std::size_t& at) {
  const auto align = [&at] { at += (8 - at % 8) % 8; };
  align();
  ArraysHeader h{};
  if (at + sizeof h > bytes.size()) return std::nullopt;
  std::memcpy(&h, bytes.data() + at, sizeof h);
  if (std::string_view(h.magic, sizeof h.magic) != arrays_magic) return std::nullopt;
  at += sizeof h;
  if (at + h.version_length > bytes.size()) return std::nullopt;
  NomsbModel m;
  m.version_ = std::string_view(reinterpret_cast<const char*>(bytes.data() + at), h.version_length);
  at += h.version_length;
  m.margin_ = h.margin;
  m.ids_ = h.ids;
  m.shift_ = h.shift;
  m.mask_ = h.mask;
  m.table_size_ = h.table_size;
  bool whole = true;
  m.for_each_view([&](auto& view) {
    using T = typename std::remove_reference_t<decltype(view)>::element_type;
    align();
    std::uint64_t count = 0;
    // The visitor can't stop for_each_view early, so after a failure `whole` makes the remaining
    // views do nothing. Aligning may carry `at` a few bytes past the end; this test catches that
    // before the subtraction below could wrap.
    if (!whole || at + sizeof count > bytes.size()) {
      whole = false;
      return;
    }
    std::memcpy(&count, bytes.data() + at, sizeof count);
    at += sizeof count;
    // Dividing the room left avoids the overflow that count * sizeof(T) could have with a huge
    // count. The address is tested too, because a multiple of 8 in `at` says nothing of where the
    // span itself begins.
    if (count > (bytes.size() - at) / sizeof(T) || reinterpret_cast<std::uintptr_t>(bytes.data() + at) % alignof(T) != 0) {
      whole = false;
      return;
    }
    view = std::span<const T>(reinterpret_cast<const T*>(bytes.data() + at), count);
    at += count * sizeof(T);
  });
  if (!whole) return std::nullopt;
  return m;
}

std::optional<NomsbModel> NomsbModel::parse(std::span<const std::uint8_t> table) {
  if (table.size() < header_size ||
      std::memcmp(table.data(), magic.data(), magic.size()) != 0)
    return std::nullopt;
  const std::uint8_t* p = table.data() + magic.size();
  const std::uint32_t version_length = read_u32(p);
  const std::uint32_t vocab = read_u32(p + 4);
  const std::uint32_t margin = read_u32(p + 8);
  const std::uint32_t file_bits = read_u32(p + 12);
  // The limit of 28 bits keeps the slot count within 32 bits.
  if (vocab != vocabulary || file_bits < 1 || file_bits > 28) return std::nullopt;
  const std::size_t file_slots = std::size_t{1} << file_bits;
  const std::size_t expected = header_size + padded(version_length) +
                               padded(std::size_t{vocab} * (1 + classes)) + 4 * file_slots + file_slots +
                               gap_block + glued_block;
  // The exact size is what keeps the part pointers below inside the table. The vocabulary is 8965,
  // so the unigram and back-off costs take 8965 * 6 = 53790 bytes, padded to 53792.
  if (table.size() != expected) return std::nullopt;
  const std::uint8_t* q = table.data() + header_size;
  Table t;
  t.file_slots = static_cast<std::uint32_t>(file_slots);
  t.unigram = q + padded(version_length);
  t.backoff = t.unigram + vocab;
  t.keys = t.unigram + padded(std::size_t{vocab} * (1 + classes));
  t.costs = t.keys + 4 * file_slots;
  t.gaps = t.costs + file_slots;
  t.glued = t.gaps + gap_block;

  NomsbModel m;
  m.owned_ = std::make_shared<Owned>();
  m.version_ = std::string_view(reinterpret_cast<const char*>(q), version_length);
  m.table_size_ = table.size();
  m.margin_ = margin;
  std::vector<std::uint16_t> id_of(vocab, 0);
  if (!m.add_ids(t, id_of)) return std::nullopt;
  m.add_bigrams(t, id_of);
  m.fill_dense_tables(t, id_of);
  m.fill_least_costs(t, id_of);
  m.fill_first_look();
  // fill_first_look() leaves its own view unset, so this last call is needed.
  m.view_owned();
  return m;
}

// Characters come after the 129 singles, so is_single() is one comparison and no character gets id
// 0, which pair_id() uses for "none". An unknown character's entry in id_of stays 0, the id of the
// NUL byte, so the later steps test for `impossible` before they use it.
bool NomsbModel::add_ids(const Table& t, std::vector<std::uint16_t>& id_of) {
  // Ids: ASCII bytes as they are, then `other`, then every character the
  // model knows.
  Owned& o = *owned_;
  const auto add = [&](unsigned token) {
    // The id is the count of tokens so far, so it must be taken before the push to unigram below.
    id_of[token] = static_cast<std::uint16_t>(o.unigram.size());
    const unsigned k = class_of_token(token);
    // The gap bytes are signed: 0xfa is -6, a character made cheaper.
    o.gap_cost.push_back(static_cast<std::int16_t>(k == 0 ? 0 : static_cast<std::int8_t>(t.gaps[k])));
    o.unigram.push_back(t.unigram[token]);
    o.backoff.insert(o.backoff.end(), t.backoff + std::size_t{token} * classes,
                     t.backoff + std::size_t{token + 1} * classes);
    o.class_of.push_back(static_cast<std::uint8_t>(class_of_token(token)));
  };
  for (unsigned token = 0; token < ascii_tokens; ++token) add(token);
  add(other_token);
  for (unsigned token = ascii_tokens; token < other_token; ++token)
    if (t.unigram[token] != impossible) add(token);
  if (o.unigram.size() >= (1U << id_bits) - 1) return false;
  ids_ = static_cast<unsigned>(o.unigram.size());
  for (unsigned a = 0; a < 94; ++a) {
    for (unsigned b = 0; b < 94; ++b) {
      // The index is the character's two bytes without their high bits: for 가 (B0 A1), a is 15 and
      // b is 0, so token 1538 goes to 0x3021, the bytes "0!".
      if (const unsigned token = ascii_tokens + a * 94 + b; t.unigram[token] != impossible)
        o.pair_ids[(a + 0x21U) << 8 | (b + 0x21U)] = id_of[token];
    }
  }
  view_owned();
  return true;
}

// Takes the least power of two that is at least four times the entries, and no less than 1024:
// 1000 entries give 4096 slots, shift 20 and mask 4095. The many empty slots keep probes short,
// and lookup() needs one to end its search for an absent pair.
void NomsbModel::add_bigrams(const Table& t, const std::vector<std::uint16_t>& id_of) {
  std::size_t entries = 0;
  for (std::size_t k = 0; k < t.file_slots; ++k) entries += static_cast<std::size_t>(read_u32(t.keys + 4 * k) != 0);
  unsigned bits = 10;
  while ((std::size_t{1} << bits) < 4 * entries) ++bits;
  Owned& o = *owned_;
  o.keys.assign(std::size_t{1} << bits, empty_slot);
  o.costs.assign(std::size_t{1} << bits, 0);
  shift_ = 32 - bits;
  mask_ = (std::uint32_t{1} << bits) - 1;
  for (std::size_t k = 0; k < t.file_slots; ++k) {
    const std::uint32_t key = read_u32(t.keys + 4 * k);
    if (key == 0) continue;
    // Undoes prev * vocabulary + token + 1: key 582792 gives prev 65 and token 66.
    const std::uint32_t prev = (key - 1) / vocabulary;
    const std::uint32_t token = (key - 1) % vocabulary;
    if (t.unigram[prev] == impossible || t.unigram[token] == impossible) continue;
    const std::uint32_t short_key = std::uint32_t{id_of[prev]} << id_bits | id_of[token];
    // Must probe just as lookup() does, with the same hash, step and wrap, or stored pairs would
    // not be found.
    std::uint32_t slot = slot_of(short_key);
    while (o.keys[slot] != empty_slot) slot = (slot + 1) & mask_;
    o.keys[slot] = short_key;
    o.costs[slot] = t.costs[k];
  }
  view_owned();
}

void NomsbModel::fill_dense_tables(const Table& t, const std::vector<std::uint16_t>& id_of) {
  // Backed off everywhere, then the stored bigrams over it; no hashing at
  // start-up.
  Owned& o = *owned_;
  o.after_single.resize(std::size_t{singles} * ids_);
  o.before_single.resize(std::size_t{singles} * ids_);
  o.single_costs.resize(std::size_t{singles} * singles);
  for (unsigned a = 0; a < singles; ++a) {
    for (unsigned id = 0; id < ids_; ++id) {
      // backoff() and unigram_ read through the views add_ids() set.
      o.after_single[std::size_t{a} * ids_ + id] = static_cast<std::uint16_t>(backoff(a, id) + unigram_[id]);
      o.before_single[std::size_t{a} * ids_ + id] = static_cast<std::uint16_t>(backoff(id, a) + unigram_[a]);
    }
  }
  for (std::size_t slot = 0; slot < o.keys.size(); ++slot) {
    if (o.keys[slot] == empty_slot) continue;
    const std::uint32_t prev = o.keys[slot] >> id_bits;
    const std::uint32_t id = o.keys[slot] & ((1U << id_bits) - 1);
    // A pair of two singles is written to both tables, so either look-up gives the stored cost.
    if (is_single(prev)) o.after_single[std::size_t{prev} * ids_ + id] = o.costs[slot];
    if (is_single(id)) o.before_single[std::size_t{id} * ids_ + prev] = o.costs[slot];
  }
  // After a byte Korean glues words to, a character costs at most what it
  // costs there in Korean text.
  for (std::size_t k = 0; k < glued_groups.size(); ++k) {
    for (unsigned token = 0; token < ks_tokens; ++token) {
      const std::uint8_t cost = t.glued[k * ks_tokens + token];
      const unsigned id = id_of[ascii_tokens + token];
      if (cost == impossible || t.unigram[ascii_tokens + token] == impossible) continue;
      for (const char byte : glued_groups[k]) {
        std::uint16_t& here = o.after_single[std::size_t{static_cast<unsigned char>(byte)} * ids_ + id];
        // Only ever lowers: a cost of 90 with a limit of 60 becomes 60, and one of 50 stays.
        here = std::min<std::uint16_t>(here, cost);
      }
    }
  }
  for (unsigned prev = 0; prev < singles; ++prev)
    for (unsigned id = 0; id < singles; ++id)
      o.single_costs[prev * singles + id] = o.after_single[std::size_t{prev} * ids_ + id];
  view_owned();
}

void NomsbModel::fill_least_costs(const Table& t, const std::vector<std::uint16_t>& id_of) {
  // The least cost of each token: backed off from the history that backs
  // off cheapest before it, or a stored bigram.
  std::array<unsigned, classes> least_character_backoff{};
  std::array<unsigned, classes> least_backoff{};
  Owned& o = *owned_;
  least_character_backoff.fill(255);
  least_backoff.fill(255);
  for (unsigned prev = 0; prev < ids_; ++prev) {
    for (unsigned k = 0; k < classes; ++k) {
      const unsigned b = o.backoff[prev * classes + k];
      least_backoff[k] = std::min(least_backoff[k], b);
      // Kept apart for histories that are characters, for least_after_character below.
      if (!is_single(prev)) least_character_backoff[k] = std::min(least_character_backoff[k], b);
    }
  }
  o.least_cost.resize(o.unigram.size());
  for (std::size_t id = 0; id < o.unigram.size(); ++id)
    o.least_cost[id] = static_cast<std::uint16_t>(least_backoff[o.class_of[id]] + o.unigram[id]);
  for (std::size_t slot = 0; slot < o.keys.size(); ++slot) {
    if (o.keys[slot] == empty_slot) continue;
    const std::uint32_t id = o.keys[slot] & ((1U << id_bits) - 1);
    o.least_cost[id] = std::min<std::uint16_t>(o.least_cost[id], o.costs[slot]);
  }
  for (std::size_t k = 0; k < glued_block; ++k) {
    // The groups lie one after another, so the remainder is the character's index in either group.
    const unsigned token = ascii_tokens + static_cast<unsigned>(k % ks_tokens);
    if (t.glued[k] != impossible && t.unigram[token] != impossible)
      o.least_cost[id_of[token]] = std::min<std::uint16_t>(o.least_cost[id_of[token]], t.glued[k]);
  }
  // After a gap that follows a character, less.
  for (std::size_t id = 0; id < o.unigram.size(); ++id)
    o.least_cost[id] = static_cast<std::uint16_t>(std::max(0, o.least_cost[id] + std::min<int>(o.gap_cost[id], 0)));
  // The same after a character only.
  o.least_after_character.resize(ids_);
  for (unsigned id = 0; id < ids_; ++id)
    o.least_after_character[id] = static_cast<std::uint16_t>(least_character_backoff[o.class_of[id]] + o.unigram[id]);
  for (std::size_t slot = 0; slot < o.keys.size(); ++slot) {
    const std::uint32_t prev = o.keys[slot] >> id_bits;
    if (o.keys[slot] == empty_slot || is_single(prev)) continue;
    const std::uint32_t id = o.keys[slot] & ((1U << id_bits) - 1);
    o.least_after_character[id] = std::min<std::uint16_t>(o.least_after_character[id], o.costs[slot]);
  }
  view_owned();
}

// Needs the single and least costs, and their views, from the steps before. Entries whose low
// index byte is 128 or more stay 0, as only ASCII pairs are filled.
void NomsbModel::fill_first_look() {
  Owned& o = *owned_;
  o.first_look.resize(std::size_t{ascii_tokens} << 8);
  for (unsigned a = 0; a < ascii_tokens; ++a) {
    for (unsigned b = 0; b < ascii_tokens; ++b) {
      const unsigned id = pair_id(static_cast<unsigned char>(a), static_cast<unsigned char>(b));
      const std::uint32_t ascii = single_costs_[a * singles + b];
      const std::uint32_t after_character = least_after_character_[b];
      const std::uint32_t gain_on_b = ascii > after_character ? ascii - after_character : 0;
      // The bias lets an unsigned field hold a difference that may be negative: a least cost of 60
      // against an ASCII cost of 100 is stored as the bias less 40.
      const std::uint32_t least = id != 0 ? least_cost_[id] + vec::first_look_bias - ascii : never_a_character;
      o.first_look[a | b << 8] = least << 20 | gain_on_b << 10 | ascii;
    }
  }
}

}  // namespace ksmend
