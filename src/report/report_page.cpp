/*
 * Turns the events of a mail run into one HTML page. Messages and input endings come in through
 * add_message and input_done, which take the page's mutex, add to the shared counts (by kind, year
 * and folder) and format what is to be listed at once. Rows go through row_sink_ into rows_, and
 * write_page later flushes the one and replays the other between the summary and the script. Text
 * taken from mail or from input names passes through append_shown, which settles its charset and
 * escapes it. That function uses a scratch buffer of the page, so its callers here hold the mutex.
 */
#include "report/report_page.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "charset/cp949.h"
#include "charset/utf8.h"
#include "common/ascii_case.h"
#include "common/byte_scan.h"
#include "common/char_class.h"
#include "common/line_type.h"

namespace ksmend {

namespace {

// Rows held in memory before they go to the temporary file.
constexpr std::size_t rows_in_memory = std::size_t{8} << 20;

// The mail folder an input belongs to: a Maildir for a message file in
// its cur, new or tmp, else the mbox file itself; where it is no mail, the
// folder that holds it.
std::string_view folder_name(std::string_view input, bool mail) {
  // With mail true, "box/cur/12" gives "box", "old/1998.mbox" gives itself, and "cur/12" gives "."
  // since nothing stands above its cur. With mail false, "old/notes.txt" gives "old". The view
  // returned points into the input or at a literal, so a caller that keeps it must copy it.
  const std::size_t slash = input.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view(".") : input.substr(0, slash);
  const std::size_t up = parent.rfind('/');
  const std::string_view leaf = up == std::string_view::npos ? parent : parent.substr(up + 1);
  // Tested before the mail flag, so a file in one of these three counts under the Maildir whether
  // or not it was mail.
  if (leaf == "cur" || leaf == "new" || leaf == "tmp")
    return up == std::string_view::npos ? std::string_view(".") : parent.substr(0, up);
  return mail ? input : parent;
}

// The largest 64-bit number has 20 digits, so 24 bytes hold any and to_chars cannot run out of
// room. It writes no ending zero, hence the append by range.
void append_number(std::string& out, std::uint64_t n) {
  char digits[24];
  auto* const end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// The bytes that are not written as they are: HTML's specials, every
// control byte (DEL among them), and 0xC2, which may lead a C1 control.
constexpr std::array<bool, 256> make_special() {
  // Filled at compile time, so the loop over a text pays one look-up a byte.
  std::array<bool, 256> t{};
  for (unsigned c = 0; c < 0x20; ++c) t[c] = true;
  for (const unsigned c : {0x26U, 0x3cU, 0x3eU, 0x22U, 0x27U, 0x7fU, 0xc2U}) t[c] = true;  // & < > " ' DEL, C1's lead
  return t;
}
constexpr std::array<bool, 256> special = make_special();

// Two upper-case digits, high half first: byte 0x1B comes out as a backslash, an x and 1B.
void append_hex(std::string& out, unsigned byte) {
  out.append("\\x");
  out.push_back(hex_digit_upper(byte >> 4U));
  out.push_back(hex_digit_upper(byte));
}

// Valid UTF-8 as it is, escaped, but every control byte (and DEL and the
// C1 controls) as "\xNN", so that no byte steers what the page shows.
// Runs of ordinary bytes go in one piece.
void append_utf8_shown(std::string& out, std::string_view text) {
  // The first byte not yet written. Each special byte first sends out the run before it and then
  // moves this past itself; a branch that forgot either would drop or double text.
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!special[c]) continue;
    out.append(text.substr(from, i - from));
    from = i + 1;
    // The continue in each case goes on with the loop over the text, not the switch; only the
    // control bytes and 0xC2 come out below it.
    switch (c) {
      case '&': out.append("&amp;"); continue;
      case '<': out.append("&lt;"); continue;
      case '>': out.append("&gt;"); continue;
      case '"': out.append("&quot;"); continue;
      case '\'': out.append("&#39;"); continue;
      default: break;
    }
    if (c == 0xc2) {
      // U+0080 to U+009F are controls; the rest of 0xC2's are text.
      if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
        // The lead byte is dropped and the second shown alone: C2 85 becomes \x85. Advancing i
        // here keeps the loop from meeting that second byte again.
        append_hex(out, static_cast<unsigned char>(text[++i]));
        from = i + 1;
      } else {
        // The lead goes out by itself, and the byte after it starts the next ordinary run, so C2
        // A9 arrives whole.
        out.push_back(text[i]);
      }
      continue;
    }
    // Line ends and tabs come here too, so a folded header shows \x0A or \x09 and a row's text
    // brings no line break of its own.
    append_hex(out, c);
  }
  out.append(text.substr(from));
}

