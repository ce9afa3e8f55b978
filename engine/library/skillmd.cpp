/*
 * Reads and rewrites front matter by scanning lines rather than with a YAML parser, and derives
 * folder names from skill names. The reader and the editor both start with split_lines and
 * find_block, which give byte offsets into the caller's text, so an edit can splice one line and
 * leave the other bytes as they were. Values going into a block pass through yaml_scalar, and
 * values read from one line pass through unquote. The functions share no state and can be called
 * in any order.
 */
#include "library/skillmd.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "wire/paths.hpp"
#include "wire/text.hpp"

namespace corvane::engine {

namespace {

// Offsets rather than copies, so an edit can cut the original text at them. "a\r\nb" gives {0, 1,
// 3} and {3, 4, 4}.
struct Line {
  std::size_t begin;  // first byte
  std::size_t end;    // one past the last byte, before the line break
  std::size_t next;   // first byte of the following line
};

// Empty text gives no lines, and a final line break adds no empty line after it.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    // The test against pos keeps an empty line from looking at the byte before its own start.
    std::size_t content_end = end > pos && text[end - 1] == '\r' ? end - 1 : end;
    lines.push_back({pos, content_end, nl == std::string_view::npos ? text.size() : nl + 1});
    pos = lines.back().next;
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The lines of the front matter block: [first, last) between the fences; none without a block.
struct Block {
  std::size_t open = 0;   // index of the opening fence
  std::size_t close = 0;  // index of the closing fence
};
// The opening fence has to be the very first line, and a block that is never closed counts as no
// block. Fences are compared trimmed, so blanks around them do not matter.
std::optional<Block> find_block(std::string_view text, const std::vector<Line>& lines) {
  if (lines.empty()) return std::nullopt;
  std::string_view first = text.substr(lines[0].begin, lines[0].end - lines[0].begin);
  // A UTF-8 byte order mark would keep the fence from matching. It is dropped from this view
  // alone, so the offsets in `lines` still fit the text.
  if (first.substr(0, 3) == "\xEF\xBB\xBF") first.remove_prefix(3);
  if (trim(first) != "---") return std::nullopt;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view l = trim(text.substr(lines[i].begin, lines[i].end - lines[i].begin));
    if (l == "---" || l == "...") return Block{0, i};
  }
  return std::nullopt;
}

// Expects a value already trimmed, since the quotes are looked for at its two ends.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
    std::string out;
    v = v.substr(1, v.size() - 2);
    for (std::size_t i = 0; i < v.size(); ++i) {
      out += v[i];
      // A doubled quote stands for one: the first was just appended and the second is stepped
      // over, so 'it''s' gives it's.
      if (v[i] == '\'' && i + 1 < v.size() && v[i + 1] == '\'') ++i;
    }
    return out;
  }
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    std::string out;
    v = v.substr(1, v.size() - 2);
    for (std::size_t i = 0; i < v.size(); ++i) {
      // A backslash with nothing after it is kept as a plain character.
      if (v[i] != '\\' || i + 1 == v.size()) {
        out += v[i];
        continue;
      }
      char c = v[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
  }
  // A plain scalar ends at a comment.
  if (auto hash = v.find(" #"); hash != std::string_view::npos) v = trim(v.substr(0, hash));
  return std::string(v);
}

}  // namespace

namespace {

// The characters of valid UTF-8 `text` with the byte offset each starts at.
std::vector<std::pair<std::size_t, char32_t>> characters(std::string_view text) {
  std::vector<std::pair<std::size_t, char32_t>> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte alone tells the length, and continuation bytes are not checked, which is why
    // the text must be valid UTF-8.
    const std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For C3 A9 that is 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.emplace_back(i, cp);
    i += len;
  }
  return out;
}

}  // namespace

std::string slugify(std::string_view name) {
  // Lower-cased first, as the wizard does: a mapping may give characters that are neither.
  const std::string lower = unicode_lower(name);
  std::string out;
  std::size_t count = 0;
  bool gap = false;
  const auto chars = characters(lower);
  for (std::size_t k = 0; k < chars.size(); ++k) {
    const auto [at, cp] = chars[k];
    if (!is_letter_or_number(cp)) {
      // A separator is only remembered here and written once another letter or number follows, so
      // the result neither starts nor ends with "-". "  My Skill!! v2 " becomes "my-skill-v2".
      gap = !out.empty();
      continue;
    }
    const std::size_t len = (k + 1 < chars.size() ? chars[k + 1].first : lower.size()) - at;
    // Both limits are tested with the pending "-" counted in, before anything is written. With 63
    // characters and a gap pending, 63 + 1 + 1 exceeds 64, so the name ends there without a
    // trailing "-" and no character is cut in half.
    if (count + (gap ? 1 : 0) + 1 > kMaxSkillSlug || out.size() + (gap ? 1 : 0) + len > kMaxSkillSlugBytes) break;
    if (gap) {
      out += '-';
      ++count;
      gap = false;
    }
    out.append(lower, at, len);
    ++count;
  }
  return out;
}

