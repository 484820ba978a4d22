// logind and the display manager stood in for on a session's private system bus (the helper
// kelvaro_e2e_login_stand_in), for the grounds where the desktop's own lock screen runs: GNOME
// Shell only locks where both answer, and KWin's locker unlocks when logind says so. The test
// then plays logind's part in an unlock, as `loginctl unlock-session` would.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

class LoginStandIn {
public:
    // The session's id, which the desktop finds in XDG_SESSION_ID.
    static constexpr const char* SessionId = "kelvaro";

    // Starts it through asUser with env (which names the system bus), from a copy in dir that
    // the session's user can run; ok() once both names are taken.
    LoginStandIn(const std::vector<std::string>& asUser, const std::vector<std::string>& env,
                 const std::string& dir);
    ~LoginStandIn();
    LoginStandIn(const LoginStandIn&) = delete;
    LoginStandIn& operator=(const LoginStandIn&) = delete;

    bool ok() const { return pid_ > 0; }
    // logind's Unlock for the session, which the desktop's locker obeys.
    void unlock() const;
    std::string log() const;

private:
    std::string dir_;
    pid_t pid_ = -1;
};

} // namespace e2e
