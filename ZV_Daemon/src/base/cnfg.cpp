#include "cnfg.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include "file_replace.h"
#include "util.h"

namespace fs = std::filesystem;

namespace {
const size_t kKeyWidth = 32;
const size_t kValueWidth = 34;
const size_t kReadChunk = 16384;

// The classes of a character that scanning a line asks for.
const uint8_t kBlank = 1;
const uint8_t kSeparator = 2;
const uint8_t kValueEnd = 4;

void padTo(std::string &out, const std::string &text, size_t width) {
    out += text;
    if (text.size() < width)
        out.append(width - text.size(), ' ');
}

// The first position from `from` on whose character is (isIn) or is not in
// the class `bit` of the table.
size_t findIn(std::string_view line, size_t from, const uint8_t (&classes)[256], uint8_t bit,
              bool isIn) {
    for (size_t i = from; i < line.size(); ++i) {
        bool found = (classes[static_cast<unsigned char>(line[i])] & bit) != 0;
        if (found == isIn)
            return i;
    }
    return std::string_view::npos;
}

void insertPos(std::vector<uint32_t> &list, uint32_t pos) {
    list.insert(std::lower_bound(list.begin(), list.end(), pos), pos);
}

void erasePos(std::vector<uint32_t> &list, uint32_t pos) {
    auto it = std::lower_bound(list.begin(), list.end(), pos);
    if (it != list.end() && *it == pos)
        list.erase(it);
}
}  // namespace

Cnfg::Cnfg()
    : mCommentChar('#'), mSeparators("=\t"), mValueEnds("#\r\n"), mIsLoaded(false), mErrCode(0),
      mLineIdx(0) {}

Cnfg::Cnfg(const std::string &path, int *errCode) : Cnfg() {
    int result = open(path);
    if (errCode != nullptr)
        *errCode = result;
}

Cnfg::~Cnfg() = default;

int Cnfg::open(const std::string &path) {
    mCommentChar = '#';
    mSeparators = "=\t";
    mValueEnds = "#\r\n";
    mFilePath = path;
    mIsLoaded = false;
    mLines.clear();
    mLoadedKeys.clear();
    mLoadedSections.clear();
    mLoadedSectionLines.clear();
    mLineIdx = 0;
    mErrCode = 0;
    mIsOpen = false;
    mText.clear();
    // A folder opens as a stream here, but cannot be read as a file.
    std::ifstream file(path, std::ios::in | std::ios::binary);
    std::error_code ec;
    if (!file.is_open() || fs::is_directory(path, ec)) {
        splitText();
        mErrCode = FILE_NOT_FOUND;
        return mErrCode;
    }
    mIsOpen = true;
    auto size = fs::file_size(path, ec);
    if (!ec)
        mText.reserve(static_cast<size_t>(size));
    char chunk[kReadChunk];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0)
        mText.append(chunk, static_cast<size_t>(file.gcount()));
    splitText();
    return 0;
}

// ---- the file as the reading operations see it ----

// The whole file is read into mText once, at open, and split into lines
// there; the index of keys and sections is made by the first look-up, so
// that a file opened only to be changed and written is never scanned for it.
bool Cnfg::syncReadIndex() {
    if (!mIsOpen)
        return false;
    if (!mIsIndexed)
        indexText();
    return true;
}

// Splits mText, the file's content as opened or as last written, into lines;
// its index is made again when next needed.
void Cnfg::splitText() {
    mReadLines.clear();
    mReadPos = 0;
    mIsFirstLineCrLf = true;
    mIsIndexed = false;

    // Lines as a line-by-line read gives them: split at LF, one CR before it
    // dropped, no empty line after a final line end.
    for (size_t begin = 0; begin < mText.size();) {
        size_t lf = mText.find('\n', begin);
        size_t next = lf == std::string::npos ? mText.size() : lf + 1;
        size_t end = lf == std::string::npos ? mText.size() : lf;
        bool hasCr = end > begin && mText[end - 1] == '\r';
        if (hasCr)
            --end;
        if (mReadLines.empty() && lf != std::string::npos)
            mIsFirstLineCrLf = hasCr;
        ReadLine line;
        line.begin = static_cast<uint32_t>(begin);
        line.end = static_cast<uint32_t>(end);
        mReadLines.push_back(line);
        begin = next;
    }
}

