#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// A network namespace of the test's own, removed again on destruction. Work
// runs on a thread that joined it, so the rest of the process stays in its
// own namespace and no traffic can leave the namespace.
class NetworkNamespace {
public:
    // Whether the machine lets us make one: root and the ip tool.
    static bool available() { return geteuid() == 0 && std::system("ip -V >/dev/null 2>&1") == 0; }

    NetworkNamespace() {
        removeOrphans();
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
    // Namespaces of this test whose process died without removing them (a
    // sanitizer abort skips destructors): "kvplat<pid>n<counter>".
    static void removeOrphans() {
        DIR* folder = opendir("/run/netns");
        if (folder == nullptr) {
            return;
        }
        std::vector<std::string> orphans;
        while (const dirent* entry = readdir(folder)) {
            const std::string found = entry->d_name;
            const auto digits = found.find_first_not_of("0123456789", 6);
            if (found.rfind("kvplat", 0) != 0 || digits == 6 || digits == std::string::npos || found[digits] != 'n') {
                continue;
            }
            const std::string pid = found.substr(6, digits - 6);
            if (access(("/proc/" + pid).c_str(), F_OK) != 0) {
                orphans.push_back(found);
            }
        }
        closedir(folder);
        for (const std::string& orphan : orphans) {
            run("ip netns del " + orphan);
        }
    }

    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    std::string name;
    bool created = false;
};