// These three tables are indexed by Done, so their order must follow that enum. The names also go
// into each row's data-f, where the page's script looks for the filter words.
constexpr std::array<std::string_view, 4> done_names = {"restored", "decoded", "converted", "unchanged"};
// Written into the chart as they are, without escaping, so they must stay plain text that HTML can
// take.
constexpr std::array<std::string_view, 4> done_words = {"restored from stripped Korean",
                                                        "decoded (Quoted-Printable, Base64, ISO-2022-KR, header words)",
                                                        "converted to the output charset", "as they were"};
constexpr std::array<std::string_view, 4> done_colours = {"#c2410c", "#2563eb", "#0d9488", "#a3a3a3"};

}  // namespace

// Members are built in the order the class declares them, and two of them need that: rows_ reads
// make_spill from settings_, and row_sink_ writes into rows_. The parameter has been moved from by
// then, so settings_ is the one to read.
ReportPage::ReportPage(Settings settings)
    : settings_(std::move(settings)),
      rows_(rows_in_memory, settings_.make_spill),
      row_sink_(rows_, std::size_t{64} << 10),
      cp949_(Cp949Table::builtin()) {}

ReportPage::~ReportPage() = default;

// Takes no lock, as it touches none of the page's counts. The listener keeps a reference to the
// page, and later a pointer into its folders, so the page must outlive it.
std::unique_ptr<ReportPage::Input> ReportPage::input(std::string name) {
  return std::make_unique<Input>(*this, std::move(name));
}

// The result is 0 or lies between first_year and last_year, and add_message makes an array index
// of it without a further check.
int ReportPage::year_of(std::string_view date) {
  // A number of four digits that can be a year, wherever it stands
  // (ctime(3) puts it last); else a two-digit year right after a month's
  // name (RFC 822: "6 Jan 98").
  std::size_t run = 0;
  // Runs one step past the end, so that a number standing last is closed and looked at as well.
  for (std::size_t i = 0; i <= date.size(); ++i) {
    if (i < date.size() && is_digit(date[i])) {
      ++run;
      continue;
    }
    if (run == 4) {
      int value = 0;
      (void)std::from_chars(date.data() + i - 4, date.data() + i, value);
      // The range also keeps a time zone from passing for a year: in "6 Jan 98 09:00:00 +0900" the
      // run 0900 reads as 900 and is passed over, and the words below then find 98.
      if (value >= first_year && value <= last_year) return value;
    }
    run = 0;
  }
  constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  bool after_month = false;
  // Cuts the date into runs of letters and digits, whatever stands between them. "6 Jan 98" gives
  // 6, Jan and 98, and after_month is true only for the word that follows the month.
  for (std::size_t at = 0; at < date.size();) {
    while (at < date.size() && !is_alnum(date[at])) ++at;
    std::size_t end = at;
    while (end < date.size() && is_alnum(date[end])) ++end;
    const std::string_view word = date.substr(at, end - at);
    at = end;
    if (after_month && word.size() == 2 && is_digit(word[0]) && is_digit(word[1])) {
      const int value = (word[0] - '0') * 10 + (word[1] - '0');
      // 70 to 99 become 1970 to 1999 and 00 to 69 become 2000 to 2069, just the span from
      // first_year to last_year.
      return value < 70 ? 2000 + value : 1900 + value;
    }
    // Three letters are enough, so "January" counts as well as "Jan".
    after_month = word.size() >= 3 && std::ranges::any_of(months, [word](std::string_view m) {
      return same_name(word.substr(0, 3), m);
    });
  }
  return 0;
}

