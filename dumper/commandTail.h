// The command tail: what was typed after the program's name, normalised and
// cut at every blank into the WordList. Only word 0 is used: the DIR.LST path.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "runtime/text.h"

namespace rovan {

struct Runtime;

constexpr size_t wordListSize = 11;
using WordList = std::array<Text, wordListSize>;

// The raw command tail from a list of arguments: each one preceded by a blank.
Text rawCommandTail(const std::vector<std::string>& arguments);

// Leading blanks dropped, a to z raised to A to Z, ended at the first
// carriage return or NUL. Only the blank is skipped; tabs are word bytes.
Text normaliseCommandTail(std::string_view raw);

// Cuts at every blank: two blanks in a row give an empty word between them.
// Words after the eleventh are dropped.
WordList splitWords(std::string_view commandTail);

// A name that the host's own quoting kept whole, raised as the command tail
// is (a to z to A to Z, ended at a carriage return or NUL), every blank kept.
Text normaliseQuotedName(std::string_view quoted);

Text readCommandTail(Runtime& runtime);
// A name that the user quoted, blanks and all, is word 0 when it stands for
// an existing file; otherwise the command tail is cut at every blank.
WordList splitCommandTail(Runtime& runtime);

}  // namespace rovan
