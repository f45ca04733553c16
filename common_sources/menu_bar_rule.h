// How the lines of a menu file's [MenuBar] section are numbered, and which
// command macro each numbered line holds.
//
// The daemon sends a key's application function as an index into this
// section, so the plug-in has to number the lines exactly as the daemon's
// menu-file reader does: a line counts when its text (the untrimmed value up
// to its first '|', and of that what follows the first '}') is not empty.
// What the plug-in runs for a counted line is its macro: the trimmed value's
// text after the first '}' up to the first '|' after it; a line without '}'
// keeps its index but runs nothing. Pure text: no file, no log.
#pragma once
#include <string>
#include <vector>

struct MenuBarEntry {
    std::string mText;   // what numbers the line (the daemon's text of it)
    std::string mMacro;  // what the plug-in sends for it
};

// The numbering text of one untrimmed value; empty: the line gets no index.
std::string menuBarTextOf(const std::string &value);
// The macro of one value, trimmed or not.
std::string menuBarMacroOf(const std::string &value);
// The entries of a section's untrimmed values, in order: index i of the
// result is application function i.
std::vector<MenuBarEntry> menuBarEntriesOf(const std::vector<std::string> &values);