// Indexes the lines of mText for the reading operations.
void Cnfg::indexText() {
    mReadKeys.clear();
    mReadSections.clear();
    mParamLines.clear();
    mIsIndexed = true;

    const size_t count = mReadLines.size();
    mNextRead.assign(count + 1, static_cast<uint32_t>(count));
    mNextEnd.assign(count + 1, static_cast<uint32_t>(count));
    mParamsBefore.assign(count + 1, 0);
    mReadKeys.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        ReadLine &line = mReadLines[i];
        std::string_view text = readLineText(i);
        line.isSkipped = !text.empty() && (text[0] == mCommentChar || text[0] == '\r');
        LineSpans spans = scanLine(text);
        if (spans.kind == LineParts::SECTION) {
            std::string_view name =
                text.substr(spans.indentEnd + 1, spans.sectionEnd - spans.indentEnd - 1);
            mReadSections.emplace(name, static_cast<uint32_t>(i));
        }
        line.isParameter = !line.isSkipped && spans.keyEnd > spans.indentEnd;
        mParamsBefore[i + 1] = mParamsBefore[i] + (line.isParameter ? 1 : 0);
        if (!line.isParameter)
            continue;
        line.keyBegin = line.begin + static_cast<uint32_t>(spans.indentEnd);
        line.keyEnd = line.begin + static_cast<uint32_t>(spans.keyEnd);
        line.valueBegin = line.begin + static_cast<uint32_t>(spans.separatorEnd);
        line.valueEnd = line.begin + static_cast<uint32_t>(spans.valueEnd);
        mParamLines.push_back(static_cast<uint32_t>(i));
        mReadKeys[text.substr(spans.indentEnd, spans.keyEnd - spans.indentEnd)].push_back(
            static_cast<uint32_t>(i));
    }
    for (size_t i = count; i-- > 0;) {
        const ReadLine &line = mReadLines[i];
        mNextRead[i] = line.isSkipped ? mNextRead[i + 1] : static_cast<uint32_t>(i);
        bool endsRun = !line.isSkipped && !line.isParameter;
        mNextEnd[i] = endsRun ? static_cast<uint32_t>(i) : mNextEnd[i + 1];
    }
}

std::string_view Cnfg::readLineText(size_t line) const {
    const ReadLine &l = mReadLines[line];
    return std::string_view(mText).substr(l.begin, l.end - l.begin);
}

void Cnfg::giveParameter(size_t line, std::string &key, std::string &value, bool doTrim) {
    const ReadLine &l = mReadLines[line];
    key.assign(mText, l.keyBegin, l.keyEnd - l.keyBegin);
    value.assign(mText, l.valueBegin, l.valueEnd - l.valueBegin);
    if (doTrim)
        trim(value);
    mReadPos = line + 1;
}

// The run of parameters from the read position ends without a match: the read
// position goes past the line that ended it, as reading on would have.
int Cnfg::endOfParameters(int code) {
    const size_t end = mNextEnd[mReadPos];
    mReadPos = end < mReadLines.size() ? end + 1 : mReadLines.size();
    mErrCode = code;
    return mErrCode;
}

// The table of character classes, made again when the separators or the
// value ends were changed since it was made: a line is scanned once per
// character, not once per character and separator.
const uint8_t (&Cnfg::charClasses() const)[256] {
    CharClasses &c = mCharClasses;
    if (c.mIsMade && c.mSeparators == mSeparators && c.mValueEnds == mValueEnds)
        return c.mTable;
    std::fill(std::begin(c.mTable), std::end(c.mTable), uint8_t(0));
    c.mTable[static_cast<unsigned char>(' ')] |= kBlank;
    c.mTable[static_cast<unsigned char>('\t')] |= kBlank;
    for (char ch : mSeparators)
        c.mTable[static_cast<unsigned char>(ch)] |= kSeparator;
    for (char ch : mValueEnds)
        c.mTable[static_cast<unsigned char>(ch)] |= kValueEnd;
    c.mSeparators = mSeparators;
    c.mValueEnds = mValueEnds;
    c.mIsMade = true;
    return c.mTable;
}

