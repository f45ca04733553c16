// Network equipment for tests of who is on this machine and who is not:
//   isOwnNetwork      whether this network namespace is a test's own (only
//                     there does the equipment add interfaces)
//   machineAddresses  the IPv4 addresses of this machine's interfaces
//   OtherMachine      a second network namespace joined to this one by a
//                     veth pair: another machine as far as this kernel's
//                     sockets go, and one more address of this machine
//   connectFrom       a connection whose end is bound to a given address,
//                     of this process's user or of another
// Needs root (CAP_NET_ADMIN, CAP_SYS_ADMIN) and the ip, unshare and nsenter
// programs; what cannot be set up says why, for the test to skip with.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zvtest {

// True when this network namespace has no interface but loopback and the
// ones this equipment adds (a sealed test run): interfaces may be added
// there without touching the machine's own network.
bool isOwnNetwork();

// The IPv4 addresses that this machine's interfaces hold, 127.0.0.0/8 and
// the interfaces of this equipment aside.
std::vector<std::string> machineAddresses();

// A TCP connection to dest:port whose end is bound to the IPv4 address
// source, made with the file-system uid uid when it is not -1 (its socket is
// then that user's, as connectAsUid makes it); -1 when it could not be made
// (or the uid could not be taken).
int connectFrom(const std::string &source, const std::string &dest, int port, int uid = -1);

class OtherMachine {
public:
    // Sets up the namespace (held by a process of its own) and the link:
    // this end with hereAddress(), the other with thereAddress(), one /30.
    // Only in a network namespace of the test's own (isOwnNetwork).
    OtherMachine();
    // Removes the link and ends the namespace.
    ~OtherMachine();
    OtherMachine(const OtherMachine &) = delete;
    OtherMachine &operator=(const OtherMachine &) = delete;

    bool isReady() const { return mWhyNot.empty(); }
    // Why it could not be set up ("" when it is ready).
    const std::string &whyNot() const { return mWhyNot; }
    const std::string &hereAddress() const { return mHere; }
    const std::string &thereAddress() const { return mThere; }

    // A TCP connection made on the other machine to address:port (from
    // thereAddress()); -1 when it could not be made.
    int connectFromThere(const std::string &address, int port) const;
    // Makes the other machine stop answering (its address goes: what this
    // machine sends still leaves, but nothing comes back and neither end is
    // told, as when it drops off the network) or answer again.
    bool setAnswering(bool isAnswering);

private:
    bool run(const std::string &exe, const std::vector<std::string> &args);
    void tearDown();

    pid_t mHolder = -1;  // the process that holds the other namespace
    std::string mLink;   // this end's interface
    std::string mFar;    // the other end's interface
    std::string mHere;
    std::string mThere;
    std::string mWhyNot;
};

}  // namespace zvtest
