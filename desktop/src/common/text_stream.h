// The rules of text.h for text that streams past in pieces of any size: the
// server's output and the answers of the control requests may be of any
// length, and the shell keeps of them only the few bytes a rule needs, with
// the results the same rule gives the text held whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "common/text.h"

namespace dorv {

// Reads UTF-8 as `remove_unicode_whitespace` does, a piece at a time: each
// well-formed sequence is a character, and a byte that starts none is a
// character of its own, never white space. A character cut between two
// pieces is handed on whole once its last byte has come.
class Utf8Reader {
 public:
  // Calls `on_text(characters, white_space)` for the characters of `piece`,
  // in order: a run of ASCII characters that are not white space at once,
  // every other character alone.
  template <class OnText>
  void feed(std::string_view piece, OnText&& on_text);

  // Once the text has ended: each byte of a sequence left unfinished is a
  // character of its own.
  template <class OnText>
  void finish(OnText&& on_text);

  // False once a byte was found that is part of no well-formed sequence.
  bool valid() const { return valid_; }

 private:
  template <class OnText>
  void take(unsigned char byte, OnText& on_text);
  template <class OnText>
  void complete_sequence(OnText& on_text);
  template <class OnText>
  void give_up_sequence(OnText& on_text);

  std::array<char, 4> pending_{};  // the sequence under way
  std::size_t pending_size_ = 0;
  std::size_t wanted_ = 0;  // its length, as its first byte says
  bool valid_ = true;
};

// Whether `wanted` has come in a text fed a byte at a time; holds only how
// much of `wanted` the last bytes match. `wanted` must outlive it.
class TextSighting {
 public:
  explicit TextSighting(std::string_view wanted) : wanted_(wanted) {}

  void take(char byte);
  bool seen() const { return matched_ == wanted_.size(); }

 private:
  std::string_view wanted_;
  std::size_t matched_ = 0;
};

// `number_after_key` over text without white space fed a byte at a time:
// the run of ASCII digits right after the first `marker` (`"key":`), when
// that run is not empty and its value at most `max_value` (below 2^60).
class NumberAfterMarker {
 public:
  NumberAfterMarker(std::string_view marker, std::uint64_t max_value)
      : marker_(marker),
        max_value_(max_value) {}

  void take(char byte);
  std::optional<std::uint64_t> value() const;

 private:
  enum class Stage { looking, digits, done };
  TextSighting marker_;
  std::uint64_t max_value_;
  Stage stage_ = Stage::looking;
  std::size_t digits_ = 0;
  std::uint64_t value_ = 0;  // at most max_value_ + 1, which stands for too large
};

namespace text_stream_detail {

// The ASCII members of the Unicode White_Space set.
inline bool is_ascii_white_space(unsigned char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

inline bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length a sequence claims by its first byte, as `is_valid_utf8` reads
// it; 0 for a byte that starts no sequence.
inline std::size_t claimed_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace text_stream_detail

template <class OnText>
void Utf8Reader::feed(std::string_view piece, OnText&& on_text) {
  using text_stream_detail::is_ascii_white_space;
  // ASCII outside a sequence goes on in runs: a flood of plain text costs
  // a comparison a byte.
  std::size_t run = 0;
  for (std::size_t at = 0; at < piece.size(); ++at) {
    const auto byte = static_cast<unsigned char>(piece[at]);
    if (pending_size_ == 0 && byte < 0x80 && !is_ascii_white_space(byte)) continue;
    if (at > run) on_text(piece.substr(run, at - run), false);
    run = at + 1;
    take(byte, on_text);
  }
  if (piece.size() > run) on_text(piece.substr(run), false);
}

template <class OnText>
void Utf8Reader::finish(OnText&& on_text) {
  if (pending_size_ > 0) give_up_sequence(on_text);
}

template <class OnText>
void Utf8Reader::take(unsigned char byte, OnText& on_text) {
  using namespace text_stream_detail;
  if (pending_size_ > 0 && !is_continuation(byte)) give_up_sequence(on_text);
  if (pending_size_ == 0) {
    wanted_ = claimed_length(byte);
    if (wanted_ <= 1) {
      const char character = static_cast<char>(byte);
      if (wanted_ == 0) valid_ = false;
      on_text(std::string_view(&character, 1), wanted_ == 1 && is_ascii_white_space(byte));
      return;
    }
  }
  pending_[pending_size_++] = static_cast<char>(byte);
  if (pending_size_ == wanted_) complete_sequence(on_text);
}

template <class OnText>
void Utf8Reader::complete_sequence(OnText& on_text) {
  const std::string_view sequence(pending_.data(), pending_size_);
  if (!is_valid_utf8(sequence)) return give_up_sequence(on_text);
  pending_size_ = 0;
  on_text(sequence, trim_unicode_whitespace(sequence).empty());
}

// A sequence that cannot become well-formed: its first byte is a character
// of its own, and so is each byte after it, since a continuation byte starts
// no sequence.
template <class OnText>
void Utf8Reader::give_up_sequence(OnText& on_text) {
  valid_ = false;
  const std::size_t size = std::exchange(pending_size_, 0);
  for (std::size_t i = 0; i < size; ++i) on_text(std::string_view(&pending_[i], 1), false);
}

inline void TextSighting::take(char byte) {
  if (seen()) return;
  // The text's last matched_ bytes were the start of wanted_: the longest
  // end of those and `byte` that starts wanted_ is found in wanted_ itself.
  for (std::size_t length = matched_ + 1; length > 0; --length) {
    const std::size_t from = matched_ + 1 - length;
    if (wanted_[length - 1] == byte && wanted_.substr(0, length - 1) == wanted_.substr(from, length - 1)) {
      matched_ = length;
      return;
    }
  }
  matched_ = 0;
}

inline void NumberAfterMarker::take(char byte) {
  switch (stage_) {
    case Stage::looking:
      marker_.take(byte);
      if (marker_.seen()) stage_ = Stage::digits;
      return;
    case Stage::digits:
      if (byte < '0' || byte > '9') {
        stage_ = Stage::done;
        return;
      }
      ++digits_;
      value_ = value_ * 10 + static_cast<std::uint64_t>(byte - '0');
      if (value_ > max_value_) value_ = max_value_ + 1;  // the run goes on, too large
      return;
    case Stage::done:
      return;
  }
}

inline std::optional<std::uint64_t> NumberAfterMarker::value() const {
  if (digits_ == 0 || value_ > max_value_) return std::nullopt;
  return value_;
}

}  // namespace dorv