// Tries the readings in a fixed order: UTF-8 first, then CP949, then byte by byte. The text is
// only appended to out, so callers can build a row or list around it.
void ReportPage::append_shown(std::string& out, std::string_view bytes) {
  // Most of what a header says is ASCII.
  if (!has_high_byte(bytes.data(), bytes.size()) || is_valid_utf8(bytes)) {
    append_utf8_shown(out, bytes);
    return;
  }
  // The scratch still holds the text converted before this one. It is shared by every call on the
  // page, so two calls must not overlap.
  converted_.clear();
  if (cp949_) cp949_->convert(bytes, converted_);
  // With the built-in table, its output is judged by whether it is valid UTF-8; without the table,
  // iconv does the conversion and its own answer decides.
  if (cp949_ ? is_valid_utf8(converted_.view()) : to_utf8_.convert("CP949", bytes, converted_)) {
    append_utf8_shown(out, converted_.view());
    return;
  }
  // Neither: ASCII as it is, every other byte by its value.
  for (const char c : bytes) {
    // ASCII still goes through the escaping, one character at a time, so an ampersand or a control
    // byte comes out here as it does elsewhere.
    if (static_cast<unsigned char>(c) < 0x80)
      append_utf8_shown(out, std::string_view(&c, 1));
    else
      append_hex(out, static_cast<unsigned char>(c));
  }
}

// The reference stays good as more folders come, since a std::map does not move its nodes;
// add_message relies on this when it keeps the address. The caller must hold the mutex.
ReportPage::Folder& ReportPage::folder_of(std::string_view input, bool mail) {
  const std::string_view name = folder_name(input, mail);
  if (const auto found = folders_.find(name); found != folders_.end()) return found->second;
  // One place is kept for the common entry: with 999 folders known, the next new name goes there
  // and makes it the 1000th. Names known before were found above and go on counting under their
  // own.
  if (folders_.size() + 1 >= most_folders) return folders_["(other folders)"];
  return folders_[std::string(name)];
}

void ReportPage::add_message(Input& input, const MessageEvent& m) {
  const bool restored_lines = m.restored_lines > 0 || m.restored_parts > 0;
  // One kind a message, the first that fits, so the four kinds add up to the number of messages. A
  // message with lines both restored and decoded from Base64 counts as restored alone.
  const Done done = restored_lines                 ? restored
                    : m.quoted_printable + m.base64 + m.shifted > 0 || m.header_words > 0 ? decoded
                    : m.changed()                  ? converted
                                                   : unchanged;
  const bool unsure = m.unsure_lines > 0;
  const bool warned = m.warnings > 0 || m.unreadable > 0;
  // What depends on the message alone is worked out before this; the counts, the input's folder
  // and the row buffer are touched only after it.
  const std::lock_guard lock(mutex_);
  ++messages_;
  ++done_[done];
  const int year = year_of(m.date);
  // 1970 has slot 0, 1998 slot 28 and 2069 slot 99; slot 100, the last, takes the messages without
  // a year.
  ++by_year_[year == 0 ? by_year_.size() - 1 : static_cast<std::size_t>(year - first_year)][done];
  unsure_ += static_cast<std::uint64_t>(unsure);
  warned_ += static_cast<std::uint64_t>(warned);
  // Done at an input's first message only: its later ones reuse the folder and the escaped name. A
  // message came of it, so the input is mail.
  if (input.folder_ == nullptr) {
    input.folder_ = &folder_of(input.name_, true);
    append_shown(input.shown_, input.name_);
  }
  Folder& folder = *static_cast<Folder*>(input.folder_);
  ++folder.messages;
  folder.changed += static_cast<std::uint64_t>(m.changed());
  folder.restored += static_cast<std::uint64_t>(done == restored);
  folder.unsure += static_cast<std::uint64_t>(unsure);
  folder.warned += static_cast<std::uint64_t>(warned);
  // Every flagged message is listed; the others up to the limit.
  const bool flagged = unsure || warned;
  // Flagged messages neither meet this limit nor use it up. One left out has already been counted
  // above, and is missing only from the list.
  if (!flagged && listed_unflagged_ >= settings_.listed_unflagged) {
    ++folder.unlisted;
    return;
  }
  listed_unflagged_ += static_cast<std::uint64_t>(!flagged);
  ++listed_;
  append_row(input.shown_, m, done, unsure, warned);
}

