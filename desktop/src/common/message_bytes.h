// The bytes of a message between two of our own processes: numbers of fixed
// width in little-endian order, texts that carry their 32-bit length in
// front, lists of texts that carry their count in front. One writer and one
// reader for every such message, whatever carries it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorv {

class MessageWriter {
 public:
  MessageWriter& number(std::uint32_t value) { return little_endian(value, 4); }
  MessageWriter& number(std::int64_t value) { return little_endian(static_cast<std::uint64_t>(value), 8); }
  MessageWriter& text(std::string_view value) {
    number(static_cast<std::uint32_t>(value.size()));
    bytes_.append(value);
    return *this;
  }
  MessageWriter& texts(const std::vector<std::string>& values) {
    number(static_cast<std::uint32_t>(values.size()));
    for (const auto& value : values) text(value);
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  MessageWriter& little_endian(std::uint64_t value, int width) {
    for (int index = 0; index < width; ++index) bytes_ += static_cast<char>((value >> (8 * index)) & 0xff);
    return *this;
  }
  std::string bytes_;
};

// Each read gives nothing once the bytes left are too few for what is asked:
// every length and count is checked against what actually arrived before it
// is trusted, so a broken peer cannot make the reader allocate without bound.
class MessageReader {
 public:
  explicit MessageReader(std::span<const char> bytes) : bytes_(bytes) {}

  std::optional<std::uint32_t> number32() {
    auto value = little_endian(4);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
  }
  std::optional<std::int64_t> number64() {
    auto value = little_endian(8);
    if (!value) return std::nullopt;
    return static_cast<std::int64_t>(*value);
  }
  std::optional<std::string> text() {
    const auto size = number32();
    if (!size || *size > left()) return std::nullopt;
    std::string value(bytes_.data() + position_, *size);
    position_ += *size;
    return value;
  }
  std::optional<std::vector<std::string>> texts() {
    const auto count = number32();
    // Each text takes at least its length: a count beyond that is a lie.
    if (!count || *count > left() / 4) return std::nullopt;
    std::vector<std::string> values;
    values.reserve(*count);
    for (std::uint32_t index = 0; index < *count; ++index) {
      auto value = text();
      if (!value) return std::nullopt;
      values.push_back(std::move(*value));
    }
    return values;
  }
  bool at_end() const { return left() == 0; }
  std::size_t left() const { return bytes_.size() - position_; }

 private:
  std::optional<std::uint64_t> little_endian(std::size_t width) {
    if (left() < width) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t index = width; index > 0; --index) {
      value = (value << 8) | static_cast<unsigned char>(bytes_[position_ + index - 1]);
    }
    position_ += width;
    return value;
  }
  std::span<const char> bytes_;
  std::size_t position_ = 0;
};

}  // namespace dorv
