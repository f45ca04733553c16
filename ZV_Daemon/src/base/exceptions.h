// The system's exceptions. They carry no data: the constructor writes the
// reason into the log, and a catcher decides by the class alone.
#pragma once
#include <string>
#include "logging.h"

class ZvError {
public:
    ZvError(LogType type, std::string prefix, std::string text);
};

class ComError : public ZvError {
public:
    ComError(LogType type, std::string prefix, std::string text);
};

class FtdiError : public ComError {
public:
    FtdiError(LogType type, std::string prefix, std::string text);
};

class DscnctError : public ZvError {
public:
    DscnctError(LogType type, std::string prefix, std::string text);
};

class ParseError : public ZvError {
public:
    ParseError(LogType type, std::string prefix, std::string text);
};

// Outside the ZvError family: a handler of ZvError does not catch the end of a connection.
class TermSignal {
public:
    TermSignal(LogType type, std::string prefix, std::string text);
};
