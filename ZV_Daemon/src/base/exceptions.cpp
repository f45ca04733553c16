/*
 * Logs the reason while the exception object is being constructed, so a handler that ignores the
 * exception still leaves a trace if the filter passes it.
 */
#include "exceptions.h"

namespace {
// The filter of the logger compares against this file, not the thrower's.
void logReason(LogType type, const std::string &prefix, const std::string &text) {
    // Without the expected magic value gLogging is not touched: the reason is dropped, but
    // construction still completes.
    if (gLoggingMagic.load(std::memory_order_acquire) != ZV_LOGGING_MAGIC)
        return;
    if (!gLogging.isToLog(type, __FILE__, prefix))
        return;
    gLogging << text << LOG_END;
}
}  // namespace

ZvError::ZvError(LogType type, std::string prefix, std::string text) {
    // Derived constructors only forward here, so one exception logs its reason once.
    logReason(type, prefix, text);
}

ComError::ComError(LogType type, std::string prefix, std::string text)
    : ZvError(type, std::move(prefix), std::move(text)) {}

FtdiError::FtdiError(LogType type, std::string prefix, std::string text)
    : ComError(type, std::move(prefix), std::move(text)) {}

DscnctError::DscnctError(LogType type, std::string prefix, std::string text)
    : ZvError(type, std::move(prefix), std::move(text)) {}

ParseError::ParseError(LogType type, std::string prefix, std::string text)
    : ZvError(type, std::move(prefix), std::move(text)) {}

TermSignal::TermSignal(LogType type, std::string prefix, std::string text) {
    logReason(type, prefix, text);
}
