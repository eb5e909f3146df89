/*
 * Checks how a command line becomes words: rawCommandTail joins the arguments,
 * normaliseCommandTail strips leading blanks, raises ASCII letters and stops at a carriage return
 * or zero byte, and splitWords cuts the result at each single blank. splitCommandTail needs a
 * Runtime over a fake platform and a scratch folder, because a quoted name stays whole only if the
 * file exists. The file there is written in mixed case and asked for in lower case, so the lookup
 * has to ignore case.
 */
#include "dumper/commandTail.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "tests/fake/fakePlatform.h"
#include "tests/support/scratchFolder.h"

namespace rovan {
namespace {

// Words left out of a row are expected to be empty, so a surplus word from the split fails the row
// too. The name becomes part of the test's name and must be unique, with letters and digits only.
struct TailCase {
    const char* name;
    std::string raw;
    std::string commandTail;
    std::vector<std::string> words;  // the entries filled, from word 0
};

class CommandTailTable : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTailTable, NormalisesAndSplits) {
    const TailCase& c = GetParam();
    const Text tail = normaliseCommandTail(c.raw);
    EXPECT_EQ(tail, c.commandTail);
    const WordList words = splitWords(tail);
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string expected = i < c.words.size() ? c.words[i] : "";
        EXPECT_EQ(words[i], expected) << "word " << i;
    }
}

