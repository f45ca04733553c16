/*
 * Splits each menu value twice, once for its numbering text and once for its macro, and collects
 * the pairs in input order.
 */
#include "menu_bar_rule.h"

namespace {

std::string trimmedBlanks(const std::string &text) {
    const char *const blanks = " \t";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string menuBarTextOf(const std::string &value) {
    // The cut at '|' comes before the search for '}', the reverse of menuBarMacroOf: "a|b}c" gives
    // the text "a" but the macro "c".
    const std::string text = value.substr(0, value.find('|'));
    const size_t brace = text.find('}');
    return brace == std::string::npos ? text : text.substr(brace + 1);
}

std::string menuBarMacroOf(const std::string &value) {
    const std::string trimmed = trimmedBlanks(value);
    const size_t brace = trimmed.find('}');
    if (brace == std::string::npos)
        return std::string();
    const std::string macro = trimmed.substr(brace + 1);
    return macro.substr(0, macro.find('|'));
}

std::vector<MenuBarEntry> menuBarEntriesOf(const std::vector<std::string> &values) {
    std::vector<MenuBarEntry> entries;
    for (const std::string &value : values) {
        MenuBarEntry entry{menuBarTextOf(value), menuBarMacroOf(value)};
        // Blanks count as text, so a value of one space keeps an index although its macro is
        // empty.
        if (!entry.mText.empty())
            entries.push_back(std::move(entry));
    }
    return entries;
}
