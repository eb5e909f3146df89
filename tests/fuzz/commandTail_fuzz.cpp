// Any bytes as the raw command tail: the splitter never crashes, and what it
// makes keeps the shape the program flow relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dumper/commandTail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const rovan::Text tail = rovan::normaliseCommandTail(raw);
    if (!tail.empty() && tail.front() == ' ') std::abort();
    for (const char c : tail)
        if (c == '\r' || c == '\0' || (c >= 'a' && c <= 'z')) std::abort();

    const rovan::WordList words = rovan::splitWords(tail);
    // Word 0 is empty exactly when the tail is, and no word holds a blank.
    if (words[0].empty() != tail.empty()) std::abort();
    for (const rovan::Text& word : words)
        if (word.find(' ') != rovan::Text::npos) std::abort();
    return 0;
}