// Builds the whole row in row_, whose room is used again from row to row, and hands it on in one
// piece. The cells must keep the order of the headings in write_page; the style sheet also picks
// out the fifth, the Subject.
void ReportPage::append_row(std::string_view shown_input, const MessageEvent& m, Done done, bool unsure, bool warned) {
  std::string& r = row_;
  r.clear();
  r.append("<tr data-f=\"");
  r.append(done_names[done]);
  // Words parted by spaces, which the script matches whole. That is how "changed" and "unchanged"
  // stay apart.
  if (m.changed()) r.append(" changed");
  if (unsure) r.append(" unsure");
  if (warned) r.append(" warning");
  r.append("\"><td>");
  r.append(shown_input);
  r.append("</td><td class=n>");
  append_number(r, m.message);
  r.append("</td><td>");
  append_shown(r, m.date);
  r.append("</td><td>");
  append_shown(r, m.from);
  r.append("</td><td><span class=subject>");
  append_shown(r, m.subject);
  r.append("</span>");
  // The Subject as it came is added only where it differs from the one written.
  if (m.subject_came != m.subject) {
    r.append("<div class=came>");
    append_shown(r, m.subject_came);
    r.append("</div>");
  }
  if (!m.least_sure.empty()) {
    r.append("<details><summary>");
    // The number is the message's count of unsure lines, while the lines shown are those the event
    // carries in least_sure.
    append_number(r, m.unsure_lines);
    r.append(m.unsure_lines == 1 ? " line" : " lines");
    r.append(" to look at</summary>");
    for (const UnsureLine& l : m.least_sure) {
      char sure[32];
      std::snprintf(sure, sizeof sure, "%.2f", l.sureness);
      r.append("<div class=line><code class=came>");
      append_shown(r, l.came);
      r.append("</code><code>");
      append_shown(r, l.written);
      r.append("</code><span class=sure>").append(sure).append("</span></div>");
    }
    r.append("</details>");
  }
  r.append("</td><td>");
  const auto part = [&r](std::uint64_t n, std::string_view what) {
    if (n == 0) return;
    // The cell's opening tag ends in an angle bracket and none of the words do, so this tells
    // whether something was written before. Two from Base64 and one restored line give "2 from
    // Base64; 1 line restored".
    if (r.back() != '>') r.append("; ");
    append_number(r, n);
    r.push_back(' ');
    r.append(what);
  };
  part(m.quoted_printable, "from Quoted-Printable");
  part(m.base64, "from Base64");
  part(m.shifted, "from ISO-2022-KR");
  part(m.restored_lines, m.restored_lines == 1 ? "line restored" : "lines restored");
  part(m.header_words, m.header_words == 1 ? "header line decoded" : "header lines decoded");
  part(m.converted, settings_.utf8 ? "to UTF-8" : "converted");
  part(m.copied, m.copied == 1 ? "part copied" : "parts copied");
  // By the same test, the cell is still empty when every count was 0.
  if (r.back() == '>') r.append("as it was");
  r.append("</td><td>");
  if (unsure) r.append("<span class=\"flag unsure\">unsure</span>");
  if (warned) {
    r.append("<span class=\"flag warning\">");
    // One flag a row: where a message has both warnings and unreadable bytes, the warnings are
    // named.
    r.append(m.warnings > 0 ? "cut or nested multipart" : "bytes in no charset");
    r.append("</span>");
  }
  r.append("</td></tr>\n");
  row_sink_.append(r);
}

void ReportPage::input_done(std::string_view name, std::string_view outcome, bool written, std::uint64_t messages,
                        std::string_view why) {
  const std::lock_guard lock(mutex_);
  ++inputs_;
  inputs_written_ += static_cast<std::uint64_t>(written);
  // An input that was read but not put in place adds nothing here, which is how the glance can
  // tell messages read from messages written.
  if (written) messages_written_ += messages;
  // Must come to the same folder as add_message did for this input, or its files and its messages
  // would stand in different rows. Having had messages is therefore enough to make it mail.
  Folder& folder = folder_of(name, outcome == "converted" || outcome == "up to date" || messages > 0);
  ++folder.files;
  folder.files_written += static_cast<std::uint64_t>(written);
  if (outcome != "failed") return;
  ++inputs_failed_;
  ++folder.files_failed;
  constexpr std::uint64_t listed = 100;
  // Only the listing stops after 100; the failures were counted above. The items are escaped as
  // they are made, and write_glance puts them in as they stand.
  if (failures_listed_++ >= listed) return;
  failures_.append("<li>");
  append_shown(failures_, name);
  failures_.append(": ");
  append_shown(failures_, why);
  if (messages > 0) {
    failures_.append(" (");
    append_number(failures_, messages);
    failures_.append(messages == 1 ? " message read, not written)" : " messages read, not written)");
  }
  failures_.append("</li>\n");
}

