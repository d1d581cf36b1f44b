#include "common/shell_words.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The characters a backslash keeps for what they are inside double quotes; before any other it stays.
bool escapableInDoubleQuotes(char c) { return std::strchr("\"\\$`\n", c) != nullptr; }

}  // namespace

std::optional<std::vector<std::string>> shellWords(const std::string& text, std::string& error) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (isBlank(c)) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            ++at;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            if (at + 1 == text.size()) {
                error = "it ends in a backslash that escapes nothing";
                return std::nullopt;
            }
            // A backslash before a newline joins the lines, as in a shell.
            if (text[at + 1] != '\n') word += text[at + 1];
            at += 2;
        } else if (c == '\'') {
            const std::size_t end = text.find('\'', at + 1);
            if (end == std::string::npos) {
                error = "a single quote is not closed";
                return std::nullopt;
            }
            word += text.substr(at + 1, end - at - 1);
            at = end + 1;
        } else if (c == '"') {
            ++at;
            while (at < text.size() && text[at] != '"') {
                if (text[at] == '\\' && at + 1 < text.size() && escapableInDoubleQuotes(text[at + 1])) {
                    if (text[at + 1] != '\n') word += text[at + 1];
                    at += 2;
                    continue;
                }
                word += text[at++];
            }
            if (at == text.size()) {
                error = "a double quote is not closed";
                return std::nullopt;
            }
            ++at;
        } else {
            word += c;
            ++at;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}
