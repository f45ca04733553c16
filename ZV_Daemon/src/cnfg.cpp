/*
 * Reads and edits settings files made of bracketed section heads and key lines with an optional
 * trailing comment. Reading and writing take separate paths: the getters walk the open stream,
 * while the setters work on a copy of all lines in memory that is loaded on first need. Both cut
 * lines with the same splitter, so they agree on what a section or key is. Edits stay in memory,
 * unseen by the getters, until writeFile replaces the file and reopens the stream. A file must be
 * opened first, and each lookup leaves its outcome in an error code that getErrText turns into
 * words.
 */
#include "cnfg.h"

#include <atomic>
#include <filesystem>
#include "file_replace.h"
#include "util.h"

namespace fs = std::filesystem;

namespace {
const size_t kKeyWidth = 32;
const size_t kValueWidth = 34;

// Text longer than the width is appended whole, never cut, so a long key or value only shifts the
// columns after it.
void padTo(std::string &out, const std::string &text, size_t width) {
    out += text;
    if (text.size() < width)
        out.append(width - text.size(), ' ');
}
}  // namespace

Cnfg::Cnfg()
    : mCommentChar('#'), mSeparators("=\t"), mValueEnds("#\r\n"), mIsLoaded(false), mErrCode(0),
      mLineIdx(0) {}

// A null errCode is allowed; the result can then still be had through getErrText.
Cnfg::Cnfg(const std::string &path, int *errCode) : Cnfg() {
    int result = open(path);
    if (errCode != nullptr)
        *errCode = result;
}

Cnfg::~Cnfg() {
    if (mFile.is_open())
        mFile.close();
}

// Starts afresh even on an object already in use: loaded lines, and with them edits not yet
// written by writeFile, are dropped.
int Cnfg::open(const std::string &path) {
    mCommentChar = '#';
    mSeparators = "=\t";
    mValueEnds = "#\r\n";
    mFilePath = path;
    mIsLoaded = false;
    mLines.clear();
    mLineIdx = 0;
    mErrCode = 0;
    mIsOpen = false;
    if (mFile.is_open())
        mFile.close();
    mFile.clear();
    mFile.open(path, std::ios::in | std::ios::binary);
    // A folder opens as a stream here, but cannot be read as a file.
    std::error_code ec;
    if (!mFile.is_open() || fs::is_directory(path, ec)) {
        if (mFile.is_open())
            mFile.close();
        mFile.clear();
        mErrCode = FILE_NOT_FOUND;
        return mErrCode;
    }
    mIsOpen = true;
    return 0;
}

bool Cnfg::getLine(std::string &line) {
    if (!mIsOpen || !std::getline(mFile, line))
        return false;
    // The file is read as text: a CR before the line end is part of the line end.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Cuts a line into pieces that makeLine can join again around a new value. "Speed = 10 # mm" gives
// key "Speed", separator "=", value " 10 " and rest "# mm"; the blanks around the value stay until
// trim takes them off.
Cnfg::LineParts Cnfg::splitLine(const std::string &line) const {
    LineParts parts;
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) {
        parts.indent = line;
        return parts;
    }
    parts.indent = line.substr(0, start);
    if (line[start] == mCommentChar) {
        parts.kind = LineParts::COMMENT;
        parts.rest = line.substr(start);
        return parts;
    }
    if (line[start] == '[') {
        size_t close = line.find(']', start + 1);
        // A head without its closing bracket leaves the key empty, so readNextParameter ends there
        // as it does at a real head.
        if (close == std::string::npos)
            return parts;
        parts.kind = LineParts::SECTION;
        parts.section = line.substr(start + 1, close - start - 1);
        parts.rest = line.substr(close + 1);
        return parts;
    }
    parts.kind = LineParts::KEY;
    // A blank is no separator, so keys may contain blanks inside; those before the separator are
    // cut off below. Without any separator the whole remaining line is the key, a trailing comment
    // included.
    size_t keyEnd = line.find_first_of(mSeparators, start);
    if (keyEnd == std::string::npos)
        keyEnd = line.size();
    parts.key = line.substr(start, keyEnd - start);
    size_t keyLast = parts.key.find_last_not_of(' ');
    parts.key.resize(keyLast == std::string::npos ? 0 : keyLast + 1);
    // A run of separators counts as one, so "=" followed by tabs does not leave the tabs in the
    // value.
    size_t sepEnd = line.find_first_not_of(mSeparators, keyEnd);
    if (sepEnd == std::string::npos)
        sepEnd = line.size();
    parts.separator = line.substr(keyEnd, sepEnd - keyEnd);
    size_t valueEnd = line.find_first_of(mValueEnds, sepEnd);
    if (valueEnd == std::string::npos)
        valueEnd = line.size();
    parts.value = line.substr(sepEnd, valueEnd - sepEnd);
    parts.rest = line.substr(valueEnd);
    return parts;
}

