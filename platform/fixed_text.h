// Text built in a fixed buffer, with no allocation and none of the C runtime's
// formatting: for the crash handlers, where the heap or the runtime may be what failed.
#pragma once

#include <cstddef>

namespace mivo::platform {

template <typename Char, std::size_t N>
class FixedText {
 public:
  // Appends `part` (ASCII when its characters are of another width), cut at the end.
  template <typename From>
  void add(const From* part) {
    while (*part && size_ + 1 < N) text_[size_++] = static_cast<Char>(*part++);
  }
  template <typename From, std::size_t M>
  void add(const FixedText<From, M>& other) {
    add(other.data());
  }
  // Appends `value` in `base` (lower-case digits), at least `digits` digits long.
  void number(unsigned long long value, int digits = 1, unsigned base = 10) {
    Char reversed[24] = {};
    int count = 0;
    do {
      const unsigned digit = static_cast<unsigned>(value % base);
      reversed[count++] = static_cast<Char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
      value /= base;
    } while ((value || count < digits) && count < 20);
    while (count && size_ + 1 < N) text_[size_++] = reversed[--count];
  }
  // The log's time stamp, "YYYY-MM-DD hh:mm:ssZ " (UTC).
  void timestamp(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                 unsigned second) {
    number(year, 4);
    add("-");
    number(month, 2);
    add("-");
    number(day, 2);
    add(" ");
    number(hour, 2);
    add(":");
    number(minute, 2);
    add(":");
    number(second, 2);
    add("Z ");
  }
  const Char* data() const { return text_; }  // always terminated
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  Char text_[N] = {};
  std::size_t size_ = 0;
};

// The length of the time stamp above.
inline constexpr std::size_t kTimestampLength = 21;

}  // namespace mivo::platform