// Each blank ends a word, so two blanks after DIR.LST give an empty word 1 and put NEW in word 2,
// and three trailing blanks give three empty words. The explicit length 8 keeps the bytes after
// the zero byte, which a plain literal would lose.
INSTANTIATE_TEST_SUITE_P(
    Tails, CommandTailTable,
    ::testing::Values(
        TailCase{"empty", "", "", {""}},
        TailCase{"blanksOnly", "   ", "", {""}},
        TailCase{"onePath", " c:\\pcb\\dir.lst", "C:\\PCB\\DIR.LST", {"C:\\PCB\\DIR.LST"}},
        TailCase{"twoBlanksMakeAnEmptyWord", " d:\\bbs\\dir.lst  new", "D:\\BBS\\DIR.LST  NEW",
                 {"D:\\BBS\\DIR.LST", "", "NEW"}},
        TailCase{"trailingBlanksStay", " dir.lst   ", "DIR.LST   ", {"DIR.LST", "", "", ""}},
        TailCase{"blankInsideAPath", " c:\\my files\\dir.lst", "C:\\MY FILES\\DIR.LST",
                 {"C:\\MY", "FILES\\DIR.LST"}},
        TailCase{"leadingTabIsKept", "\tc:\\dir.lst", "\tC:\\DIR.LST", {"\tC:\\DIR.LST"}},
        TailCase{"tabIsAWordByte", " x\t  y", "X\t  Y", {"X\t", "", "Y"}},
        TailCase{"punctuationIsAWordByte", " a,b;c=d", "A,B;C=D", {"A,B;C=D"}},
        TailCase{"elevenWords", " a b c d e f g h i j k", "A B C D E F G H I J K",
                 {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"}},
        TailCase{"wordsAfterTheEleventhAreDropped", " a b c d e f g h i j k l m",
                 "A B C D E F G H I J K L M",
                 {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"}},
        TailCase{"endsAtCarriageReturn", " abc\rdef", "ABC", {"ABC"}},
        TailCase{"endsAtNul", std::string(" abc\0def", 8), "ABC", {"ABC"}},
        TailCase{"loneCarriageReturn", " \r", "", {""}},
        TailCase{"onlyAsciiLettersAreRaised", " z{`@\xe4\xff\x7f", "Z{`@\xe4\xff\x7f",
                 {"Z{`@\xe4\xff\x7f"}}),
    [](const ::testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

// An empty argument still adds its blank, so "a b", "" and "c" give two blanks before the c. The
// joined tail no longer shows that "a b" was one argument.
TEST(RawCommandTail, PrecedesEachArgumentWithABlank) {
    EXPECT_EQ(rawCommandTail({}), "");
    EXPECT_EQ(rawCommandTail({"c:\\pcb\\dir.lst"}), " c:\\pcb\\dir.lst");
    EXPECT_EQ(rawCommandTail({"a b", "", "c"}), " a b  c");
}

TEST(SplitWords, AHugeTailOfBlanksIsCutQuickly) {
    // A tail as long as a shell allows must not cost time in proportion to
    // its square: only the first eleven words are ever looked at.
    const std::string tail = "X" + std::string(2'000'000, ' ') + "Y";
    // With every blank ending a word, Y would be word 2,000,000, far past the end of the list, so
    // it is dropped and words 1 onward are empty.
    const WordList words = splitWords(tail);
    EXPECT_EQ(words[0], "X");
    for (size_t i = 1; i < words.size(); ++i) EXPECT_EQ(words[i], "") << i;
}

// On Linux a name with blanks stays whole only as the sole argument and when the file exists; a
// second argument brings back the plain split, even though the first names a real file.
TEST(SplitCommandTail, TakesAQuotedNameWholeOnlyWhenItIsThere) {
    testing::ScratchFolder folder;
    std::filesystem::create_directory(folder / "my board");
    folder.write("my board/Dir.Lst", "");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        // The outer level picks the rule and the inner one holds the quoted word: windowsUnquoted
        // sets the outer level with nothing inside, meaning the Windows rule with no quoted word.
        std::optional<std::optional<std::string>> hostQuotedName;  // unset: the Linux rule
        std::vector<std::string> words;
    } cases[] = {
        {"quotedAndThere", {"my board/dir.lst"}, {}, {"MY BOARD/DIR.LST"}},
        {"quotedTwice", {"my board/../my board/dir.lst"}, {}, {"MY BOARD/../MY BOARD/DIR.LST"}},
        {"quotedNotThere", {"my board/none.lst"}, {}, {"MY", "BOARD/NONE.LST"}},
        {"quotedFolderNotThere", {"my boards/dir.lst"}, {}, {"MY", "BOARDS/DIR.LST"}},
        {"unquoted", {"my", "board/dir.lst"}, {}, {"MY", "BOARD/DIR.LST"}},
        {"quotedWithAWordAfterIt", {"my board/dir.lst", "x"}, {}, {"MY", "BOARD/DIR.LST", "X"}},
        // The Windows rule: the host's platform hands over the quoted word.
        {"windowsQuoted", {"\"my board\\dir.lst\" x"}, std::optional<std::string>("my board\\dir.lst"),
         {"MY BOARD\\DIR.LST"}},
        {"windowsQuotedNotThere", {"\"my board\\no.lst\""}, std::optional<std::string>("my board\\no.lst"),
         {"\"MY", "BOARD\\NO.LST\""}},
        {"windowsUnquoted", {"my board\\dir.lst"}, std::optional<std::string>(), {"MY", "BOARD\\DIR.LST"}},
    };
    for (const auto& entry : cases) {
        testing::FakePlatform fake;
        // Relative names in the cases are looked up from here, so the scratch folder decides which
        // of them exist.
        fake.workingFolder = folder.path().string();
        fake.commandArguments = entry.arguments;
        fake.hostQuotedName = entry.hostQuotedName;
        Runtime runtime(fake);
        const WordList words = splitCommandTail(runtime);
        for (size_t i = 0; i < words.size(); ++i)
            EXPECT_EQ(words[i], i < entry.words.size() ? entry.words[i] : "") << entry.name << " word " << i;
    }
}

// Unlike a command tail, a quoted name keeps its leading blank, since blanks belong to the file
// name.
TEST(NormaliseQuotedName, KeepsEveryBlankAndEndsWhereTheTailWouldEnd) {
    EXPECT_EQ(normaliseQuotedName(" my  board/x "), " MY  BOARD/X ");
    EXPECT_EQ(normaliseQuotedName(std::string("a b\0c", 5)), "A B");
    EXPECT_EQ(normaliseQuotedName("a b\rc"), "A B");
}

}  // namespace
}  // namespace rovan
