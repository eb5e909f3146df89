// The command tail's making: the arguments joined as typed after the program's
// name, normalised, and cut at every blank into its words.
#include "dumper/commandTail.h"

#include <optional>
#include <string>

#include "runtime/runtime.h"

namespace rovan {

namespace {
constexpr char carriageReturn = '\r';
constexpr char nul = '\0';
}  // namespace

Text rawCommandTail(const std::vector<std::string>& arguments) {
    Text raw;
    for (const std::string& argument : arguments) {
        raw += blank;
        raw += argument;
    }
    return raw;
}

Text normaliseQuotedName(std::string_view quoted) {
    Text name;
    for (const char c : quoted) {
        if (c == carriageReturn || c == nul) break;
        // Only a to z: bytes above 127 keep their value, whatever the locale.
        name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
    }
    return name;
}

Text normaliseCommandTail(std::string_view raw) {
    size_t start = 0;
    while (start < raw.size() && raw[start] == blank) ++start;
    return normaliseQuotedName(raw.substr(start));
}

WordList splitWords(std::string_view commandTail) {
    WordList words;
    // Each word ends at the next blank, the last one at the end of the tail,
    // so a tail with k blanks yields k + 1 words, trailing blanks included.
    // Words after the eleventh are never looked at: the tail may be as long
    // as the shell allows, and only word 0 is used.
    size_t start = 0;
    for (size_t wordCount = 0; wordCount < words.size(); ++wordCount) {
        const size_t cut = commandTail.find(blank, start);
        const bool lastWord = cut == std::string_view::npos;
        words[wordCount] = Text(commandTail.substr(start, lastWord ? std::string_view::npos : cut - start));
        if (lastWord) break;
        start = cut + 1;
    }
    return words;
}

Text readCommandTail(Runtime& runtime) {
    return normaliseCommandTail(rawCommandTail(commandArguments(runtime)));
}

[[gnu::noinline]] WordList splitCommandTail(Runtime& runtime) {
    ServiceCall call(runtime.errors, __builtin_return_address(0));
    // The host's shell quoted the name on purpose, so its blanks belong to
    // it; but only a name that is there is taken so, and anything else is
    // cut as DOS cuts it, so that a name typed without quotes keeps the
    // result it always had.
    if (const std::optional<std::string> quoted = quotedCommandName(runtime)) {
        const Text name = normaliseQuotedName(*quoted);
        if (namesExistingFile(runtime, name)) {
            WordList words;
            words[0] = name;
            return words;
        }
    }
    return splitWords(readCommandTail(runtime));
}

}  // namespace rovan
