// The floor of kelvaro-idle's memory: a program on the session bus through sd-bus, waiting in
// poll(2) on the bus and doing nothing else.
#include <poll.h>
#include <systemd/sd-bus.h>

int main() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        return 1;
    }
    for (;;) {
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        pollfd fd{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0};
        if (poll(&fd, 1, -1) < 0) {
            return 1;
        }
    }
}