void Cnfg::trim(std::string &text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    size_t last = text.find_last_not_of(" \t");
    text = text.substr(first, last - first + 1);
}

// On success the stream stands just behind the head, which is where readNextParameter has to go
// on. The first section of that name wins.
int Cnfg::findSection(const std::string &section) {
    mSection = section;
    mErrCode = SECTION_NOT_FOUND;
    if (!mIsOpen)
        return mErrCode;
    // A former search may have run to the end of the file; with its fail state still set, the seek
    // would not take effect.
    mFile.clear();
    mFile.seekg(0);
    std::string line;
    while (getLine(line)) {
        LineParts parts = splitLine(line);
        if (parts.kind == LineParts::SECTION && parts.section == section) {
            mErrCode = OK;
            return mErrCode;
        }
    }
    return mErrCode;
}

// Skips only comments that begin in the first column. A blank line, an indented comment, a section
// head or the end of the file yields no key and ends the run of parameters.
int Cnfg::readNextParameter(std::string &key, std::string &value, bool doTrim) {
    mErrCode = OK;
    std::string line;
    bool haveLine = false;
    while (getLine(line)) {
        if (!line.empty() && (line[0] == mCommentChar || line[0] == '\r'))
            continue;
        haveLine = true;
        break;
    }
    LineParts parts;
    if (haveLine)
        parts = splitLine(line);
    if (parts.key.empty()) {
        key.clear();
        value.clear();
        mErrCode = NO_FURTHER_PARAMETER;
        return mErrCode;
    }
    key = parts.key;
    value = parts.value;
    if (doTrim)
        trim(value);
    return mErrCode;
}

// An empty section name searches on from the present stream position, so calls after a findSection
// can walk forward through its keys. If the section is missing, value is left untouched.
int Cnfg::getParameter(const std::string &key, std::string &value, const std::string &section,
                       bool doTrim) {
    mKey = key;
    if (!section.empty() && findSection(section) != OK)
        return mErrCode;
    std::string k, v;
    while (readNextParameter(k, v, doTrim) == OK) {
        if (k == key) {
            value = v;
            mErrCode = OK;
            return mErrCode;
        }
    }
    // The value of a key that is not found is left empty.
    value.clear();
    mErrCode = PARAMETER_NOT_FOUND;
    return mErrCode;
}

// The index is zero-based and counts parameters as readNextParameter delivers them, so comment
// lines skipped there do not count. Key and value are set only on success.
int Cnfg::getParameterAt(std::string &key, std::string &value, const std::string &section,
                         int index, bool doTrim) {
    mKey = key;
    if (findSection(section) != OK)
        return mErrCode;
    if (index < 0) {
        mErrCode = PARAMETER_NOT_FOUND;
        return mErrCode;
    }
    std::string k, v;
    for (int i = 0; i <= index; ++i) {
        if (readNextParameter(k, v, doTrim) != OK) {
            mErrCode = PARAMETER_NOT_FOUND;
            return mErrCode;
        }
    }
    key = k;
    value = v;
    mErrCode = OK;
    return mErrCode;
}

// Loads once per open, through a stream of its own, so that the getters' read position does not
// move.
bool Cnfg::readLines() {
    if (mIsLoaded)
        return true;
    std::ifstream in(mFilePath, std::ios::in | std::ios::binary);
    if (!mIsOpen || !in.is_open())
        return false;
    mLines.clear();
    mIsCrLf = true;  // the settings files' own line end, for a file without one
    bool first = true;
    std::string line;
    while (std::getline(in, line)) {
        bool hasCr = !line.empty() && line.back() == '\r';
        if (hasCr)
            line.pop_back();
        // The first line decides the line end for the whole file. If reading it hit the end of the
        // file, it had no line end to judge by and the default stays.
        if (first && !in.eof())
            mIsCrLf = hasCr;
        first = false;
        mLines.push_back(line);
    }
    while (!mLines.empty() && mLines.back().empty())
        mLines.pop_back();
    mIsLoaded = true;
    return true;
}

int Cnfg::findSectionLine(const std::string &section, size_t &lineIdx) const {
    for (size_t i = 0; i < mLines.size(); ++i) {
        LineParts parts = splitLine(mLines[i]);
        if (parts.kind == LineParts::SECTION && parts.section == section) {
            lineIdx = i;
            return OK;
        }
    }
    return SECTION_NOT_FOUND;
}

