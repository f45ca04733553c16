// Reader and in-place writer of one INI-style file: [sections], key = value
// lines with "#" comments, and comment lines.
#pragma once
#include <fstream>
#include <string>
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
    std::ifstream mFile;
    bool mIsLoaded;
    int mErrCode;
    unsigned mLineIdx;
    std::vector<std::string> mLines;

private:
    bool readLines();
    bool getLine(std::string &line);
    int findSectionLine(const std::string &section, size_t &lineIdx) const;
    std::string makeLine(const LineParts &parts, const std::string &key,
                         const std::string &value) const;
    int replaceParameter(size_t startLine, const std::string &key, const std::string &value);

    bool mIsOpen = false;
    bool mIsCrLf = false;  // line end of the file as loaded, kept when writing back
};
