#pragma once
// Random edits of a description's text for the bad-input tests: bytes deleted
// or replaced, words inserted or swapped for words of a dictionary, lines
// duplicated or moved; one to three edits per call.
#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace qv::formtest {

inline std::string MutateDescription(std::string text, const std::vector<std::string>& words,
                                     std::mt19937& rng) {
  const auto pick = [&](std::size_t n) {
    return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const int count = 1 + static_cast<int>(pick(3));
  for (int m = 0; m < count; ++m) {
    const std::size_t at = pick(text.size() + 1);
    switch (pick(6)) {
      case 0:  // delete a few bytes
        text.erase(at, 1 + pick(8));
        break;
      case 1:  // insert a word
        text.insert(at, words[pick(words.size())]);
        break;
      case 2:  // replace one byte
        if (at < text.size()) text[at] = static_cast<char>(pick(256));
        break;
      case 3: {  // replace a word with a dictionary word
        std::size_t end = at;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
          ++end;
        text.replace(at, end - at, words[pick(words.size())]);
        break;
      }
      case 4: {  // duplicate a line
        const std::size_t begin = text.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
        const std::size_t to = text.find('\n', from);
        if (to != std::string::npos) text.insert(from, text.substr(from, to - from + 1));
        break;
      }
      default: {  // move a line elsewhere
        const std::size_t from = text.find('\n', at);
        if (from == std::string::npos) break;
        const std::size_t to = text.find('\n', from + 1);
        if (to == std::string::npos) break;
        const std::string line = text.substr(from + 1, to - from);
        text.erase(from + 1, to - from);
        text.insert(pick(text.size() + 1), line);
        break;
      }
    }
  }
  return text;
}

}  // namespace qv::formtest
