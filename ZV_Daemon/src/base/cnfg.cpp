#include "cnfg.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include "file_replace.h"
#include "logging.h"
#include "util.h"
#include "zvplat/file_read.h"

namespace {
const size_t kKeyWidth = 32;
const size_t kValueWidth = 34;

// The classes of a character that scanning a line asks for.
const uint8_t kBlank = 1;
const uint8_t kSeparator = 2;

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

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// text without the blanks at either end.
std::string_view trimmed(std::string_view text) {
    size_t first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    size_t last = text.size();
    while (last > first && isBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}
}  // namespace

// ---- the lines of every name ----

// The first position from `from` on whose character is one of set: the
// nearest hit of a memchr per character of the set (two or three), each
// search bounded by the best hit so far.
size_t Cnfg::findAny(std::string_view line, size_t from, const std::string &set) {
    size_t best = line.size();
    for (char c : set) {
        if (from >= best)
            break;
        const void *hit = std::memchr(line.data() + from, c, best - from);
        if (hit != nullptr)
            best = static_cast<size_t>(static_cast<const char *>(hit) - line.data());
    }
    return best < line.size() ? best : std::string_view::npos;
}

void Cnfg::NameLines::clear() {
    mNames.clear();
    mEntries.clear();
    mSlots.clear();
    mAdded.clear();
    mLines.clear();
}

std::string_view Cnfg::NameLines::nameOf(const Entry &entry) const {
    return std::string_view(mNames).substr(entry.mNameBegin, entry.mNameSize);
}

// The slot of name, or the empty slot where it would go (open addressing,
// the table never more than half full).
size_t Cnfg::NameLines::findSlot(std::string_view name, size_t hash) const {
    const size_t mask = mSlots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint32_t id = mSlots[slot];
        if (id == 0 || nameOf(mEntries[id - 1]) == name)
            return slot;
    }
}

void Cnfg::NameLines::reserve(size_t count) {
    size_t size = 64;
    while (size < count * 2)
        size *= 2;
    if (size > mSlots.size())
        grow(size);
    mEntries.reserve(count);
    mAdded.reserve(count * 2);
}

void Cnfg::NameLines::grow(size_t size) {
    std::vector<uint32_t> slots(size, 0);
    mSlots.swap(slots);
    for (uint32_t id = 1; id <= mEntries.size(); ++id) {
        const std::string_view name = nameOf(mEntries[id - 1]);
        mSlots[findSlot(name, std::hash<std::string_view>()(name))] = id;
    }
}

void Cnfg::NameLines::add(std::string_view name, uint32_t line) {
    if ((mEntries.size() + 1) * 2 > mSlots.size())
        grow(mSlots.empty() ? 64 : mSlots.size() * 2);
    const size_t slot = findSlot(name, std::hash<std::string_view>()(name));
    if (mSlots[slot] == 0) {
        Entry entry;
        entry.mNameBegin = static_cast<uint32_t>(mNames.size());
        entry.mNameSize = static_cast<uint32_t>(name.size());
        mNames.append(name);
        mEntries.push_back(entry);
        mSlots[slot] = static_cast<uint32_t>(mEntries.size());
    }
    const uint32_t id = mSlots[slot] - 1;
    ++mEntries[id].mCount;
    mAdded.push_back(id);
    mAdded.push_back(line);
}

// Lays the lines out by entry, each entry's in the order they were added.
void Cnfg::NameLines::finish() {
    uint32_t next = 0;
    for (Entry &entry : mEntries) {
        entry.mFirst = next;
        next += entry.mCount;
        entry.mCount = 0;
    }
    mLines.assign(next, 0);
    for (size_t i = 0; i + 1 < mAdded.size(); i += 2) {
        Entry &entry = mEntries[mAdded[i]];
        mLines[entry.mFirst + entry.mCount++] = mAdded[i + 1];
    }
    mAdded.clear();
}

