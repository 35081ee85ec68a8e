/*
** file_watch.h: noticing cheaply that a path may now name another file, or (when asked)
** that the file's contents may have changed, without a stat or a read on every use.
**
** A FileWatch follows one absolute path. Every folder on the way to it is watched with
** inotify, through one instance that the process shares and reads without blocking: a
** name that is created, deleted or moved in one of those folders, or a folder that is
** itself deleted or moved, marks the watches whose path goes through that name. With
** contents, a write to the file (modified, closed after writing, attributes changed)
** marks it too. A path whose folders do not all exist yet is followed up to the first
** missing one, so its making is noticed.
**
** How a user holds it:
**
**     if (watch.changed()) {     // as of this round's one read of the events
**         watch.follow(path);    // first, so a change made during the look is seen next time
**         ...look at the path the slow way (stat, open, read) and keep what it says...
**     }
**
** changed() is true from construction until follow(), and ever after when the watch
** cannot be set: no inotify instance (the limit of instances, or a kernel without it), a
** full watch limit, a symbolic link or ".." on the way or at the end, a queue that
** overflowed, a process made by fork (its parent keeps the instance's events). The user
** then looks the slow way every time, as it would without a watch.
**
** Events are read at most once per round: changed() reads those that have arrived when a
** new round has begun since the last read. NewRound() begins one (the library does at the
** start of every outermost public call), so a change that another process finished before
** a call began is seen by that call.
**
** Not seen, where a stat would see it: a file system mounted or unmounted over a folder on
** the way, and changes that a network file system's server makes for another machine.
**
** Not thread-safe: used under the library's one lock.
*/
#ifndef SECURITY_FILE_WATCH_H
#define SECURITY_FILE_WATCH_H

#include <string>
#include <vector>

namespace kcstore {

class FileWatch {
public:
    FileWatch() = default;
    ~FileWatch();
    FileWatch(const FileWatch &) = delete;
    FileWatch &operator=(const FileWatch &) = delete;

    /* Follows path (absolute) from now on; contents: writes to the file count as changes. */
    void follow(const std::string &path, bool contents = false);
    /* Stops following: changed() is true again. */
    void stop();
    /* Whether path may have changed since follow() (see above); reads the events once per round. */
    bool changed();
    /* Whether the last follow() set a watch (false: every changed() is true). */
    bool armed() const { return armed_; }

    /* Begins a new round: the next changed() reads the events that have arrived. */
    static void NewRound();

    /* One folder's watch that this FileWatch holds, and the name in it that leads to the path. */
    struct Step {
        int         wd;
        std::string name;
        bool        last;   /* the folder that holds the file itself */
    };

private:
    friend struct WatchEvents;
    std::vector<Step> steps_;
    bool armed_ = false;
    bool marked_ = true;      /* an event (or no watch) says the path may have changed */
    bool contents_ = false;
};

}  // namespace kcstore

#endif
