#pragma once
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace lacuret {
// The text of the caches a build keeps in its build tree: numbers, and words written with their length before
// them so that any byte (a line break in a file name) reads back.

// A number in decimal, written in place: a cache of a large project writes hundreds of thousands.
template <typename Number>
void put_number(std::string& text, Number value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, static_cast<std::size_t>(end - digits));
}
inline void put_word(std::string& text, std::string_view word) {
  put_number(text, word.size());
  text += ':';
  text += word;
  text += '\n';
}

// Reads that text; any surprise makes the whole file unusable.
class cache_text_reader {
 public:
  explicit cache_text_reader(std::string_view text) : text_(text) {}

  bool literal(std::string_view expected) {
    if (text_.substr(at_, expected.size()) != expected) return false;
    at_ += expected.size();
    return true;
  }
  // Inlined where it is called: each caller reads numbers of its own kinds, many times over.
  template <typename Number>
  [[gnu::always_inline]] bool number(Number& value, char after) {
    const char* const end = text_.data() + text_.size();
    const char* p = text_.data() + at_;
    bool negative = false;
    if constexpr (std::is_signed_v<Number>)
      if (p < end && *p == '-') {
        negative = true;
        ++p;
      }
    // Eight digits a step, then one by one, checked past nineteen: a cache holds hundreds of thousands of
    // numbers, most of them times of nineteen digits.
    const char* const digits = p;
    std::uint64_t magnitude = 0;
    for (std::uint64_t eight = 0; end - p >= 8 && p - digits < 16 && eight_digits(p, eight); p += 8)
      magnitude = magnitude * 100'000'000 + eight;
    for (; p < end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p - '0');
      if (p - digits < 19)
        magnitude = magnitude * 10 + digit;  // nineteen digits fit
      else if (__builtin_mul_overflow(magnitude, 10u, &magnitude) || __builtin_add_overflow(magnitude, digit, &magnitude))
        return false;
    }
    if (p == digits || p == end || *p != after) return false;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<Number>::max());
    if (magnitude > largest + (negative ? 1 : 0)) return false;
    value = static_cast<Number>(negative ? std::uint64_t(0) - magnitude : magnitude);
    at_ = static_cast<std::size_t>(p - text_.data()) + 1;
    return true;
  }
  [[gnu::always_inline]] bool word(std::string_view& value) {
    std::size_t size = 0;
    if (!number(size, ':') || size > text_.size() - at_ || text_.size() - at_ - size < 1 ||
        text_[at_ + size] != '\n')
      return false;
    value = text_.substr(at_, size);
    at_ += size + 1;
    return true;
  }
  bool character(char& c) {
    if (at_ >= text_.size()) return false;
    c = text_[at_++];
    return true;
  }
  bool at_end() const { return at_ == text_.size(); }
  // How much of the text was read.
  std::size_t position() const { return at_; }

 private:
  // The eight characters at `p` as a number, when they are eight decimal digits (read as one word, little-endian).
  [[gnu::always_inline]] static bool eight_digits(const char* p, std::uint64_t& value) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    if (((word & 0xf0f0f0f0f0f0f0f0ULL) | (((word + 0x0606060606060606ULL) & 0xf0f0f0f0f0f0f0f0ULL) >> 4)) !=
        0x3333333333333333ULL)
      return false;
    word -= 0x3030303030303030ULL;
    word = word * 10 + (word >> 8);
    value = (((word & 0x000000ff000000ffULL) * (100 + (1'000'000ULL << 32))) +
             (((word >> 16) & 0x000000ff000000ffULL) * (1 + (10'000ULL << 32)))) >> 32;
    return true;
  }
  std::string_view text_;
  std::size_t at_ = 0;
};

// One number for a run of text, fed in pieces: the same bytes in the same order give the same number, and texts
// of the same length that differ in one byte never do. Eight bytes a step, each step a bijection of the state
// (xor, an odd multiplier, a shift folding the high half down), so a single changed word always changes the
// result; byte by byte, the digest cost as much as reading the file.
class text_digest {
 public:
  void add(std::string_view text) {
    length_ += text.size();
    std::size_t at = 0;
    if (pending_size_ != 0) {
      while (pending_size_ < 8 && at < text.size())
        pending_ |= std::uint64_t(static_cast<unsigned char>(text[at++])) << (8 * pending_size_++);
      if (pending_size_ < 8) return;
      value_ = step(value_, pending_);
      pending_ = 0;
      pending_size_ = 0;
    }
    for (; at + 8 <= text.size(); at += 8) value_ = step(value_, word_at(text.data() + at));
    for (; at < text.size(); ++at)
      pending_ |= std::uint64_t(static_cast<unsigned char>(text[at])) << (8 * pending_size_++);
  }
  std::uint64_t value() const { return step(step(value_, pending_), length_); }

 private:
  static std::uint64_t step(std::uint64_t state, std::uint64_t word) {
    state = (state ^ word) * 0x9e3779b97f4a7c15ULL;
    return state ^ (state >> 29);
  }
  // In the machine's byte order: the digest is only compared with digests made on the same machine.
  static std::uint64_t word_at(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  }

  std::uint64_t value_ = 0xcbf29ce484222325ULL;
  std::uint64_t pending_ = 0;
  std::size_t pending_size_ = 0;
  std::uint64_t length_ = 0;
};

// Writes a cache file whole through a temporary file and a rename, making its directory; whatever is in its place
// (a link, never followed, a FIFO, a folder) is replaced. A failure only costs the next build the reuse: it is a -v
// line naming `what`, the file and the reason. Returns whether it wrote. Unless `synced`, the write does not wait
// for the disk: only for a cache whose reader refuses it cut short or empty, as a crash may leave it.
bool write_cache_file(const std::filesystem::path& file, const std::string& content, std::string_view what,
                      bool synced = true);
}  // namespace lacuret
