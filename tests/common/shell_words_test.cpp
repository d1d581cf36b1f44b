/*
 * Checks how shellWords splits a line into words, how it turns down text it cannot split, and that
 * it undoes shellQuoted. The result is an optional: on success it holds the words, on failure it
 * is empty and the error string passed in has been filled.
 */
#include "common/shell_words.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

TEST(ShellWords, SplitsAsAShellDoesWithoutExpandingAnything) {
    struct Case {
        std::string text;
        Words expected;
    };
    // In the double-quoted row the backslash disappears before a quote, a backslash or a dollar
    // sign, but in \a both characters stay. A pair of empty quotes still makes a word, while
    // blanks alone make none.
    const Case cases[] = {
        {"", {}},
        {"  \t\n ", {}},
        {"--partition=gpu --time 1:00:00", {"--partition=gpu", "--time", "1:00:00"}},
        {"  -p   short  ", {"-p", "short"}},
        {"--comment='two words'", {"--comment=two words"}},
        {"--comment=\"say \\\"hi\\\" \\\\ \\$x \\a\"", {"--comment=say \"hi\" \\ $x \\a"}},
        {"'' \"\"", {"", ""}},
        {"a\\ b c\\'d", {"a b", "c'd"}},
        {"one\\\ntwo \"three\\\nfour\"", {"onetwo", "threefour"}},
        {"$HOME `id` $(id) ; rm -rf * | x && y",
         {"$HOME", "`id`", "$(id)", ";", "rm", "-rf", "*", "|", "x", "&&", "y"}},
        {"'it'\\''s' mixed\"quo\"'tes'", {"it's", "mixedquotes"}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto words = shellWords(c.text, error);
        ASSERT_TRUE(words.has_value()) << c.text << ": " << error;
        EXPECT_EQ(*words, c.expected) << c.text;
    }
}

TEST(ShellWords, RefusesAnOpenQuoteOrATrailingBackslash) {
    // In the third text the last quote is escaped, so the opening one is still open at the end.
    for (const std::string text : {"-p 'short", "--comment=\"a", "--comment=\"a\\\"", "-p short\\"}) {
        std::string error;
        EXPECT_FALSE(shellWords(text, error).has_value()) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(ShellWords, ReadsBackWhatShellQuotedWrote) {
    const Words words = {"plain",       "two words", "it's", "\"double\"", "$HOME",
                         "back\\slash", "new\nline", "",     "*"};
    std::string line;
    // The space after the last word must not read back as a tenth, empty word, though the quoted
    // empty word must.
    for (const std::string& word : words) line += shellQuoted(word) + " ";
    std::string error;
    EXPECT_EQ(shellWords(line, error), std::optional<Words>(words)) << line;
}

}  // namespace