namespace {

// Style and script both stand inside the page, so it needs no other file. The class names and ids
// used here are set by append_row and the write functions below, and must change together with
// them.
constexpr std::string_view page_head = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content="ksmend">
<title>ksmend report</title>
<style>
:root { --ink: #1c1917; --faint: #78716c; --rule: #e7e5e4; --paper: #fafaf9; }
* { box-sizing: border-box; }
body { margin: 0; padding: 1.5rem 2rem 4rem; font: 14px/1.45 system-ui, "Nanum Gothic", "NanumGothic", sans-serif;
       color: var(--ink); background: var(--paper); }
h1 { font-size: 1.6rem; margin: 0 0 .2rem; }
h2 { font-size: 1.15rem; margin: 2rem 0 .6rem; }
.what { color: var(--faint); margin: 0; word-break: break-all; }
.figures { display: flex; flex-wrap: wrap; gap: .75rem; margin: 1rem 0; padding: 0; }
.figures div { background: #fff; border: 1px solid var(--rule); border-radius: 8px; padding: .6rem .9rem; min-width: 9.5rem; }
.figures dt { color: var(--faint); font-size: .8rem; }
.figures dd { margin: 0; font-size: 1.5rem; font-weight: 600; font-variant-numeric: tabular-nums; }
.why { color: #b45309; }
.columns { display: flex; flex-wrap: wrap; gap: 2rem; align-items: flex-start; }
table { border-collapse: collapse; background: #fff; }
th, td { text-align: left; padding: .3rem .6rem; border-bottom: 1px solid var(--rule); vertical-align: top; }
th { font-size: .8rem; color: var(--faint); font-weight: 600; position: sticky; top: 0; background: #fff; }
td.n, .counts td:last-child, .folders td:not(:first-child) { text-align: right; font-variant-numeric: tabular-nums; }
.came { color: var(--faint); font-size: .85em; }
code { font-family: ui-monospace, "Nanum Gothic Coding", monospace; font-size: .85em; display: block; white-space: pre-wrap; word-break: break-all; }
details { margin-top: .25rem; }
summary { cursor: pointer; color: #b45309; font-size: .85em; }
.line { border-left: 3px solid #fbbf24; padding-left: .5rem; margin: .3rem 0; }
.sure { font-size: .75em; color: var(--faint); }
.flag { display: inline-block; border-radius: 4px; padding: 0 .35rem; font-size: .75rem; margin-right: .2rem; }
.flag.unsure { background: #fef3c7; color: #92400e; }
.flag.warning { background: #fee2e2; color: #991b1b; }
.controls { display: flex; flex-wrap: wrap; gap: .4rem; align-items: center; margin: .5rem 0 1rem; }
.controls button { border: 1px solid var(--rule); background: #fff; border-radius: 6px; padding: .3rem .7rem; cursor: pointer; font: inherit; }
.controls button[aria-pressed="true"] { background: var(--ink); color: #fff; }
.controls input { padding: .35rem .6rem; border: 1px solid var(--rule); border-radius: 6px; min-width: 16rem; font: inherit; }
#messages { width: 100%; }
#messages td:nth-child(5) { min-width: 18rem; }
.legend span { display: inline-block; width: .8rem; height: .8rem; border-radius: 2px; margin: 0 .3rem 0 .8rem; vertical-align: -1px; }
.note { color: var(--faint); }
</style>
</head>
<body>
)";

// Reads the rows once, as it runs, so it must come after the table. Each row's text is kept in
// lower case and its flags with a space at both ends, so a search or filter is a plain substring
// test. The choice is kept in the address after the hash and read back on loading, which also
// allows a filter without a button, such as "decoded".
constexpr std::string_view page_script = R"(<script>
(function () {
  var rows = Array.prototype.slice.call(document.querySelectorAll('#messages tbody tr'));
  var text = rows.map(function (r) { return r.textContent.toLowerCase(); });
  var flags = rows.map(function (r) { return ' ' + r.getAttribute('data-f') + ' '; });
  var buttons = document.querySelectorAll('.controls button');
  var search = document.getElementById('search');
  var shown = document.getElementById('shown');
  var state = { filter: 'all', q: '' };
  location.hash.replace(/^#/, '').split('&').forEach(function (pair) {
    var kv = pair.split('=');
    if (kv[0] === 'filter' && kv[1]) state.filter = decodeURIComponent(kv[1]);
    if (kv[0] === 'q' && kv[1]) state.q = decodeURIComponent(kv[1].replace(/\+/g, ' '));
  });
  function apply() {
    var q = state.q.toLowerCase(), n = 0;
    for (var i = 0; i < rows.length; i++) {
      var ok = (state.filter === 'all' || flags[i].indexOf(' ' + state.filter + ' ') >= 0) &&
               (q === '' || text[i].indexOf(q) >= 0);
      rows[i].hidden = !ok;
      if (ok) n++;
    }
    shown.textContent = n;
    for (var k = 0; k < buttons.length; k++)
      buttons[k].setAttribute('aria-pressed', buttons[k].getAttribute('data-filter') === state.filter ? 'true' : 'false');
    var hash = 'filter=' + encodeURIComponent(state.filter) + (state.q ? '&q=' + encodeURIComponent(state.q) : '');
    if (history.replaceState) history.replaceState(null, '', '#' + hash);
  }
  for (var k = 0; k < buttons.length; k++)
    buttons[k].addEventListener('click', function () { state.filter = this.getAttribute('data-filter'); apply(); });
  search.value = state.q;
  search.addEventListener('input', function () { state.q = search.value; apply(); });
  apply();
  document.body.setAttribute('data-ready-ms', String(Math.round(performance.now())));
})();
</script>
</body>
</html>
)";

void put(ByteSink& out, std::string_view text) { out.append(text); }

}  // namespace

int ReportPage::write_page(const FilterStats& totals, std::uint64_t warnings, std::uint64_t bytes_written, ByteSink& out) {
  // Held until the page is done. The mutex is not recursive, so the functions called from here
  // must not take it themselves.
  const std::lock_guard lock(mutex_);
  put(out, page_head);
  std::string h = "<header><h1>ksmend report</h1><p class=what>";
  append_shown(h, settings_.title);
  h.append("</p></header>\n");
  put(out, h);
  write_glance(totals, warnings, bytes_written, out);
  // With a single folder the table would only repeat the glance.
  if (folders_.size() > 1) write_folders(out);
  std::string list = "<section id=list><h2>Messages</h2>\n<div class=controls>";
  for (const auto& [filter, label] : std::array<std::pair<std::string_view, std::string_view>, 6>{
           {{"all", "all"}, {"changed", "changed"}, {"restored", "restored"}, {"unsure", "unsure"},
            {"warning", "warnings"}, {"unchanged", "as they were"}}}) {
    list.append("<button type=button data-filter=\"").append(filter).append("\">").append(label).append("</button>");
  }
  list.append("<input id=search type=search placeholder=\"search Subjects, senders, folders\" aria-label=search>");
  list.append("<span><output id=shown>");
  append_number(list, listed_);
  list.append("</output> shown</span></div>\n<p class=note>");
  append_number(list, listed_);
  list.append(listed_ == 1 ? " message listed of " : " messages listed of ");
  append_number(list, messages_);
  list.append(": every one flagged unsure or with a warning, and the others up to ");
  append_number(list, settings_.listed_unflagged);
  list.append(".</p>\n<table id=messages><thead><tr><th>folder</th><th>#</th><th>date</th><th>from</th>"
              "<th>Subject (as written, and as it came)</th><th>what was done</th><th>flags</th></tr></thead>\n"
              "<tbody>\n");
  put(out, list);
  // The last rows may still be in the sink's buffer, and replay sees only what has reached rows_.
  row_sink_.flush();
  // An error is kept and not returned at once, so the table and page are still closed after rows
  // that could not be read back.
  const int error = rows_.replay(out);
  put(out, "</tbody></table></section>\n");
  put(out, page_script);
  return error;
}

void ReportPage::write_glance(const FilterStats& totals, std::uint64_t warnings, std::uint64_t bytes_written,
                          ByteSink& out) {
  std::string g = "<section id=glance><h2>At a glance</h2>\n<dl class=figures>\n";
  // The label goes in unescaped, as does the one in count below, which uses that for its indenting
  // spaces. Only literals belong there.
  const auto figure = [&g](std::string_view stat, std::string_view label, std::uint64_t n) {
    g.append("<div><dt>").append(label).append("</dt><dd data-stat=\"").append(stat).append("\">");
    append_number(g, n);
    g.append("</dd></div>\n");
  };
  figure("messages", "messages read", totals.messages);
  figure("messages-written", "messages written", messages_written_);
  // Every message has just one kind, so this cannot fall below zero.
  figure("changed", "changed", messages_ - done_[unchanged]);
  figure("restored-messages", "restored from stripped Korean", done_[restored]);
  figure("unsure", "unsure", unsure_);
  figure("warnings", "warnings", warnings);
  g.append("</dl>\n");
  if (messages_written_ != totals.messages || inputs_failed_ > 0) {
    g.append("<p class=why>Not every message read was written: ");
    append_number(g, inputs_failed_);
    g.append(inputs_failed_ == 1 ? " input failed, and its output was not put in place.</p>\n<ul class=why>"
                                 : " inputs failed, and their outputs were not put in place.</p>\n<ul class=why>");
    g.append(failures_).append("</ul>\n");
  }
  g.append("<div class=columns><table class=counts><tbody>\n");
  const auto count = [&g](std::string_view stat, std::string_view label, std::uint64_t n) {
    g.append("<tr><td>").append(label).append("</td><td data-stat=\"").append(stat).append("\">");
    append_number(g, n);
    g.append("</td></tr>\n");
  };
  const PartCounts& p = totals.parts;
  count("text-parts", "text parts", p.text);
  count("quoted-printable", "&nbsp; decoded from Quoted-Printable", p.quoted_printable);
  count("base64", "&nbsp; decoded from Base64", p.base64);
  count("shifted", "&nbsp; shifted from ISO-2022-KR", p.shifted);
  count("restored", "&nbsp; restored from stripped Korean", p.restored);
  count("converted", "&nbsp; converted to the output charset", p.converted);
  count("as-they-are", "&nbsp; with nothing to change", p.as_they_are);
  count("copied", "parts copied byte for byte", p.copied);
  count("attachments", "&nbsp; attachments among them", p.attachments);
  count("lines-read", "lines read", totals.lines_read);
  count("lines-restored", "&nbsp; restored from stripped Korean", totals.lines_by_type[LINE_NOMSB]);
  count("bytes-read", "bytes read", totals.bytes_read);
  count("bytes-written", "bytes written", bytes_written);
  g.append("</tbody></table>\n<table class=counts><thead><tr><th>charset (label &rarr; written)</th><th>parts</th></tr>"
           "</thead><tbody>\n");
  for (const auto& [label, n] : p.charsets) {
    g.append("<tr><td data-charset>");
    // The label goes through append_shown, unlike the fixed ones above.
    append_shown(g, label);
    g.append("</td><td>");
    append_number(g, n);
    g.append("</td></tr>\n");
  }
  g.append("</tbody></table></div>\n");
  put(out, g);
  write_chart(out);
  put(out, "</section>\n");
}

void ReportPage::write_chart(ByteSink& out) const {
  // The years that hold messages, first to last, and a bar for no date.
  std::size_t first = by_year_.size() - 1;
  // Starting with first at the far end and last at 0 makes the range empty until a year with
  // messages is found; if none is, first stays greater than last and no year gets a bar.
  std::size_t last = 0;
  // Stops short of the last slot, which holds the undated messages and is no year.
  for (std::size_t y = 0; y + 1 < by_year_.size(); ++y) {
    const bool any = std::ranges::any_of(by_year_[y], [](std::uint64_t n) { return n > 0; });
    if (any) {
      first = std::min(first, y);
      last = std::max(last, y);
    }
  }
  const bool undated = std::ranges::any_of(by_year_.back(), [](std::uint64_t n) { return n > 0; });
  std::vector<std::size_t> bars;
  if (first <= last)
    for (std::size_t y = first; y <= last; ++y) bars.push_back(y);
  // Years without messages between the first and last keep their place, so the axis is even; the
  // undated bar stands after them all.
  if (undated) bars.push_back(by_year_.size() - 1);
  if (bars.empty()) return;
  // Starting at 1 keeps the division below from ever being by zero.
  std::uint64_t most = 1;
  for (const std::size_t y : bars) {
    std::uint64_t sum = 0;
    for (const std::uint64_t n : by_year_[y]) sum += n;
    most = std::max(most, sum);
  }
  constexpr double height = 160;
  // Ten bars would get 76 each and are held to 48, making the drawing 520 wide; fifty get 15.2.
  const double step = std::clamp(760.0 / static_cast<double>(bars.size()), 6.0, 48.0);
  const double width = step * static_cast<double>(bars.size()) + 40;
  std::string svg = "<figure id=years><svg role=img aria-label=\"messages by year\" width=\"";
  append_number(svg, static_cast<std::uint64_t>(width));
  svg.append("\" height=\"200\" viewBox=\"0 0 ");
  append_number(svg, static_cast<std::uint64_t>(width));
  svg.append(" 200\" xmlns=\"http://www.w3.org/2000/svg\">\n");
  char buf[160];
  for (std::size_t k = 0; k < bars.size(); ++k) {
    const auto& counts = by_year_[bars[k]];
    const double x = 20 + step * static_cast<double>(k);
    // The foot of the bar, at 170. SVG counts downwards, so each kind is stacked by taking its
    // height off y before it is drawn. With 120 in the fullest year, 30 messages are 40 high and
    // reach from 170 up to 130.
    double y = 10 + height;
    for (std::size_t d = 0; d < kinds_done; ++d) {
      if (counts[d] == 0) continue;
      const double h = height * static_cast<double>(counts[d]) / static_cast<double>(most);
      y -= h;
      // The colour is passed as a C string, which holds only because the table's views cover whole
      // literals, ending zero and all.
      std::snprintf(buf, sizeof buf, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\">", x, y,
                    step * 0.8, h, done_colours[d].data());
      svg.append(buf).append("<title>");
      const bool no_date = bars[k] + 1 == by_year_.size();
      if (no_date)
        svg.append("no date");
      else
        append_number(svg, first_year + bars[k]);
      svg.append(": ");
      append_number(svg, counts[d]);
      svg.append(" ").append(done_words[d]).append("</title></rect>\n");
    }
    // A label under every bar where they fit, else every fifth year.
    const bool no_date = bars[k] + 1 == by_year_.size();
    // Up to 25 bars leave a step of 30 or more and each gets its label; beyond that only years
    // such as 1995 and 2000 do, and the undated bar still has its question mark.
    if (step >= 30 || no_date || (first_year + bars[k]) % 5 == 0) {
      std::snprintf(buf, sizeof buf, "<text x=\"%.1f\" y=\"190\" font-size=\"11\" fill=\"#78716c\">", x);
      svg.append(buf);
      if (no_date)
        svg.append("?");
      else
        append_number(svg, first_year + bars[k]);
      svg.append("</text>\n");
    }
  }
  svg.append("</svg><figcaption class=legend>Messages by year (of their Date), by what was done:");
  for (std::size_t d = 0; d < kinds_done; ++d)
    svg.append("<span style=\"background:").append(done_colours[d]).append("\"></span>").append(done_words[d]);
  svg.append("</figcaption></figure>\n");
  put(out, svg);
}

void ReportPage::write_folders(ByteSink& out) {
  std::string f = "<section id=folders><h2>By folder</h2>\n<table class=folders><thead><tr><th>folder</th>"
                  "<th>files</th><th>failed</th><th>messages</th><th>changed</th><th>restored</th><th>unsure</th>"
                  "<th>warnings</th><th>not listed</th></tr></thead><tbody>\n";
  // The map keeps its names in byte order, and so the table does too. The names are raw bytes,
  // escaped only here.
  for (const auto& [name, folder] : folders_) {
    f.append("<tr><td>");
    append_shown(f, name);
    f.append("</td>");
    // The order must be that of the headings above, from files to not listed.
    for (const std::uint64_t n : {folder.files, folder.files_failed, folder.messages, folder.changed, folder.restored,
                                  folder.unsure, folder.warned, folder.unlisted}) {
      f.append("<td>");
      append_number(f, n);
      f.append("</td>");
    }
    f.append("</tr>\n");
  }
  f.append("</tbody></table></section>\n");
  put(out, f);
}

}  // namespace ksmend
