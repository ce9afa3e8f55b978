// JSON text read without building values. One pass checks a text as the parser checks it
// (RFC 8259, strings in UTF-8) and notes where each value lies, so that text which is only
// forwarded is neither parsed into values nor written again. A value is "canonical" when writing
// its parsed form gives back the same bytes: compact, object keys in ascending byte order without
// repeats or escapes, strings escaped only where the writer escapes, numbers written as whole
// numbers of at most 18 digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::rawjson {

enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

class Document {
 public:
  using Node = std::uint32_t;  // a value's place in the document; the whole text is node 0

  // The values of `text` (which must outlive the document), or none when it is not one valid JSON
  // value (whitespace may surround it) or is nested deeper than the scan follows.
  static std::optional<Document> scan(std::string_view text);

  Kind kind(Node n) const { return nodes_[n].kind; }
  bool canonical(Node n) const { return nodes_[n].canonical; }
  std::string_view text(Node n) const { return text_.substr(nodes_[n].begin, nodes_[n].end - nodes_[n].begin); }
  // A member's key as written between its quotes (escapes not undone); empty for items.
  std::string_view key(Node n) const { return text_.substr(nodes_[n].key_begin, nodes_[n].key_size); }

  // The members of an object or the items of an array, in order: first_child, then next_sibling
  // until none is left.
  std::optional<Node> first_child(Node n) const {
    return n + 1 < nodes_[n].after ? std::optional<Node>(n + 1) : std::nullopt;
  }
  std::optional<Node> next_sibling(Node parent, Node child) const {
    const Node next = nodes_[child].after;
    return next < nodes_[parent].after ? std::optional<Node>(next) : std::nullopt;
  }
  // The first member of the object `n` whose key is written as `key`.
  std::optional<Node> member(Node n, std::string_view key) const;

  // Whether the number `n` is one the parser keeps as a non-negative integer.
  bool is_index(Node n) const;

 private:
  struct Entry {
    Kind kind;
    bool canonical;
    std::uint32_t begin, end;
    std::uint32_t key_begin, key_size;
    Node after;  // the first node past this value's own
  };
  friend class Scanner;
  std::string_view text_;
  std::vector<Entry> nodes_;
};

}  // namespace corvane::rawjson
