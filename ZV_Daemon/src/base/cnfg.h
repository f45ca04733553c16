// Reader and in-place writer of one INI-style file: [sections], key = value
// lines with "#" comments, and comment lines.
//
// The file is read once when it is opened; the first look-up indexes it
// (sections, keys and the places where a run of parameters ends), and the
// loaded lines keep an index of their own, so that a look-up or a change costs
// the same in a file of a thousand lines as in one of ten. A file opened only
// to be changed and written is never indexed for reading.
#pragma once
#include <cstdint>
#include <span>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Cnfg {
public:
    enum ErrorCode {
        OK = 0,
        FILE_NOT_FOUND = 1,
        SECTION_NOT_FOUND = 2,
        PARAMETER_NOT_FOUND = 3,
        NO_FURTHER_PARAMETER = 4
    };

    // The parts of one line, all empty unless set.
    struct LineParts {
        enum Kind {
            EMPTY,
            COMMENT,
            SECTION,
            KEY
        };
        Kind kind = EMPTY;
        std::string indent;
        std::string section;
        std::string key;
        std::string separator;
        std::string value;
        std::string rest;  // the comment of a key line, the text of a comment line, or after "]"
    };

    // A settings file larger than this is not read: real ones are a few
    // dozen kilobytes.
    static constexpr uint64_t MAX_FILE_SIZE = 1024 * 1024;

    Cnfg();
    Cnfg(const std::string &path, int *errCode);
    ~Cnfg();
    Cnfg(const Cnfg &) = delete;
    Cnfg &operator=(const Cnfg &) = delete;

    int open(const std::string &path);
    int findSection(const std::string &section);
    int readNextParameter(std::string &key, std::string &value, bool doTrim);
    int getParameter(const std::string &key, std::string &value, const std::string &section,
                     bool doTrim);
    int getParameterAt(std::string &key, std::string &value, const std::string &section, int index,
                       bool doTrim);
    static void trim(std::string &text);
    int setParameter(const std::string &key, const std::string &value, const std::string &section);
    int setParameterAt(const std::string &key, const std::string &value, const std::string &section,
                       int index);
    // Writes a temporary file beside the file and renames it over the file.
    int writeFile();
    std::string getErrText() const;

    LineParts splitLine(const std::string &line) const;

    char mCommentChar;
    std::string mSeparators;
    std::string mValueEnds;
    std::string mFilePath;
    std::string mSection;
    std::string mKey;
    bool mIsLoaded;
    int mErrCode;
    unsigned mLineIdx;
    std::vector<std::string> mLines;

private:
    // Where the parts of one line begin and end; splitLine cuts by these.
    struct LineSpans {
        LineParts::Kind kind = LineParts::EMPTY;
        size_t indentEnd = 0;
        size_t sectionEnd = 0;  // the "]" of a section line
        size_t keyEnd = 0;      // after the key's last character other than a blank
        size_t separatorStart = 0;
        size_t separatorEnd = 0;
        size_t valueEnd = 0;
    };
    // One line of the file as opened, as offsets into mText.
    struct ReadLine {
        uint32_t begin = 0;
        uint32_t end = 0;  // without the line end
        uint32_t keyBegin = 0;
        uint32_t keyEnd = 0;
        uint32_t valueBegin = 0;
        uint32_t valueEnd = 0;
        bool isParameter = false;  // readNextParameter gives its key and value
        bool isSkipped = false;    // readNextParameter reads over it
    };
    using PosList = std::vector<uint32_t>;
    // The lines of every name (key or section) of a file, in file order,
    // made in one pass: the names are kept in one buffer and found by hash,
    // so that indexing a file costs a few allocations, not several per line.
    class NameLines {
    public:
        void clear();
        // Room for count names without growing.
        void reserve(size_t count);
        // Lines are added in increasing order; finish() before any find().
        void add(std::string_view name, uint32_t line);
        void finish();
        // The lines of a name, in file order; empty when it has none.
        std::span<const uint32_t> find(std::string_view name) const;

    private:
        struct Entry {
            uint32_t mNameBegin = 0;  // in mNames
            uint32_t mNameSize = 0;
            uint32_t mFirst = 0;  // in mLines, once finished
            uint32_t mCount = 0;
        };
        size_t findSlot(std::string_view name, size_t hash) const;
        std::string_view nameOf(const Entry &entry) const;
        void grow(size_t size);

        std::string mNames;
        std::vector<Entry> mEntries;
        std::vector<uint32_t> mSlots;    // 0 empty, else an entry's index + 1
        std::vector<uint32_t> mAdded;    // (entry, line) pairs as added
        std::vector<uint32_t> mLines;    // every entry's lines, one run per entry
    };
    // Blank and separator classes of every character, for the separators
    // it was made for.
    struct CharClasses {
        uint8_t mTable[256] = {};
        std::string mSeparators;
        bool mIsMade = false;
    };

    const uint8_t (&charClasses() const)[256];

    static size_t findAny(std::string_view line, size_t from, const std::string &set);
    LineSpans scanLine(std::string_view line) const;
    bool syncReadIndex();
    void splitText();
    void indexText();
    std::string_view readLineText(size_t line) const;
    void giveParameter(size_t line, std::string &key, std::string &value, bool doTrim);
    int endOfParameters(int code);
    bool readLines();
    void indexLoadedLines(bool isKeysNeeded);
    std::string_view loadedName(std::string_view text, LineParts::Kind &kind) const;
    void rewriteLine(size_t line, std::string text);
    int findSectionLine(const std::string &section, size_t &lineIdx);
    std::string makeLine(const LineParts &parts, const std::string &key,
                         const std::string &value) const;
    int replaceParameter(size_t startLine, const std::string &key, const std::string &value);

    mutable CharClasses mCharClasses;
    bool mIsOpen = false;
    bool mIsCrLf = false;  // line end of the file as loaded, kept when writing back

    // The file as the reading operations see it, and their read position (a
    // line number).
    std::string mText;
    std::vector<ReadLine> mReadLines;
    bool mIsFirstLineCrLf = true;  // as loading judges the file's line end
    size_t mReadPos = 0;
    bool mIsIndexed = false;  // the lists below are made for mText
    // For every read position: the next line readNextParameter does not read
    // over, the next line that ends a run of parameters, and the number of
    // parameter lines before it. One entry more than lines, for the end.
    PosList mNextRead;
    PosList mNextEnd;
    PosList mParamsBefore;
    PosList mParamLines;                                      // the parameter lines, in file order
    NameLines mReadKeys;                                      // key: its parameter lines
    std::unordered_map<std::string_view, uint32_t> mReadSections;  // name: first section line

    // The loaded lines' own index, made again after a rewrite that changes
    // a line's key or section (a rewrite of a value leaves it as it is).
    bool mIsLoadedKeysIndexed = false;
    bool mIsLoadedSectionsIndexed = false;
    NameLines mLoadedKeys;      // key: its key lines
    NameLines mLoadedSections;  // name: its section lines
    PosList mLoadedSectionLines;  // every section line
};
