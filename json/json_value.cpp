/*
 * Parses JSON text in one forward pass and answers lookups on the resulting tree. The parser's
 * document() loop alternates between expecting a value and expecting a comma or closing bracket;
 * scalars go straight to attach(), while containers wait on a stack until close() hands them to
 * their parent in the same way. Two stacks carry the nesting: one marks every open container, the
 * other holds only those shallow enough to be kept. A syntax error at any point discards
 * everything built so far and yields nothing.
 */
#include "json/json_value.h"

#include <limits>
#include <utility>

namespace mivo::json {

// The upper half of the unsigned range has no signed counterpart: 9223372036854775807 is returned,
// 9223372036854775808 gives nothing.
std::optional<std::int64_t> Value::asInt64() const {
  if (type_ == Type::Integer) return integer();
  if (type_ == Type::Unsigned && number_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(number_);
  }
  return std::nullopt;
}

// Walks backwards so that the last duplicate wins: {"a":1,"a":2} gives 2 for "a". The index works
// for both vectors because a finished object holds one key per item. The pointer refers into this
// value and is valid only while its items stay in place.
const Value* Value::find(std::string_view key) const {
  for (std::size_t i = keys_.size(); i-- > 0;) {
    if (keys_[i] == key) return &items_[i];
  }
  return nullptr;
}

std::optional<std::string> Value::stringAt(std::string_view key) const {
  const Value* member = find(key);
  if (!member || !member->isString()) return std::nullopt;
  return member->text_;
}

// The sign written in the text decides the type, so "-0" is stored as Integer and gives nothing
// here.
std::optional<std::uint64_t> Value::unsignedAt(std::string_view key) const {
  const Value* member = find(key);
  if (!member || !member->isUnsigned()) return std::nullopt;
  return member->number_;
}

class Parser {
 public:
  Parser(std::string_view text, const ParseRules& rules)
      : at_(text.data()), end_(text.data() + text.size()), rules_(rules) {}

  std::optional<Value> document() {
    if (end_ - at_ >= 3 && at_[0] == '\xEF' && at_[1] == '\xBB' && at_[2] == '\xBF') at_ += 3;
    std::optional<Value> root;
    skipSpace();
    for (;;) {
      // A value is expected here.
      if (at_ == end_) return std::nullopt;
      const char c = *at_;
      if (c == '[' || c == '{') {
        ++at_;
        // Checked before the push, so maxDepth counts the containers open at once: with 1, "[]"
        // passes and "[[]]" is refused.
        if (open_.size() >= rules_.maxDepth) return std::nullopt;
        open_.push_back(c);
        // Depth grows one level at a time, so the kept containers are the outermost ones and the
        // last of built_ is the innermost of them.
        if (open_.size() <= rules_.keptDepth) {
          built_.emplace_back(c == '[' ? Value::Type::Array : Value::Type::Object);
        }
        skipSpace();
        // Only here, right after the opening bracket, may a container end without a value. After a
        // comma the loop demands a value or a key, which is what refuses "[1,]" and "{"a":1,}".
        if (at_ != end_ && *at_ == (c == '[' ? ']' : '}')) {
          ++at_;
          if (!close(root)) return finish(std::move(root));
        } else if (c == '{') {
          if (!key()) return std::nullopt;
          continue;
        } else {
          continue;
        }
      } else {
        Value scalar;
        if (!this->scalar(scalar)) return std::nullopt;
        if (!attach(std::move(scalar), root)) return finish(std::move(root));
      }
      // After a value inside a container: a comma and the next, or the container's end.
      for (;;) {
        skipSpace();
        if (at_ == end_) return std::nullopt;
        // open_ cannot be empty here: attach() and close() return true only while a container is
        // still open.
        const bool inObject = open_.back() == '{';
        if (*at_ == ',') {
          ++at_;
          skipSpace();
          if (inObject && !key()) return std::nullopt;
          break;
        }
        if (*at_ != (inObject ? '}' : ']')) return std::nullopt;
        ++at_;
        if (!close(root)) return finish(std::move(root));
      }
    }
  }

