// The report that the daemon has to end now, with the exit code it gives.
//
// The code that every deliverable shares (base services, settings, device
// handling) never ends the process itself: a client library runs the same
// code inside a host application, which must live on. Where the daemon has to
// stop (a second daemon, a declined upgrade, too many devices), the shared
// code throws ProcessEnd after it has shown its box and written its log line;
// the daemon's own program turns it into the end of its process with that
// exit code (daemon_core_exit.h). Any other caller decides for itself.
//
// It is an exception rather than a result because the places that stop the
// daemon sit deep below constructors and void operations (Settings, the
// running-daemon check, the device pass of the checking thread), where a
// result would have to be passed up by every caller in between and could be
// dropped by one of them. It belongs to no other exception family, so that a
// handler of ZvError or std::exception lets it through.
#pragma once

// The exit code of a daemon that does not start because its place is taken:
// another daemon of its user runs, or its port cannot be had.
constexpr int START_REFUSED_EXIT_CODE = 1;
// The exit code of a daemon that gave up at its start for any other reason
// (a settings folder it cannot make, an upgrade declined, its window not
// made): the reason is on standard error.
constexpr int START_GIVEN_UP_EXIT_CODE = 3;
// The exit code of a daemon that stopped as told but could not save every
// settings file it wrote (a full disk, the user's file size limit): each
// such file was named on standard error and keeps what it held before.
constexpr int SETTINGS_UNSAVED_EXIT_CODE = 4;

class ProcessEnd {
public:
    explicit ProcessEnd(int exitCode) : mExitCode(exitCode) {}
    int exitCode() const { return mExitCode; }

private:
    int mExitCode;
};
