// Whether the user's systemd runs kelvaro-idle from its user unit, so that the autostart entry
// stands aside: the unit counts as enabled where systemctl's link to it stands in a wants
// folder of the graphical session, and not where it is masked.
#pragma once

#include <string>
#include <vector>

// The folders of user units that systemctl enables and masks in, the user's own first:
// $XDG_CONFIG_HOME/systemd/user (or ~/.config/systemd/user), /etc/systemd/user, and the
// package's /usr/lib/systemd/user.
std::vector<std::string> UserUnitFolders();

// The rule over those folders: a unit file that is a link to /dev/null in the first folder that
// holds one masks it; otherwise a link in any folder's graphical-session.target.wants enables it.
bool IdleUnitEnabled(const std::vector<std::string>& folders);
