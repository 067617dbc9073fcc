// The launcher's JSON reader: RFC 8259 text into a small read-only tree.
//
// Strict where JSON is: numbers by the grammar (no leading zeros, no "+", no bare "."),
// strings in valid UTF-8 with no raw control characters, \u escapes with whole surrogate
// pairs, only space, tab, CR and LF between tokens. One UTF-8 byte-order mark at the very
// start is skipped (editors save one); callers whose files must not carry one refuse it
// themselves. Numbers are classified, never converted to floating point: a non-negative
// integer that fits 64 bits is Unsigned, a negative one that fits is Integer, anything
// else (a fraction, an exponent, too many digits) is Float and carries no value.
//
// It parses without recursion, so hostile nesting costs memory in proportion to its
// length and never the stack; the tree is kept only as deep as a caller asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_nesting.h"

namespace mivo::json {

class Value {
 public:
  enum class Type : unsigned char { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

  Value() = default;
  explicit Value(Type type) : type_(type) {}

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }
  bool isBoolean() const { return type_ == Type::Boolean; }
  bool isString() const { return type_ == Type::String; }
  bool isArray() const { return type_ == Type::Array; }
  bool isObject() const { return type_ == Type::Object; }
  bool isUnsigned() const { return type_ == Type::Unsigned; }
  // Integer or Unsigned: a whole number, whatever its sign.
  bool isWholeNumber() const { return type_ == Type::Integer || type_ == Type::Unsigned; }

  bool boolean() const { return number_ != 0; }
  std::int64_t integer() const { return static_cast<std::int64_t>(number_); }  // Integer
  std::uint64_t unsignedValue() const { return number_; }                      // Unsigned
  // A whole number that fits a signed 64-bit integer, or nothing.
  std::optional<std::int64_t> asInt64() const;
  const std::string& text() const { return text_; }  // String

  // An array's elements, or an object's values (in document order, duplicates kept).
  std::span<const Value> items() const { return items_; }
  // An object's keys, one per item.
  std::span<const std::string> keys() const { return keys_; }
  std::size_t size() const { return items_.size(); }

  // An object's member with exactly this key (the last one when the key repeats), or null.
  const Value* find(std::string_view key) const;
  // Shorthands for a member of one type: nothing when it is missing or of another type.
  std::optional<std::string> stringAt(std::string_view key) const;
  std::optional<std::uint64_t> unsignedAt(std::string_view key) const;

 private:
  friend class Parser;

  Type type_ = Type::Null;
  std::uint64_t number_ = 0;  // a boolean, or an integer's two's-complement bits
  std::string text_;
  std::vector<Value> items_;
  std::vector<std::string> keys_;
};

struct ParseRules {
  // Arrays and objects nested deeper than this make the text refused.
  std::size_t maxDepth = platform::kMaxJsonNesting;
  // Containers deeper than this are checked but not kept: one at the next level appears as
  // an empty array or object, anything below it not at all. 1 keeps a document's top-level
  // members and only the kinds of their nested values.
  std::size_t keptDepth = static_cast<std::size_t>(-1);
  // Whether anything may follow the first value (a status body read for its count).
  bool restIgnored = false;
};

// Rules for reading only a document's top-level members, however deep the rest nests.
inline constexpr ParseRules kTopLevelMembers{static_cast<std::size_t>(-1), 1, false};

// The value `text` holds, or nothing when it is not JSON by the rules above.
std::optional<Value> parseJson(std::string_view text, const ParseRules& rules = {});

}  // namespace mivo::json
