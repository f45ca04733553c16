// A device's life, from the port the enumeration finds to the device the
// checking pass removes, as one table of states and of what moves each on.
//
//   state          who waits, and for what                 moved on by           to
//   Found          -                                       its port opened       Opened
//   Opened         its start-up worker: the second before  the second is over    AskingVersion
//                  the initialisation
//   AskingVersion  its start-up worker: deviceTimeOut      the version answer    Initialising
//                                                          no answer in time     Retrying
//   Initialising   its start-up worker: deviceTimeOut per  the download is done  Served
//                  frame of the flash and the download
//   Served         nobody; public, serves its requests     -
//   Retrying       nobody; public, a write to it is told   a late answer, seen   Initialising
//                  an error at once; the checking pass     by the pass
//                  asks again after a growing pause
//                  without waiting
//   Lost           nobody; the checking pass removes it    -
// Every state after Found goes to Lost when the port is lost.
//
// The waits of a device are its own: the checking pass never waits for a
// device's answer, so no device's start-up holds another one up. A device is
// made public by the first checking pass after its start-up has ended
// (Served or Retrying).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

enum class DevLife : uint8_t { Found, Opened, AskingVersion, Initialising, Served, Retrying, Lost };

enum class DevLifeEvent : uint8_t {
    PortOpened,
    PauseOver,
    VersionAnswered,
    VersionMissing,
    InitDone,
    PortLost
};

struct DevLifeStep {
    DevLife mFrom;
    DevLifeEvent mEvent;
    DevLife mTo;
};

// clang-format off
inline constexpr DevLifeStep DEV_LIFE_STEPS[] = {
    {DevLife::Found,         DevLifeEvent::PortOpened,      DevLife::Opened},
    {DevLife::Opened,        DevLifeEvent::PauseOver,       DevLife::AskingVersion},
    {DevLife::AskingVersion, DevLifeEvent::VersionAnswered, DevLife::Initialising},
    {DevLife::AskingVersion, DevLifeEvent::VersionMissing,  DevLife::Retrying},
    {DevLife::Initialising,  DevLifeEvent::InitDone,        DevLife::Served},
    {DevLife::Retrying,      DevLifeEvent::VersionAnswered, DevLife::Initialising},
    {DevLife::Opened,        DevLifeEvent::PortLost,        DevLife::Lost},
    {DevLife::AskingVersion, DevLifeEvent::PortLost,        DevLife::Lost},
    {DevLife::Initialising,  DevLifeEvent::PortLost,        DevLife::Lost},
    {DevLife::Served,        DevLifeEvent::PortLost,        DevLife::Lost},
    {DevLife::Retrying,      DevLifeEvent::PortLost,        DevLife::Lost},
};
// clang-format on

// The state that event moves from on to; from itself when the table has no
// such step (an event that does not concern that state).
constexpr DevLife nextDevLife(DevLife from, DevLifeEvent event) {
    for (const DevLifeStep &step : DEV_LIFE_STEPS) {
        if (step.mFrom == from && step.mEvent == event) {
            return step.mTo;
        }
    }
    return from;
}

// Whether the checking pass makes a device in this state public: its
// start-up has ended, answered or not.
constexpr bool isDevLifePublic(DevLife life) {
    return life == DevLife::Served || life == DevLife::Retrying;
}

// The state's name, for log lines and test output.
constexpr const char *devLifeName(DevLife life) {
    constexpr const char *NAMES[] = {"Found",  "Opened",   "AskingVersion", "Initialising",
                                     "Served", "Retrying", "Lost"};
    const auto idx = static_cast<size_t>(life);
    return idx < std::size(NAMES) ? NAMES[idx] : "?";
}
