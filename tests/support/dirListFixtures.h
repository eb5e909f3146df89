// DIR.LST records as the tests write them, and the lines a dump of them
// gives: the dirlst.o line, the redirected listing line and the row a
// terminal shows.
#pragma once

#include <functional>
#include <string>

namespace rovan::testing {

// A text padded with blanks, or cut, to its width in the record.
inline std::string padded(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

// One 96-byte record: the three texts padded with blanks to 30, 30 and 35
// bytes, then the last byte, which the dump never shows.
inline std::string record(const std::string& text1, const std::string& text2, const std::string& text3,
                          char last = '\0') {
    return padded(text1, 30) + padded(text2, 30) + padded(text3, 35) + last;
}

// The lines below hold for texts given without blanks at their ends (the
// dump trims those) and, on the screen, without control bytes.

// The line dirlst.o holds for record number n.
inline std::string dirlstLine(int number, const std::string& text1, const std::string& text2,
                              const std::string& text3) {
    return " " + std::to_string(number) + "~" + text1 + "~" + text2 + "~" + text3 + "\r\n";
}

// The start of every listing line: the record number, set off by blanks.
inline std::string listingLead(int number) {
    return std::string(6, ' ') + std::to_string(number) + std::string(11, ' ');
}

// The listing line of record n on a redirected standard output: text3
// keeps its blanks.
inline std::string listingLine(int number, const std::string& text3) {
    return listingLead(number) + padded(text3, 35) + "\r\n";
}

// The same line as a terminal shows it, without the blanks at its end.
inline std::string terminalRow(int number, const std::string& text3) { return listingLead(number) + text3; }

// The texts of one record of a numbered list.
struct Texts {
    std::string text1, text2, text3;
    char last = '\0';
};
using TextsOfNumber = std::function<Texts(int number)>;

// A list of records 1 to count, each made from its number.
inline std::string listOf(int count, const TextsOfNumber& textsOf) {
    std::string bytes;
    for (int number = 1; number <= count; ++number) {
        const Texts texts = textsOf(number);
        bytes += record(texts.text1, texts.text2, texts.text3, texts.last);
    }
    return bytes;
}

// The dirlst.o lines of records from to to of such a list.
inline std::string dirlstOf(int from, int to, const TextsOfNumber& textsOf) {
    std::string lines;
    for (int number = from; number <= to; ++number) {
        const Texts texts = textsOf(number);
        lines += dirlstLine(number, texts.text1, texts.text2, texts.text3);
    }
    return lines;
}

// The redirected listing of records from to to of such a list.
inline std::string listingOf(int from, int to, const TextsOfNumber& textsOf) {
    std::string lines;
    for (int number = from; number <= to; ++number) lines += listingLine(number, textsOf(number).text3);
    return lines;
}

// Records whose three texts are all blank.
inline Texts blankTexts(int) { return {}; }

}  // namespace rovan::testing