 private:
  // Hands a finished value to its container; false when it was the document itself.
  bool attach(Value&& value, std::optional<Value>& root) {
    // With nothing open, the value is the document itself. Otherwise open_.size() is the parent's
    // depth, and a value whose parent is not kept is dropped after its syntax was checked.
    if (open_.empty()) {
      root = std::move(value);
      return false;
    }
    if (open_.size() <= rules_.keptDepth) {
      built_.back().items_.push_back(std::move(value));
    }
    return true;
  }

  // Ends the innermost container; false when that ended the document.
  bool close(std::optional<Value>& root) {
    // The depth is taken before the pop, as it belongs to the container being ended. With
    // keptDepth 1 and {"a":[[1]]}, the inner array (depth 3) vanishes, the outer one (depth 2) is
    // handed on as an empty array, and the object (depth 1) comes off built_ with that array as
    // its item.
    const std::size_t depth = open_.size();
    const char kind = open_.back();
    open_.pop_back();
    Value finished;
    if (depth <= rules_.keptDepth) {
      finished = std::move(built_.back());
      built_.pop_back();
    } else if (depth == rules_.keptDepth + 1) {
      finished = Value(kind == '[' ? Value::Type::Array : Value::Type::Object);
    } else {
      return true;  // below what is kept: nothing to hand on
    }
    return attach(std::move(finished), root);
  }

  std::optional<Value> finish(std::optional<Value> root) {
    // Without restIgnored only white space may follow, so "1 2" is refused.
    if (!rules_.restIgnored) {
      skipSpace();
      if (at_ != end_) return std::nullopt;
    }
    return root;
  }

  void skipSpace() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  // A member's key and its colon. A kept object holds the key at once, one ahead of the
  // member's value.
  bool key() {
    if (at_ == end_ || *at_ != '"') return false;
    ++at_;
    // The value's later attach() brings items_ level with keys_ again. An unkept key is still
    // decoded, because that is how its escapes and UTF-8 are checked.
    std::string* into = &unkeptKey_;
    if (open_.size() <= rules_.keptDepth) {
      into = &built_.back().keys_.emplace_back();
    } else {
      unkeptKey_.clear();
    }
    if (!string(*into)) return false;
    skipSpace();
    if (at_ == end_ || *at_ != ':') return false;
    ++at_;
    skipSpace();
    return true;
  }

