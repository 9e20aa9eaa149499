// The readings the streaming rules must give, worked out plainly over text
// held whole and written apart from the program's text helpers: Unicode's
// table of well-formed byte sequences, the White_Space list, and searches
// in the whole text. The fuzz targets compare the two; of the program, only
// the control client's result type is used here, to put it in words.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "supervisor/control.h"

namespace plain {

// The length of the well-formed UTF-8 sequence that starts `bytes`, or 0.
inline std::size_t well_formed_length(std::string_view bytes) {
  struct Range {
    unsigned char low, high;
  };
  struct Row {
    Range first;
    std::vector<Range> next;
  };
  static const std::vector<Row> table = {
      {{0x00, 0x7F}, {}},
      {{0xC2, 0xDF}, {{0x80, 0xBF}}},
      {{0xE0, 0xE0}, {{0xA0, 0xBF}, {0x80, 0xBF}}},
      {{0xE1, 0xEC}, {{0x80, 0xBF}, {0x80, 0xBF}}},
      {{0xED, 0xED}, {{0x80, 0x9F}, {0x80, 0xBF}}},
      {{0xEE, 0xEF}, {{0x80, 0xBF}, {0x80, 0xBF}}},
      {{0xF0, 0xF0}, {{0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
      {{0xF1, 0xF3}, {{0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
      {{0xF4, 0xF4}, {{0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}},
  };
  const auto in = [](char byte, Range range) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= range.low && value <= range.high;
  };
  for (const Row& row : table) {
    if (!in(bytes[0], row.first)) continue;
    if (bytes.size() <= row.next.size()) return 0;
    for (std::size_t i = 0; i < row.next.size(); ++i) {
      if (!in(bytes[i + 1], row.next[i])) return 0;
    }
    return row.next.size() + 1;
  }
  return 0;
}

inline char32_t code_point(std::string_view sequence) {
  static const unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = static_cast<unsigned char>(sequence[0]) & lead_bits[sequence.size()];
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    value = value << 6 | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  }
  return value;
}

// Unicode's White_Space property, as listed in PropList.txt.
inline bool is_white_space(char32_t c) {
  static const std::vector<char32_t> listed = {
      0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
      0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
  };
  return std::find(listed.begin(), listed.end(), c) != listed.end();
}

struct Compacted {
  std::string text;  // without white space; a byte outside any sequence kept
  bool valid_utf8 = true;
};

inline Compacted compact(std::string_view text) {
  Compacted result;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = well_formed_length(text.substr(at));
    if (length == 0) {
      result.valid_utf8 = false;
      result.text.push_back(text[at++]);
      continue;
    }
    if (!is_white_space(code_point(text.substr(at, length)))) result.text.append(text.substr(at, length));
    at += length;
  }
  return result;
}

// The number in the digits right after the first `"key":`, when there are
// digits and their value is at most `max_value`.
inline std::optional<std::uint64_t> number_after(std::string_view compacted, std::string_view key,
                                                 std::uint64_t max_value) {
  const std::string marker = "\"" + std::string(key) + "\":";
  const auto at = compacted.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view digits = compacted.substr(at + marker.size());
  digits = digits.substr(0, digits.find_first_not_of("0123456789"));
  if (digits.empty()) return std::nullopt;
  const std::string_view significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  if (significant.size() > 19) return std::nullopt;
  const std::uint64_t value = significant.empty() ? 0 : std::stoull(std::string(significant));
  if (value > max_value) return std::nullopt;
  return value;
}

// The lines of a stream: the bytes before each LF, without one CR before
// it, and the bytes after the last LF when there are some.
struct Lines {
  std::vector<std::string> ended;
  std::optional<std::string> rest;
};

inline Lines split_lines(std::string_view stream) {
  Lines lines;
  for (auto end = stream.find('\n'); end != std::string_view::npos; end = stream.find('\n')) {
    std::string line(stream.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.ended.push_back(std::move(line));
    stream.remove_prefix(end + 1);
  }
  if (!stream.empty()) lines.rest = std::string(stream);
  return lines;
}

// The chunks of `stream`, with sizes from `sizes` (one byte each, 0 an empty
// chunk) over and over; no sizes, one chunk.
inline std::vector<std::string_view> chunks(std::string_view stream, std::string_view sizes) {
  if (sizes.empty()) return {stream};
  std::vector<std::string_view> result;
  for (std::size_t turn = 0; !stream.empty(); ++turn) {
    const std::size_t size = static_cast<unsigned char>(sizes[turn % sizes.size()]);
    result.push_back(stream.substr(0, size));
    stream.remove_prefix(result.back().size());
  }
  return result;
}

// A fuzz input: one byte n, then n chunk sizes, then the stream. Sizes of
// zero only get a 1, so that progress comes from the stream.
struct Input {
  std::string sizes;
  std::string_view stream;
};

inline Input split_input(std::string_view input) {
  if (input.empty()) return {};
  const std::size_t count = std::min<std::size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
  Input result{std::string(input.substr(1, count)), input.substr(1 + count)};
  if (!result.sizes.empty() && result.sizes.find_first_not_of('\0') == std::string::npos) {
    result.sizes.push_back('\1');
  }
  return result;
}

// How the control client must judge a whole answer, in the words of its
// results: the counts of the body after the blank line when the status
// line carries " 200", else the error text, whose status line is cut to
// its first `kept` bytes in whole characters.
inline std::string judge_answer_plainly(std::string_view answer, std::size_t kept) {
  if (!compact(answer).valid_utf8) return "erro: leitura: stream did not contain valid UTF-8";
  const auto header_end = answer.find("\r\n\r\n");
  if (header_end == std::string_view::npos) return "erro: resposta inválida";
  std::string_view line = answer.substr(0, answer.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.find(" 200") == std::string_view::npos) {
    std::size_t cut = std::min(kept, line.size());
    while (cut < line.size() && cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return "erro: resposta " + std::string(line.substr(0, cut));
  }
  const std::string body = compact(answer.substr(header_end + 4)).text;
  const auto count = [&](std::string_view key) {
    const auto value = number_after(body, key, 0xFFFFFFFF);
    return value ? std::to_string(*value) : "-";
  };
  return "ativos " + count("ativos") + ", naoSalvos " + count("naoSalvos");
}

// The client's judgement in the same words.
inline std::string judgement_text(const dorv::Result<dorv::ControlAnswer>& answer) {
  if (!answer) return "erro: " + dorv::error_text(answer);
  const auto count = [](std::optional<std::uint32_t> value) { return value ? std::to_string(*value) : "-"; };
  return "ativos " + count(answer->ativos) + ", naoSalvos " + count(answer->naoSalvos);
}

}  // namespace plain
