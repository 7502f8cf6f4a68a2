#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

// A network namespace of the test's own, removed again on destruction. Work
// runs on a thread that joined it, so the rest of the process stays in its
// own namespace and no traffic can leave the namespace.
class NetworkNamespace {
public:
    // Whether the machine lets us make one: root and the ip tool.
    static bool available() { return geteuid() == 0 && std::system("ip -V >/dev/null 2>&1") == 0; }

    NetworkNamespace() {
        static std::atomic<int> counter{0};
        name = "kvplat" + std::to_string(getpid()) + "n" + std::to_string(counter++);
        created = run("ip netns add " + name);
    }
    ~NetworkNamespace() {
        if (created) {
            run("ip netns del " + name);
        }
    }
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool ok() const { return created; }

    // Runs "ip -n <namespace> <arguments>"; true on success.
    bool ip(const std::string& arguments) const { return run("ip -n " + name + " " + arguments); }

    // Runs work on a thread inside the namespace; false when it cannot enter.
    template <class Work>
    bool inside(Work work) const {
        bool entered = false;
        std::thread thread([&] {
            const std::string path = "/run/netns/" + name;
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                return;
            }
            entered = setns(fd, CLONE_NEWNET) == 0;
            close(fd);
            if (entered) {
                work();
            }
        });
        thread.join();
        return entered;
    }

private:
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    std::string name;
    bool created = false;
};
