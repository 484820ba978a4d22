// An X server that the test can take away under the program.
#pragma once

#include <string>
#include <sys/types.h>

namespace e2e {

// An Xvfb of the test's own without the harness's connection, which would end the test process
// when its server goes: for tests that take the server away under the program.
class BareXServer {
public:
    BareXServer();
    ~BareXServer();
    BareXServer(const BareXServer&) = delete;
    BareXServer& operator=(const BareXServer&) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; }
    // Ends the server with the signal and reaps it.
    void stop(int signal);

private:
    pid_t pid_ = -1;
    std::string name_;
};

} // namespace e2e
