/*
 * Turns KeyValues text into a tree of pairs and blocks. The tokenizer hands out texts and braces
 * one at a time; parseKeyValues takes a key and then its value or opening brace, and keeps a stack
 * of pointers to the blocks still open. A malformed token or an unbalanced brace discards the
 * whole tree.
 */
#include "settings/key_values.h"

#include "platform/ascii_case.h"

namespace mivo::settings {
namespace {

enum class TokenKind { Text, Open, Close, End, Bad };

struct Token {
  TokenKind kind;
  std::string text;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  Token next() {
    skipSpaceAndComments();
    if (at_ >= text_.size()) return {TokenKind::End, {}};
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      return {TokenKind::Open, {}};
    }
    if (c == '}') {
      ++at_;
      return {TokenKind::Close, {}};
    }
    if (c == '"') return quoted();
    std::string bare;
    // The character that ends a bare word is left for the next call, so key{ gives a Text and then
    // an Open. A // in the middle of a word belongs to the word.
    while (at_ < text_.size() && !isSpace(text_[at_]) && text_[at_] != '{' && text_[at_] != '}' &&
           text_[at_] != '"') {
      bare.push_back(text_[at_++]);
    }
    return {TokenKind::Text, std::move(bare)};
  }

 private:
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  void skipSpaceAndComments() {
    for (;;) {
      while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
      if (text_.substr(at_).starts_with("//")) {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
        // Starts over, since more space or another comment may follow.
        continue;
      }
      return;
    }
  }

  Token quoted() {
    ++at_;  // the opening quote
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return {TokenKind::Text, std::move(out)};
      // A backslash that is the last character of the text is stored as it stands; the loop then
      // ends without a closing quote and the token is Bad.
      if (c == '\\' && at_ < text_.size()) {
        const char escaped = text_[at_++];
        switch (escaped) {
          case '\\':
          case '"':
            out.push_back(escaped);
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 't':
            out.push_back('\t');
            break;
          default:  // not an escape: both characters stand
            out.push_back('\\');
            out.push_back(escaped);
        }
        continue;
      }
      out.push_back(c);
    }
    return {TokenKind::Bad, {}};  // no closing quote
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

const KeyValue* KeyValue::find(std::string_view wanted) const {
  // With duplicate keys the first in file order is found.
  for (const KeyValue& child : children) {
    if (platform::equalsIgnoringAsciiCase(child.key, wanted)) return &child;
  }
  return nullptr;
}

std::optional<std::vector<KeyValue>> parseKeyValues(std::string_view text) {
  // The blocks being filled, innermost last: no recursion, whatever the input.
  KeyValue root;
  root.isBlock = true;
  // The root stays at the bottom, so a size of 1 means that no block is open.
  std::vector<KeyValue*> open = {&root};
  Tokenizer tokens(text);
  for (;;) {
    Token key = tokens.next();
    switch (key.kind) {
      case TokenKind::End:
        if (open.size() != 1) return std::nullopt;  // a block never closed
        return std::move(root.children);
      case TokenKind::Close:
        if (open.size() == 1) return std::nullopt;  // a "}" that closes nothing
        open.pop_back();
        continue;
      case TokenKind::Open:
      case TokenKind::Bad:
        return std::nullopt;
      case TokenKind::Text:
        break;
    }
    Token value = tokens.next();
    KeyValue pair;
    pair.key = std::move(key.text);
    if (value.kind == TokenKind::Text) {
      pair.value = std::move(value.text);
      open.back()->children.push_back(std::move(pair));
    } else if (value.kind == TokenKind::Open) {
      // The root counts too: at a limit of 32, the 32nd nested block is opened at size 32 and the
      // 33rd is refused at size 33.
      if (open.size() > kMaxKeyValuesNesting) return std::nullopt;
      pair.isBlock = true;
      open.back()->children.push_back(std::move(pair));
      // Points into the parent's vector, which would move its elements if it grew. It cannot grow
      // while this block is open, because new pairs go to the innermost block only.
      open.push_back(&open.back()->children.back());
    } else {
      return std::nullopt;  // a key without a value
    }
  }
}

}  // namespace mivo::settings
