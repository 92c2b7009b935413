#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavro_test {

// Files created (or, with IN_OPEN, opened) in a folder from the moment this
// is made.
class CreationWatch {
public:
    explicit CreationWatch(const std::filesystem::path& folder, uint32_t events = IN_CREATE)
        : fd_(::inotify_init1(IN_CLOEXEC))
    {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), events) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~CreationWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

    // The name of the first file created (or opened) whose name starts with
    // `prefix`; "" when none comes within a minute.
    std::string await(const std::string& prefix) const
    {
        alignas(struct inotify_event) char buffer[4096];
        struct pollfd ready {
            fd_, POLLIN, 0
        };
        while (fd_ >= 0 && ::poll(&ready, 1, 60000) > 0) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if (event->len > 0 && std::string(event->name).rfind(prefix, 0) == 0)
                    return event->name;
                at += ssize_t(sizeof(struct inotify_event) + event->len);
            }
        }
        return {};
    }

private:
    int fd_;
};

} // namespace tavro_test
