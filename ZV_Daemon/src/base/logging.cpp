#include "logging.h"

#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string_view>

namespace fs = std::filesystem;

// Built before every global of default priority and destroyed after them, so
// that the other globals of a deliverable may log in their constructors and
// destructors and hand their parameters to init().
Logging gLogging __attribute__((init_priority(101)));
std::atomic<int> gLoggingMagic{0};

namespace {
const char *const kTags[] = {"ERR", "WRN", "CRT", "TRC", "DCM", "ICM", "INF", "DBG", "TMP"};

bool holdsSeparator(const std::string &path) {
    return path.find_first_of("/\\") != std::string::npos;
}

// The name the file filter compares with: the part after the last "/" when
// the name holds one, else after the last backslash. A backslash behind the
// last "/" is part of the name.
std::string_view filterBaseName(const char *file) {
    std::string_view name = file != nullptr ? file : "";
    size_t pos = name.rfind('/');
    if (pos == std::string_view::npos)
        pos = name.rfind('\\');
    return pos == std::string_view::npos ? name : name.substr(pos + 1);
}

const std::string &dashes() {
    static const std::string line(90, '-');
    return line;
}
}  // namespace

Logging::Logging() : mMutex("Logging"), mIsHexDump(false) {
    mLogFile = "c:\\def_log.txt";
    mMaxSize = 5000;
    mIsLogToFile = mIsLogToCnsl = false;
    mIsWarning = mIsCreation = mIsTrace = mIsDevCom = mIsIntCom = mIsInfo = mIsDebug = mIsTmp =
        false;
    mEntryStream = std::make_unique<std::ostringstream>();
    updateFilter();
    gLoggingMagic.store(ZV_LOGGING_MAGIC, std::memory_order_release);
}

Logging::~Logging() {
    ZV_LOG(CRT, "Logging", "~Logging") << "Logging::~Logging(): destructing ..." << LOG_END;
    gLoggingMagic.store(0, std::memory_order_release);
    // Let an entry that is being written end before the stream goes away.
    mMutex.lock();
    mFileStream.reset();
    mEntryStream.reset();
    mMutex.unlock();
}

bool Logging::hasSink() const {
    return mIsLogToCnsl || (mIsLogToFile && mFileStream && mFileStream->is_open());
}

// Errors have no switch of their own; but while neither the console nor an open
// file takes a line, no type passes, so that no statement formats a line that
// nothing would write.
void Logging::updateFilter() {
    const bool switches[] = {true,      mIsWarning, mIsCreation, mIsTrace, mIsDevCom,
                             mIsIntCom, mIsInfo,    mIsDebug,    mIsTmp};
    uint32_t mask = 0;
    if (hasSink()) {
        for (int i = 0; i < 9; ++i) {
            if (switches[i])
                mask |= 1u << i;
        }
    }
    mTypeMask.store(mask, std::memory_order_release);
}

void Logging::init(const LogPars &pars) {
    // A copy first: the logger may be handed itself as its parameter record.
    LogPars copy = pars;
    // The entry lock keeps other threads' entries out while the parameters
    // and the stream change.
    mMutex.lock();
    static_cast<LogPars &>(*this) = copy;
    mIsHexDump = false;
    mIsReported = false;
    mFileStream.reset();
    if (mIsLogToFile) {
        if (mLogFile.empty())
            mLogFile = "forgot_to_name_this_file_log.txt";
        if (holdsSeparator(mLogFile)) {
            mLogFilePath = mLogFile;
            for (char &c : mLogFilePath) {
                if (c == '\\')
                    c = zvplat::kPathSep;
            }
        } else {
            // Without a settings folder the name stays relative to the working folder.
            mLogFilePath = zvplat::joinPath(mSettingsDirPath, mLogFile);
        }
        openFile();
        writeHeader();
    }
    updateFilter();
    mMutex.unlock();
}

bool Logging::openFile() {
    mFileStream = std::make_unique<std::ofstream>(mLogFilePath, std::ios::out | std::ios::app);
    if (!mFileStream->is_open())
        return false;
    mFileStream->seekp(0, std::ios::end);
    return true;
}

[[gnu::hot]] bool Logging::passes(LogType type, const char *file) const {
    (void)file;
    int t = static_cast<int>(type);
    if (t < 0 || t > 8)
        return false;
    return (mTypeMask.load(std::memory_order_acquire) & (1u << t)) != 0;
}