  // Leaves the cursor alone on a mismatch. What follows the word is not looked at here: in
  // "[truex]" it is the search for a comma or bracket that fails.
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  // Needs at least one character at the cursor. For null, the type is already right in a fresh
  // Value; any character that starts no other scalar ends up in number(), which refuses it.
  bool scalar(Value& out) {
    const char c = *at_;
    if (c == '"') {
      ++at_;
      out.type_ = Value::Type::String;
      return string(out.text_);
    }
    if (c == 't' || c == 'f') {
      out.type_ = Value::Type::Boolean;
      out.number_ = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') return literal("null");
    return number(out);
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number(Value& out) {
    const bool negative = at_ != end_ && *at_ == '-';
    if (negative) ++at_;
    if (at_ == end_ || !digit(*at_)) return false;
    // The magnitude, as long as it fits; one more digit makes it a Float.
    std::uint64_t magnitude = 0;
    bool fits = true;
    // A leading zero stands alone: in "[01]" the 1 is left over where a comma or bracket must
    // come, and the text is refused.
    if (*at_ == '0') {
      ++at_;
    } else {
      while (at_ != end_ && digit(*at_)) {
        const unsigned d = static_cast<unsigned>(*at_ - '0');
        // Tests before multiplying, so nothing wraps. With magnitude 1844674407370955161, a next
        // digit 5 still fits (the maximum is 18446744073709551615) and 6 does not. Further digits
        // are consumed but no longer counted.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) fits = false;
        if (fits) magnitude = magnitude * 10 + d;
        ++at_;
      }
    }
    bool whole = true;
    if (at_ != end_ && *at_ == '.') {
      ++at_;
      if (at_ == end_ || !digit(*at_)) return false;
      while (at_ != end_ && digit(*at_)) ++at_;
      whole = false;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (at_ == end_ || !digit(*at_)) return false;
      while (at_ != end_ && digit(*at_)) ++at_;
      whole = false;
    }
    // The negative range reaches one further than the positive: -9223372036854775808 is still an
    // Integer, one less becomes a Float.
    constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
    if (!whole || !fits || (negative && magnitude > kMostNegative)) {
      out.type_ = Value::Type::Float;
    } else if (negative) {
      out.type_ = Value::Type::Integer;
      out.number_ = ~magnitude + 1;  // two's complement of the magnitude
    } else {
      out.type_ = Value::Type::Unsigned;
      out.number_ = magnitude;
    }
    return true;
  }

  int hexDigit() {
    if (at_ == end_) return -1;
    const char c = *at_++;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The four hex digits after "\u", or -1.
  long escapedUnit() {
    long unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hexDigit();
      if (d < 0) return -1;
      unit = unit << 4 | d;
    }
    return unit;
  }

  // Splits the code point into groups of six bits behind a lead byte: U+20AC becomes E2 82 AC. The
  // caller has already joined or refused surrogates.
  static void appendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // The length of the well-formed UTF-8 sequence (RFC 3629) at the cursor, or 0.
  std::size_t utf8Sequence() const {
    // Past the end this reads as 0, which is no valid continuation byte, so a sequence cut off by
    // the end of the text fails without a separate check.
    const auto byte = [&](std::ptrdiff_t i) {
      return i < end_ - at_ ? static_cast<unsigned char>(at_[i]) : 0u;
    };
    const unsigned lead = byte(0);
    const auto tail = [&](std::ptrdiff_t i) { return byte(i) >= 0x80 && byte(i) <= 0xBF; };
    if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
      const unsigned second = byte(1);
      // The second byte's narrower limits shut out overlong forms (after E0), and surrogates
      // (after ED).
      const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
      return second >= low && second <= high && tail(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
      const unsigned second = byte(1);
      // Here the limits shut out overlong forms (after F0) and code points above U+10FFFF (after
      // F4).
      const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
      return second >= low && second <= high && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
  }

  // The rest of a string after its opening quote, decoded onto `out`.
  bool string(std::string& out) {
    for (;;) {
      // Plain characters in runs, copied at once.
      const char* run = at_;
      while (at_ != end_ && *at_ != '"' && *at_ != '\\' && static_cast<unsigned char>(*at_) >= 0x20 &&
             static_cast<unsigned char>(*at_) < 0x80) {
        ++at_;
      }
      out.append(run, at_);
      if (at_ == end_) return false;
      const unsigned char c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t length = utf8Sequence();
        if (length == 0) return false;
        out.append(at_, length);
        at_ += length;
        continue;
      }
      ++at_;  // the backslash
      if (at_ == end_) return false;
      const char escape = *at_++;
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          long unit = escapedUnit();
          if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (!literal("\\u")) return false;
            const long low = escapedUnit();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(out, static_cast<unsigned long>(unit));
          break;
        }
        default:
          return false;
      }
    }
  }

  const char* at_;
  const char* end_;
  // Held by reference, so the rules must outlive the parser; parseJson() uses it up within one
  // expression, which also keeps a defaulted argument alive.
  const ParseRules& rules_;
  std::string open_;           // '[' or '{' for each container not yet closed
  std::vector<Value> built_;   // the kept containers among them, innermost last
  std::string unkeptKey_;      // a key of an object below what is kept
};

std::optional<Value> parseJson(std::string_view text, const ParseRules& rules) {
  return Parser(text, rules).document();
}

}  // namespace mivo::json