Cnfg::LineSpans Cnfg::scanLine(std::string_view line) const {
    LineSpans spans;
    const uint8_t(&classes)[256] = charClasses();
    size_t start = findIn(line, 0, classes, kBlank, false);
    if (start == std::string_view::npos) {
        spans.indentEnd = line.size();
        return spans;
    }
    spans.indentEnd = start;
    if (line[start] == mCommentChar) {
        spans.kind = LineParts::COMMENT;
        return spans;
    }
    if (line[start] == '[') {
        size_t close = line.find(']', start + 1);
        if (close == std::string_view::npos)
            return spans;
        spans.kind = LineParts::SECTION;
        spans.sectionEnd = close;
        return spans;
    }
    spans.kind = LineParts::KEY;
    size_t keyEnd = findIn(line, start, classes, kSeparator, true);
    if (keyEnd == std::string_view::npos)
        keyEnd = line.size();
    spans.keyEnd = keyEnd;
    while (spans.keyEnd > start && line[spans.keyEnd - 1] == ' ')
        --spans.keyEnd;
    spans.separatorStart = keyEnd;
    size_t sepEnd = findIn(line, keyEnd, classes, kSeparator, false);
    spans.separatorEnd = sepEnd == std::string_view::npos ? line.size() : sepEnd;
    size_t valueEnd = findIn(line, spans.separatorEnd, classes, kValueEnd, true);
    spans.valueEnd = valueEnd == std::string_view::npos ? line.size() : valueEnd;
    return spans;
}

Cnfg::LineParts Cnfg::splitLine(const std::string &line) const {
    LineParts parts;
    LineSpans spans = scanLine(line);
    parts.kind = spans.kind;
    parts.indent = line.substr(0, spans.indentEnd);
    switch (spans.kind) {
        case LineParts::EMPTY: break;
        case LineParts::COMMENT: parts.rest = line.substr(spans.indentEnd); break;
        case LineParts::SECTION:
            parts.section =
                line.substr(spans.indentEnd + 1, spans.sectionEnd - spans.indentEnd - 1);
            parts.rest = line.substr(spans.sectionEnd + 1);
            break;
        case LineParts::KEY:
            parts.key = line.substr(spans.indentEnd, spans.keyEnd - spans.indentEnd);
            parts.separator =
                line.substr(spans.separatorStart, spans.separatorEnd - spans.separatorStart);
            parts.value = line.substr(spans.separatorEnd, spans.valueEnd - spans.separatorEnd);
            parts.rest = line.substr(spans.valueEnd);
            break;
    }
    return parts;
}

void Cnfg::trim(std::string &text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    size_t last = text.find_last_not_of(" \t");
    text.erase(last + 1);
    text.erase(0, first);
}

int Cnfg::findSection(const std::string &section) {
    mSection = section;
    mErrCode = SECTION_NOT_FOUND;
    if (!syncReadIndex())
        return mErrCode;
    auto it = mReadSections.find(section);
    if (it == mReadSections.end()) {
        mReadPos = mReadLines.size();
        return mErrCode;
    }
    mReadPos = it->second + 1;
    mErrCode = OK;
    return mErrCode;
}

int Cnfg::readNextParameter(std::string &key, std::string &value, bool doTrim) {
    mErrCode = OK;
    size_t line = mReadLines.size();
    if (syncReadIndex())
        line = mNextRead[mReadPos];
    if (line >= mReadLines.size() || !mReadLines[line].isParameter) {
        mReadPos = std::min(line + 1, mReadLines.size());
        key.clear();
        value.clear();
        mErrCode = NO_FURTHER_PARAMETER;
        return mErrCode;
    }
    giveParameter(line, key, value, doTrim);
    return mErrCode;
}

int Cnfg::getParameter(const std::string &key, std::string &value, const std::string &section,
                       bool doTrim) {
    mKey = key;
    if (!section.empty() && findSection(section) != OK)
        return mErrCode;
    // The value of a key that is not found is left empty.
    if (!syncReadIndex()) {
        value.clear();
        mErrCode = PARAMETER_NOT_FOUND;
        return mErrCode;
    }
    auto it = mReadKeys.find(key);
    if (it != mReadKeys.end()) {
        const PosList &lines = it->second;
        auto line = std::lower_bound(lines.begin(), lines.end(), mReadPos);
        if (line != lines.end() && *line < mNextEnd[mReadPos]) {
            std::string k;
            giveParameter(*line, k, value, doTrim);
            mErrCode = OK;
            return mErrCode;
        }
    }
    value.clear();
    return endOfParameters(PARAMETER_NOT_FOUND);
}