// Builds the line in fixed columns but keeps indent, separator and trailing comment. Without
// indent and with a one-character separator, the comment starts at offset 32 + 1 + 1 + 34 = 68, if
// key and value fit their widths.
std::string Cnfg::makeLine(const LineParts &parts, const std::string &key,
                           const std::string &value) const {
    std::string line = parts.indent;
    padTo(line, key, kKeyWidth);
    // A line without separator gets one, or the value would read back as part of the key.
    line += parts.separator.empty() ? std::string("=") : parts.separator;
    line += ' ';
    padTo(line, value, kValueWidth);
    line += parts.rest;
    return line;
}

// Changes the first match before the next section head, passing over blank and comment lines. The
// index of the changed line is kept for setParameter calls without a section.
int Cnfg::replaceParameter(size_t startLine, const std::string &key, const std::string &value) {
    for (size_t i = startLine; i < mLines.size(); ++i) {
        LineParts parts = splitLine(mLines[i]);
        if (parts.kind == LineParts::SECTION)
            return PARAMETER_NOT_FOUND;
        if (parts.kind == LineParts::KEY && parts.key == key) {
            mLines[i] = makeLine(parts, key, value);
            mLineIdx = static_cast<unsigned>(i);
            return OK;
        }
    }
    return PARAMETER_NOT_FOUND;
}

int Cnfg::setParameter(const std::string &key, const std::string &value,
                       const std::string &section) {
    mErrCode = OK;
    mKey = key;
    size_t start = 0;
    if (!section.empty()) {
        mSection = section;
        size_t sectionLine = 0;
        if (!readLines() || findSectionLine(section, sectionLine) != OK) {
            mErrCode = SECTION_NOT_FOUND;
            return mErrCode;
        }
        start = sectionLine + 1;
    } else if (mIsLoaded) {
        // Goes on behind the line last replaced: after a hit at index 4 the search starts at 5, so
        // repeated keys of one section can be set in turn.
        start = static_cast<size_t>(mLineIdx) + 1;
    } else {
        mSection = "";
        mErrCode = SECTION_NOT_FOUND;
        return mErrCode;
    }
    mErrCode = replaceParameter(start, key, value);
    return mErrCode;
}

int Cnfg::setParameterAt(const std::string &key, const std::string &value,
                         const std::string &section, int index) {
    mErrCode = OK;
    mKey = key;
    mSection = section;
    size_t sectionLine = 0;
    if (!readLines() || findSectionLine(section, sectionLine) != OK) {
        mErrCode = SECTION_NOT_FOUND;
        return mErrCode;
    }
    // The sign is tested before the cast, because a negative index would wrap: -2 would land on
    // the line above the head.
    if (index < 0 || sectionLine + 1 + static_cast<size_t>(index) >= mLines.size()) {
        mErrCode = PARAMETER_NOT_FOUND;
        return mErrCode;
    }
    size_t target = sectionLine + 1 + static_cast<size_t>(index);
    LineParts parts = splitLine(mLines[target]);
    // The next section's head is not a line of this section: overwriting it
    // would merge two sections.
    if (parts.kind == LineParts::SECTION) {
        mErrCode = PARAMETER_NOT_FOUND;
        return mErrCode;
    }
    mLines[target] = makeLine(parts, key, value);
    return mErrCode;
}

// Without loaded lines there is nothing to save, and the file is left alone with OK as the result.
int Cnfg::writeFile() {
    mErrCode = OK;
    if (!mIsLoaded)
        return mErrCode;
    const char *lineEnd = mIsCrLf ? "\r\n" : "\n";
    std::string text;
    for (const auto &line : mLines) {
        text += line;
        text += lineEnd;
    }
    // replaceFile logs the failure; the loaded lines stay for another try.
    if (replaceFile(mFilePath, text) != 0) {
        mErrCode = FILE_NOT_FOUND;
        return mErrCode;
    }
    // Later reads see the new content.
    if (mFile.is_open())
        mFile.close();
    mFile.clear();
    // The read position is back at the start of the file, so a getParameter without a section
    // searches from the top after a write.
    mFile.open(mFilePath, std::ios::in | std::ios::binary);
    mIsOpen = mFile.is_open();
    return mErrCode;
}

// Describes the latest call only, with the file, key and section names last stored, so ask before
// the next lookup.
std::string Cnfg::getErrText() const {
    switch (mErrCode) {
        case OK: return "OK";
        case FILE_NOT_FOUND: return "File '" + mFilePath + "' not found!";
        case SECTION_NOT_FOUND: return "Section '" + mSection + "' not found!";
        case PARAMETER_NOT_FOUND:
            return "Parameter '" + mKey + "' in section '" + mSection + "' not found! (" +
                   mFilePath + ")";
        case NO_FURTHER_PARAMETER: return "No further parameter in section '" + mSection + "'!";
        default: return "Unknown error in class Cnfg!";
    }
}