std::span<const uint32_t> Cnfg::NameLines::find(std::string_view name) const {
    if (mSlots.empty())
        return {};
    const uint32_t id = mSlots[findSlot(name, std::hash<std::string_view>()(name))];
    if (id == 0)
        return {};
    const Entry &entry = mEntries[id - 1];
    return std::span<const uint32_t>(mLines).subspan(entry.mFirst, entry.mCount);
}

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
    mIsLoadedKeysIndexed = false;
    mIsLoadedSectionsIndexed = false;
    mLoadedKeys.clear();
    mLoadedSections.clear();
    mLoadedSectionLines.clear();
    mLineIdx = 0;
    mErrCode = 0;
    mIsOpen = false;
    mText.clear();
    // Only a regular file of a sane size is read: a FIFO, a device or a huge
    // file standing for a settings file is an unreadable file, and the log
    // says why.
    const zvplat::FileReadResult read = zvplat::readRegularFile(path, MAX_FILE_SIZE, mText);
    if (read == zvplat::FileReadResult::NOT_REGULAR) {
        ZV_LOG(ERR, "Cnfg", "open")
            << "'" << path << "' is not read: not a regular file!" << LOG_END;
    } else if (read == zvplat::FileReadResult::TOO_LARGE) {
        ZV_LOG(ERR, "Cnfg", "open") << "'" << path << "' is not read: larger than " << MAX_FILE_SIZE
                                    << " bytes!" << LOG_END;
    }
    mIsOpen = read == zvplat::FileReadResult::OK;
    splitText();
    if (!mIsOpen)
        mErrCode = FILE_NOT_FOUND;
    return mErrCode;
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
    mReadKeys.reserve(mReadLines.size());
    mReadSections.clear();
    mParamLines.clear();
    mIsIndexed = true;

    const size_t count = mReadLines.size();
    mNextRead.assign(count + 1, static_cast<uint32_t>(count));
    mNextEnd.assign(count + 1, static_cast<uint32_t>(count));
    mParamsBefore.assign(count + 1, 0);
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
        mReadKeys.add(text.substr(spans.indentEnd, spans.keyEnd - spans.indentEnd),
                      static_cast<uint32_t>(i));
    }
    mReadKeys.finish();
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
    std::string_view text = std::string_view(mText).substr(l.valueBegin, l.valueEnd - l.valueBegin);
    if (doTrim)
        text = trimmed(text);
    value.assign(text);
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