bool is_plain_folder_name(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.back() == '-' || name.size() > kMaxSkillSlugBytes) return false;
  // Validity has to be settled before characters() below, which relies on it.
  if (!is_valid_utf8(name) || unicode_lower(name) != name) return false;
  const auto chars = characters(name);
  if (chars.size() > kMaxSkillSlug) return false;
  return std::all_of(chars.begin(), chars.end(), [](const auto& c) { return c.second == '-' || is_letter_or_number(c.second); });
}

// A key with nothing after its colon gives an empty string, not an absent value. If a key is
// repeated, the later value replaces the earlier one.
FrontMatter parse_front_matter(std::string_view text) {
  FrontMatter fm;
  const auto lines = split_lines(text);
  auto block = find_block(text, lines);
  if (!block) return fm;
  fm.present = true;
  for (std::size_t i = block->open + 1; i < block->close; ++i) {
    std::string_view l = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
    // Indented lines belong to a nested or block value and are never taken as keys. This also lets
    // the outer loop run over the lines a block scalar has already consumed.
    if (l.empty() || l.front() == ' ' || l.front() == '\t' || l.front() == '#') continue;
    std::size_t colon = l.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = trim(l.substr(0, colon));
    if (key != "name" && key != "description") continue;
    std::string_view raw = trim(l.substr(colon + 1));
    std::string value;
    if (!raw.empty() && (raw.front() == '|' || raw.front() == '>')) {
      // A block scalar: the indented lines that follow, joined into one line.
      for (std::size_t k = i + 1; k < block->close; ++k) {
        std::string_view cont = text.substr(lines[k].begin, lines[k].end - lines[k].begin);
        // The first line that is neither empty nor indented is the next key, so the block scalar
        // ends before it.
        if (!cont.empty() && cont.front() != ' ' && cont.front() != '\t') break;
        std::string_view t = trim(cont);
        // Blank lines are dropped, so "One", an empty line and "two" come out as "One two".
        if (t.empty()) continue;
        if (!value.empty()) value += ' ';
        value += t;
      }
    } else {
      value = unquote(raw);
    }
    (key == "name" ? fm.name : fm.description) = value;
  }
  return fm;
}

std::string with_front_matter_name(std::string_view text, std::string_view name) {
  const auto lines = split_lines(text);
  auto block = find_block(text, lines);
  if (!block) return std::string(text);
  const std::string value = "name: " + yaml_scalar(name);
  for (std::size_t i = block->open + 1; i < block->close; ++i) {
    std::string_view l = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
    std::size_t colon = l.find(':');
    if (l.empty() || l.front() == ' ' || colon == std::string_view::npos || trim(l.substr(0, colon)) != "name") continue;
    // Replace the line and any block-scalar continuation that belonged to it.
    std::size_t stop = i + 1;
    std::string_view raw = trim(l.substr(colon + 1));
    if (!raw.empty() && (raw.front() == '|' || raw.front() == '>'))
      while (stop < block->close && lines[stop].end > lines[stop].begin &&
             (text[lines[stop].begin] == ' ' || text[lines[stop].begin] == '\t'))
        ++stop;
    // The tail starts at the end of the last replaced line, before its line break, so that break
    // is kept, whether "\n" or "\r\n".
    return std::string(text.substr(0, lines[i].begin)) + value +
           std::string(text.substr(lines[stop - 1].end));
  }
  const Line& open = lines[block->open];
  // The added line takes the opening fence's own line break, so a file with "\r\n" does not get
  // mixed endings.
  std::string_view eol = text.substr(open.end, open.next - open.end);
  return std::string(text.substr(0, open.next)) + value + std::string(eol.empty() ? "\n" : eol) +
         std::string(text.substr(open.next));
}

std::string yaml_scalar(std::string_view value) {
  static constexpr std::string_view kWords[] = {"true", "false", "null", "yes", "no", "on", "off", "~"};
  // The emptiness test comes first because front() and back() need a character. The rest refuses
  // what YAML would read as an indicator, a mapping or a comment, such as "a: b".
  bool plain = !value.empty() && value == trim(value) &&
               std::string_view("-?:,[]{}#&*!|>'\"%@`").find(value.front()) == std::string_view::npos &&
               value.find(": ") == std::string_view::npos && value.find(" #") == std::string_view::npos &&
               value.back() != ':';
  if (plain) {
    for (char c : value)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) plain = false;
    // Compared in lower case, so "True" and "NO" are quoted too. The number test below is
    // deliberately broad: "1.5" is quoted, and so is a lone "e".
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (auto w : kWords)
      if (lower == w) plain = false;
    // A value that reads as a number would come back as one.
    if (lower.find_first_not_of("0123456789.+-e_") == std::string::npos) plain = false;
  }
  if (plain) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // The cast matters where char is signed: UTF-8 bytes above 0x7F would be negative and be
        // escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\x";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Both values go through yaml_scalar, so a description holding a line break or ": " cannot break
// out of its line in the block.
std::string initial_skill_md(std::string_view slug, std::string_view description) {
  return "---\nname: " + yaml_scalar(slug) + "\ndescription: " + yaml_scalar(description) + "\n---\n\n# " +
         std::string(slug) + "\n";
}

}  // namespace corvane::engine