bool Logging::isToLog(LogType type, const char *file, const std::string &prefix) {
    // Quick test without the lock; the file filter, whose name init() may be
    // changing, is tested under the lock.
    if (!passes(type, file))
        return false;
    mMutex.lock();
    if (!passes(type, file) ||
        (!mExclFileToLog.empty() && mExclFileToLog != filterBaseName(file))) {
        mMutex.unlock();
        return false;
    }
    mIsHexDump = false;
    // The entry buffer is empty and of fresh formatting here: LOG_END left it so.
    *mEntryStream << Util::getTimeStr() << "|" << kTags[static_cast<int>(type)] << "|"
                  << std::setw(6) << Util::getThreadId() << "|" << prefix << "| ";
    return true;
}

Logging &Logging::operator<<(const std::string &text) {
    if (!mIsHexDump) {
        *mEntryStream << text;
        return *this;
    }
    mIsHexDump = false;
    std::string dump = "\n       0  1  2  3  4  5  6  7  8  9";
    char cell[32];
    for (size_t i = 0; i < text.size(); ++i) {
        if (i % 10 == 0) {
            std::snprintf(cell, sizeof(cell), "\n%4zu: ", i);
            dump += cell;
        }
        std::snprintf(cell, sizeof(cell), "%x ", static_cast<unsigned char>(text[i]));
        dump += cell;
    }
    *mEntryStream << dump;
    return *this;
}

Logging &Logging::operator<<(const char *text) {
    return *this << std::string(text != nullptr ? text : "(null)");
}

Logging &Logging::operator<<(int value) {
    *mEntryStream << value;
    return *this;
}

Logging &Logging::operator<<(LogHexMarker) {
    mIsHexDump = true;
    return *this;
}

Logging &Logging::operator<<(LogEndMarker) {
    std::string line = mEntryStream->str();
    // The buffer is emptied and its formatting set back to a fresh stream's, so
    // that formatting set in one entry never carries into the next, without a
    // new stream for every line.
    mEntryStream->str(std::string());
    mEntryStream->clear();
    mEntryStream->flags(std::ios_base::skipws | std::ios_base::dec);
    mEntryStream->width(0);
    mEntryStream->precision(6);
    mEntryStream->fill(' ');
    writeLine(line);
    mMutex.unlock();
    return *this;
}

void Logging::reportOnce(const std::string &text) {
    if (mIsReported)
        return;
    mIsReported = true;
    std::cerr << text << std::endl;
}

void Logging::writeLine(const std::string &line) {
    if (mFileStream) {
        // The limit in 64 bits: a large maxSize must not wrap into a small one.
        int64_t limit = static_cast<int64_t>(mMaxSize) * 1000;
        std::streamoff pos =
            mFileStream->is_open() ? static_cast<std::streamoff>(mFileStream->tellp()) : -1;
        if (pos >= 0 && pos >= limit)
            backupLogFile();
    }
    if (mFileStream && mFileStream->is_open() && mIsLogToFile) {
        *mFileStream << line << '\n';
        mFileStream->flush();
    }
    if (mIsLogToCnsl) {
        std::cout << line << '\n';
        std::cout.flush();
    }
}

int Logging::backupLogFile() {
    if (!mFileStream)
        return -1;
    mFileStream->close();
    std::string backup = mLogFilePath;
    size_t dot = backup.find_last_of('.');
    size_t sep = backup.find_last_of("/\\");
    // A dot in a folder name is not the file's extension.
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
        backup.resize(dot);
    backup += ".bak";
    int result = 0;
    std::error_code ec;
    fs::remove(backup, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        reportOnce("'" + backup + "' couldn't be removed!");
        result = -2;
    } else {
        fs::rename(mLogFilePath, backup, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) {
            reportOnce("File '" + mLogFilePath + "' couldn't be renamed to '" + backup + "'!");
            result = -3;
        }
    }
    // Reopened also after a failed rotation: the log goes on in the same file
    // rather than falling silent for the rest of the run.
    if (!openFile()) {
        reportOnce("Opening of stream of'" + mLogFilePath + "' failed!");
        updateFilter();
        return result;
    }
    if (result == 0) {
        mIsReported = false;
        writeHeader();
    }
    return result;
}

void Logging::writeHeader() {
    std::string header = dashes() + "\n" + "Zelvane logfile '" + mLogFile + "' opened at " +
                         Util::getDateStr() + "\n" + dashes() + "\n" +
                         "    Time    |Typ|  TID |      File      | Line|        Class And Method"
                         "         | LogText\n" +
                         "------------+---+------+----------------+-----+-----------------------"
                         "----------+---------";
    if (mIsLogToFile && mFileStream && mFileStream->is_open()) {
        *mFileStream << header << '\n';
        mFileStream->flush();
    }
    if (mIsLogToCnsl) {
        std::cout << header << '\n';
        std::cout.flush();
    }
}

bool Logging::isLogTypeOn(LogType type) const {
    return passes(type, nullptr);
}

void Logging::lockForFork() {
    mMutex.lock();
}

void Logging::unlockAfterFork() {
    mMutex.unlock();
}