// The table of character classes, made again when the separators were
// changed since it was made: the runs of blanks and separators are scanned
// by one look-up per character.
const uint8_t (&Cnfg::charClasses() const)[256] {
    CharClasses &c = mCharClasses;
    if (c.mIsMade && c.mSeparators == mSeparators)
        return c.mTable;
    std::fill(std::begin(c.mTable), std::end(c.mTable), uint8_t(0));
    c.mTable[static_cast<unsigned char>(' ')] |= kBlank;
    c.mTable[static_cast<unsigned char>('\t')] |= kBlank;
    for (char ch : mSeparators)
        c.mTable[static_cast<unsigned char>(ch)] |= kSeparator;
    c.mSeparators = mSeparators;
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
    size_t keyEnd = findAny(line, start, mSeparators);
    if (keyEnd == std::string_view::npos)
        keyEnd = line.size();
    spans.keyEnd = keyEnd;
    while (spans.keyEnd > start && line[spans.keyEnd - 1] == ' ')
        --spans.keyEnd;
    spans.separatorStart = keyEnd;
    size_t sepEnd = findIn(line, keyEnd, classes, kSeparator, false);
    spans.separatorEnd = sepEnd == std::string_view::npos ? line.size() : sepEnd;
    size_t valueEnd = findAny(line, spans.separatorEnd, mValueEnds);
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
    const std::string_view kept = trimmed(text);
    if (kept.size() == text.size())
        return;
    const size_t first = static_cast<size_t>(kept.data() - text.data());
    text.erase(first + kept.size());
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
    const std::span<const uint32_t> lines = mReadKeys.find(key);
    {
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
    mIsLoadedKeysIndexed = false;
    mIsLoadedSectionsIndexed = false;
    mIsLoaded = true;
    return true;
}

// The name a loaded line is indexed under: a key line's key, a section
// line's section; empty for other lines.
std::string_view Cnfg::loadedName(std::string_view text, LineParts::Kind &kind) const {
    const LineSpans spans = scanLine(text);
    kind = spans.kind;
    if (spans.kind == LineParts::SECTION)
        return text.substr(spans.indentEnd + 1, spans.sectionEnd - spans.indentEnd - 1);
    if (spans.kind == LineParts::KEY)
        return text.substr(spans.indentEnd, spans.keyEnd - spans.indentEnd);
    return {};
}

// Indexes the loaded lines' sections, and their keys when asked for, where
// a change made them stale. The two are apart so that changes by position
// that rename keys (a list written entry by entry) never index the keys.
void Cnfg::indexLoadedLines(bool isKeysNeeded) {
    const bool isSectionsDue = !mIsLoadedSectionsIndexed;
    const bool isKeysDue = isKeysNeeded && !mIsLoadedKeysIndexed;
    if (!isSectionsDue && !isKeysDue)
        return;
    if (isSectionsDue) {
        mLoadedSections.clear();
        mLoadedSectionLines.clear();
    }
    if (isKeysDue) {
        mLoadedKeys.clear();
        mLoadedKeys.reserve(mLines.size());
    }
    for (size_t i = 0; i < mLines.size(); ++i) {
        LineParts::Kind kind = LineParts::EMPTY;
        const std::string_view name = loadedName(mLines[i], kind);
        const uint32_t line = static_cast<uint32_t>(i);
        if (kind == LineParts::SECTION && isSectionsDue) {
            mLoadedSections.add(name, line);
            mLoadedSectionLines.push_back(line);
        } else if (kind == LineParts::KEY && isKeysDue) {
            mLoadedKeys.add(name, line);
        }
    }
    if (isSectionsDue) {
        mLoadedSections.finish();
        mIsLoadedSectionsIndexed = true;
    }
    if (isKeysDue) {
        mLoadedKeys.finish();
        mIsLoadedKeysIndexed = true;
    }
}

// A rewritten line may hold another key, or even be a section line now; the
// index it left or joined is then made again when next needed.
void Cnfg::rewriteLine(size_t line, std::string text) {
    if (!mIsLoadedKeysIndexed && !mIsLoadedSectionsIndexed) {
        mLines[line] = std::move(text);
        return;
    }
    const std::string old = std::exchange(mLines[line], std::move(text));
    LineParts::Kind oldKind = LineParts::EMPTY;
    const std::string_view oldName = loadedName(old, oldKind);
    LineParts::Kind newKind = LineParts::EMPTY;
    const std::string_view newName = loadedName(mLines[line], newKind);
    if (oldKind == newKind && oldName == newName)
        return;
    if (oldKind == LineParts::SECTION || newKind == LineParts::SECTION)
        mIsLoadedSectionsIndexed = false;
    if (oldKind == LineParts::KEY || newKind == LineParts::KEY)
        mIsLoadedKeysIndexed = false;
}

int Cnfg::findSectionLine(const std::string &section, size_t &lineIdx) {
    indexLoadedLines(false);
    const std::span<const uint32_t> lines = mLoadedSections.find(section);
    if (lines.empty())
        return SECTION_NOT_FOUND;
    lineIdx = lines.front();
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
    indexLoadedLines(true);
    const std::span<const uint32_t> lines = mLoadedKeys.find(key);
    if (startLine >= mLines.size() || lines.empty())
        return PARAMETER_NOT_FOUND;
    // The search ends at the next section line.
    auto section =
        std::lower_bound(mLoadedSectionLines.begin(), mLoadedSectionLines.end(), startLine);
    const size_t end = section == mLoadedSectionLines.end() ? mLines.size() : *section;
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
        const bool isLoaded = readLines();
        // A change by key needs the keys too: both indexed in one pass.
        if (isLoaded)
            indexLoadedLines(true);
        if (!isLoaded || findSectionLine(section, sectionLine) != OK) {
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
