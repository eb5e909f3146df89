#include "dumper/helpWords.h"

#include <gtest/gtest.h>

#include <string>

namespace rovan {
namespace {

TEST(HelpRequestOf, OnlyATailThatIsExactlyAHelpWord) {
    const struct {
        std::string raw;
        HelpRequest request;
    } cases[] = {
        {" /?", HelpRequest::usage},
        {" -?", HelpRequest::usage},
        {" -h", HelpRequest::usage},
        {" --help", HelpRequest::usage},
        {"   --help", HelpRequest::usage},  // leading blanks drop, as from the command tail
        {" --version", HelpRequest::version},
        {" -V", HelpRequest::version},
        // Anything more, or another spelling, is a name of a list file.
        {" --help ", HelpRequest::none},
        {" --help dir.lst", HelpRequest::none},
        {" dir.lst --help", HelpRequest::none},
        {" ./--help", HelpRequest::none},
        {" --HELP", HelpRequest::none},
        {" -H", HelpRequest::none},
        {" -v", HelpRequest::none},
        {" --versio", HelpRequest::none},
        {" /h", HelpRequest::none},
        {" \t--help", HelpRequest::none},
        {"", HelpRequest::none},
        {"   ", HelpRequest::none},
    };
    for (const auto& row : cases) EXPECT_EQ(helpRequestOf(row.raw), row.request) << "[" << row.raw << "]";
}

}  // namespace
}  // namespace rovan
