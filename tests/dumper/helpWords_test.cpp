#include "dumper/helpWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rovan {
namespace {

std::string shown(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) text += "[" + argument + "]";
    return text;
}

TEST(HelpRequestOf, OnlyASingleArgumentThatIsExactlyAHelpWord) {
    const struct {
        std::vector<std::string> arguments;
        HelpRequest request;
    } cases[] = {
        {{"/?"}, HelpRequest::usage},
        {{"-?"}, HelpRequest::usage},
        {{"-h"}, HelpRequest::usage},
        {{"--help"}, HelpRequest::usage},
        {{"--version"}, HelpRequest::version},
        {{"-V"}, HelpRequest::version},
        // A blank before or after, in every word of either kind, makes a name.
        {{" --help"}, HelpRequest::none},
        {{"   --help"}, HelpRequest::none},
        {{"--help "}, HelpRequest::none},
        {{" -h"}, HelpRequest::none},
        {{"/? "}, HelpRequest::none},
        {{" --version"}, HelpRequest::none},
        {{"--version "}, HelpRequest::none},
        {{" -V "}, HelpRequest::none},
        {{"\t--help"}, HelpRequest::none},
        {{"--help\r"}, HelpRequest::none},
        // A second argument, even an empty one, makes it a command tail.
        {{"--help", "dir.lst"}, HelpRequest::none},
        {{"", "--help"}, HelpRequest::none},
        {{"--help", ""}, HelpRequest::none},
        {{"dir.lst", "--help"}, HelpRequest::none},
        // Another spelling is the name of a list file.
        {{"./--help"}, HelpRequest::none},
        {{"--HELP"}, HelpRequest::none},
        {{"-H"}, HelpRequest::none},
        {{"-v"}, HelpRequest::none},
        {{"--versio"}, HelpRequest::none},
        {{"/h"}, HelpRequest::none},
        {{""}, HelpRequest::none},
        {{}, HelpRequest::none},
    };
    for (const auto& row : cases)
        EXPECT_EQ(helpRequestOf(row.arguments), row.request) << shown(row.arguments);
}

}  // namespace
}  // namespace rovan
