// A SAX reader of a JSON document's top-level object by the launcher's reading rules:
// it reports, in document order, each value of a member whose key names one of the
// fields (exact key first, then letter case ignored); other members and nested values
// pass unseen. Only sources that parse JSON include it (it needs nlohmann/json).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "json/json_reader.h"

namespace mivo::json {

struct MemberValue {
  enum class Kind { Null, String, Integer, Unsigned, Float, Boolean, Object, Array, Binary };
  Kind kind = Kind::Null;
  std::string text;                 // for String
  std::int64_t integer = 0;         // for Integer
  std::uint64_t unsignedValue = 0;  // for Unsigned

  static MemberValue of(Kind kind) {
    MemberValue value;
    value.kind = kind;
    return value;
  }
};

class TopLevelMembers : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TopLevelMembers(std::span<const std::string_view> keys) : keys_(keys) {}

  bool topLevelObject = false;
  bool topLevelNull = false;

  bool null() override { return scalar(MemberValue::of(MemberValue::Kind::Null)); }
  bool boolean(bool) override { return scalar(MemberValue::of(MemberValue::Kind::Boolean)); }
  bool number_integer(number_integer_t value) override {
    MemberValue member = MemberValue::of(MemberValue::Kind::Integer);
    member.integer = value;
    return scalar(std::move(member));
  }
  bool number_unsigned(number_unsigned_t value) override {
    MemberValue member = MemberValue::of(MemberValue::Kind::Unsigned);
    member.unsignedValue = value;
    return scalar(std::move(member));
  }
  bool number_float(number_float_t, const string_t&) override {
    return scalar(MemberValue::of(MemberValue::Kind::Float));
  }
  bool string(string_t& value) override {
    MemberValue member = MemberValue::of(MemberValue::Kind::String);
    member.text = std::move(value);
    return scalar(std::move(member));
  }
  bool binary(binary_t&) override { return scalar(MemberValue::of(MemberValue::Kind::Binary)); }
  bool start_object(std::size_t) override { return open(MemberValue::Kind::Object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(MemberValue::Kind::Array); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 1 && topLevelObject) pendingField_ = matchFieldKey(name, keys_);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 protected:
  // A value of the member naming field `field` (an index into the keys).
  virtual void member(std::size_t field, const MemberValue& value) = 0;

 private:
  bool scalar(MemberValue value) {
    if (depth_ == 0) topLevelNull = value.kind == MemberValue::Kind::Null;
    if (depth_ == 1 && topLevelObject && pendingField_ < keys_.size()) member(pendingField_, value);
    return true;
  }
  bool open(MemberValue::Kind kind) {
    if (depth_ == 0) topLevelObject = kind == MemberValue::Kind::Object;
    if (depth_ == 1 && topLevelObject && pendingField_ < keys_.size()) {
      member(pendingField_, MemberValue::of(kind));
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::span<const std::string_view> keys_;
  std::size_t depth_ = 0;
  std::size_t pendingField_ = 0;
};

}  // namespace mivo::json
