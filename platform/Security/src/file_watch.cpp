/*
** file_watch.cpp: following paths with one shared inotify instance (see file_watch.h).
*/
#include "file_watch.h"

#include "immortal.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <pthread.h>
#include <unistd.h>
#include <unordered_map>

namespace kcstore {
namespace {

constexpr uint32_t kNameEvents    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kSelfEvents    = IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kContentEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;
/* Whatever happened under a watch is lost: every watch on it, or on all, counts as changed. */
constexpr uint32_t kLostEvents    = IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;

/* The process's one instance and the watchers of each of its folder watches (under the library lock). */
struct Instance {
    int      fd = -2;   /* -2: not made yet; -1: none can be made */
    uint64_t round = 1;
    uint64_t readRound = 0;   /* the round whose events were read last */
    std::unordered_map<int, std::vector<FileWatch *>> folders;   /* by watch descriptor */
};

Instance &Shared() { return Immortal<Instance>(); }

}  // namespace

/* What the events do to the watches (a friend of FileWatch). */
struct WatchEvents {
    static void Mark(FileWatch &watch) { watch.marked_ = true; }

    /* Forgets every watch of the instance: the child of a fork reads none of its parent's events. */
    static void ForgetAll() {
        Instance &shared = Shared();
        for (auto &folder : shared.folders)
            for (FileWatch *watch : folder.second) {
                watch->steps_.clear();
                watch->armed_ = false;
                watch->marked_ = true;
            }
        shared.folders.clear();
        if (shared.fd >= 0) close(shared.fd);
        shared.fd = -2;
    }

    /* One event of folder wd about name (empty: about the folder itself or the whole instance). */
    static void Apply(int wd, uint32_t mask, const char *name) {
        Instance &shared = Shared();
        if (mask & IN_Q_OVERFLOW) {
            for (auto &folder : shared.folders)
                for (FileWatch *watch : folder.second) Mark(*watch);
            return;
        }
        auto folder = shared.folders.find(wd);
        if (folder == shared.folders.end()) return;
        for (FileWatch *watch : folder->second) {
            for (const FileWatch::Step &step : watch->steps_) {
                if (step.wd != wd) continue;
                bool self = (mask & (kSelfEvents | kLostEvents)) != 0;
                bool named = (mask & kNameEvents) && step.name == name;
                bool written = (mask & kContentEvents) && step.last && watch->contents_ && step.name == name;
                if (self || named || written) Mark(*watch);
            }
        }
        if (mask & IN_IGNORED) {   /* the kernel dropped the watch: its descriptor means nothing now */
            for (FileWatch *watch : folder->second) {
                auto &steps = watch->steps_;
                steps.erase(std::remove_if(steps.begin(), steps.end(),
                                           [wd](const FileWatch::Step &s) { return s.wd == wd; }),
                            steps.end());
            }
            shared.folders.erase(folder);
        }
    }

    /* Reads every event that has arrived, without blocking. */
    static void ReadArrived() {
        Instance &shared = Shared();
        alignas(struct inotify_event) char buffer[4096];
        for (;;) {
            ssize_t got = read(shared.fd, buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                return;   /* EAGAIN: nothing more */
            }
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                Apply(event->wd, event->mask, event->len > 0 ? event->name : "");
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
    }
};

namespace {

void ForgetInChild() { WatchEvents::ForgetAll(); }

/* The shared instance's descriptor, made on first use; -1 when there can be none. */
int InstanceFd() {
    Instance &shared = Shared();
    if (shared.fd == -2) {
        static const bool watched = pthread_atfork(nullptr, nullptr, ForgetInChild) == 0;
        shared.fd = watched ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
    }
    return shared.fd;
}

/* The folders on the way to path and the name each leads on by; false for a path not followed lexically. */
bool SplitPath(const std::string &path, std::vector<std::string> &folders, std::vector<std::string> &names) {
    if (path.empty() || path[0] != '/') return false;
    std::string folder = "/";
    for (size_t start = 1; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") return false;
        folders.push_back(folder);
        names.push_back(name);
        folder += (folder.size() > 1 ? "/" : "") + name;
    }
    return !names.empty();
}

}  // namespace

FileWatch::~FileWatch() { stop(); }

void FileWatch::stop() {
    Instance &shared = Shared();
    for (const Step &step : steps_) {
        auto folder = shared.folders.find(step.wd);
        if (folder == shared.folders.end()) continue;
        auto &watchers = folder->second;
        auto mine = std::find(watchers.begin(), watchers.end(), this);
        if (mine != watchers.end()) watchers.erase(mine);
        if (watchers.empty()) {
            inotify_rm_watch(shared.fd, step.wd);
            shared.folders.erase(folder);
        }
    }
    steps_.clear();
    armed_ = false;
    marked_ = true;
}

/*
** Each folder is watched before the next name in it is looked at, so a change that comes
** between is an event. The walk ends at the file, or at the first name that is missing
** (its making is then the event). A symbolic link anywhere leaves the watch unset: the
** folders a link leads through are not the ones watched.
*/
void FileWatch::follow(const std::string &path, bool contents) {
    stop();
    contents_ = contents;
    try {
        int fd = InstanceFd();
        std::vector<std::string> folders, names;
        if (fd < 0 || !SplitPath(path, folders, names)) return;
        Instance &shared = Shared();
        for (size_t i = 0; i < folders.size(); i++) {
            bool last = i + 1 == folders.size();
            uint32_t mask = kNameEvents | kSelfEvents | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD |
                            (last && contents ? kContentEvents : 0);
            int wd = inotify_add_watch(fd, folders[i].c_str(), mask);
            if (wd < 0) return stop();   /* a full watch limit, a folder that went meanwhile: unset */
            steps_.push_back(Step{wd, names[i], last});
            std::vector<FileWatch *> &watchers = shared.folders[wd];
            if (std::find(watchers.begin(), watchers.end(), this) == watchers.end()) watchers.push_back(this);
            struct stat info;
            if (lstat((folders[i] + (folders[i].size() > 1 ? "/" : "") + names[i]).c_str(), &info) != 0) {
                if (errno != ENOENT) return stop();
                break;   /* missing: followed up to here, its making is the next event */
            }
            if (S_ISLNK(info.st_mode) || (!last && !S_ISDIR(info.st_mode))) return stop();
        }
        armed_ = true;
        marked_ = false;
    } catch (...) {   /* no room to note a step: unset, the user looks the slow way */
        stop();
    }
}

bool FileWatch::changed() {
    Instance &shared = Shared();
    if (armed_ && shared.readRound != shared.round && shared.fd >= 0) {
        shared.readRound = shared.round;
        WatchEvents::ReadArrived();
    }
    return marked_ || !armed_;
}

void FileWatch::NewRound() { Shared().round++; }

}  // namespace kcstore