int Cnfg::getParameterAt(std::string &key, std::string &value, const std::string &section,
                         int index, bool doTrim) {
    mKey = key;
    if (findSection(section) != OK)
        return mErrCode;
    if (index < 0) {
        mErrCode = PARAMETER_NOT_FOUND;
        return mErrCode;
    }
    const size_t rank = mParamsBefore[mReadPos] + static_cast<size_t>(index);
    if (rank < mParamLines.size() && mParamLines[rank] < mNextEnd[mReadPos]) {
        giveParameter(mParamLines[rank], key, value, doTrim);
        mErrCode = OK;
        return mErrCode;
    }
    return endOfParameters(PARAMETER_NOT_FOUND);
}

// ---- the loaded lines, for changing ----

bool Cnfg::readLines() {
    if (mIsLoaded)
        return true;
    if (!mIsOpen)
        return false;
    // Nothing has been written yet, so the file as opened is the file as it is.
    mLines.clear();
    mLines.reserve(mReadLines.size());
    for (size_t i = 0; i < mReadLines.size(); ++i)
        mLines.emplace_back(readLineText(i));
    while (!mLines.empty() && mLines.back().empty())
        mLines.pop_back();
    mIsCrLf = mIsFirstLineCrLf;
    mLoadedKeys.clear();
    mLoadedSections.clear();
    mLoadedSectionLines.clear();
    for (size_t i = 0; i < mLines.size(); ++i)
        indexLoadedLine(i, true);
    mIsLoaded = true;
    return true;
}

// Adds a loaded line to the index of the loaded lines, or takes it out.
void Cnfg::indexLoadedLine(size_t line, bool isAdded) {
    const std::string &text = mLines[line];
    LineSpans spans = scanLine(text);
    PosList *list = nullptr;
    if (spans.kind == LineParts::SECTION) {
        list = &mLoadedSections[text.substr(spans.indentEnd + 1,
                                            spans.sectionEnd - spans.indentEnd - 1)];
        if (isAdded)
            insertPos(mLoadedSectionLines, static_cast<uint32_t>(line));
        else
            erasePos(mLoadedSectionLines, static_cast<uint32_t>(line));
    } else if (spans.kind == LineParts::KEY) {
        list = &mLoadedKeys[text.substr(spans.indentEnd, spans.keyEnd - spans.indentEnd)];
    }
    if (list == nullptr)
        return;
    if (isAdded)
        insertPos(*list, static_cast<uint32_t>(line));
    else
        erasePos(*list, static_cast<uint32_t>(line));
}

// A rewritten line may hold another key, or even be a section or comment line now.
void Cnfg::rewriteLine(size_t line, std::string text) {
    indexLoadedLine(line, false);
    mLines[line] = std::move(text);
    indexLoadedLine(line, true);
}

int Cnfg::findSectionLine(const std::string &section, size_t &lineIdx) const {
    auto it = mLoadedSections.find(section);
    if (it == mLoadedSections.end() || it->second.empty())
        return SECTION_NOT_FOUND;
    lineIdx = it->second.front();
    return OK;
}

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

int Cnfg::replaceParameter(size_t startLine, const std::string &key, const std::string &value) {
    auto it = mLoadedKeys.find(key);
    if (startLine >= mLines.size() || it == mLoadedKeys.end())
        return PARAMETER_NOT_FOUND;
    // The search ends at the next section line.
    auto section =
        std::lower_bound(mLoadedSectionLines.begin(), mLoadedSectionLines.end(), startLine);
    const size_t end = section == mLoadedSectionLines.end() ? mLines.size() : *section;
    const PosList &lines = it->second;
    auto line = std::lower_bound(lines.begin(), lines.end(), startLine);
    if (line == lines.end() || *line >= end)
        return PARAMETER_NOT_FOUND;
    const size_t target = *line;
    rewriteLine(target, makeLine(splitLine(mLines[target]), key, value));
    mLineIdx = static_cast<unsigned>(target);
    return OK;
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
    rewriteLine(target, makeLine(parts, key, value));
    return mErrCode;
}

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
    // Later reads see the new content, which is what the file now holds.
    mText = std::move(text);
    mIsOpen = true;
    splitText();
    return mErrCode;
}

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
