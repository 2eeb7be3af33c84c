// Where a scan file goes, as the standard tools put their output: a name
// that is not a regular file (a pipe, a device, /dev/stdout) is written in
// place, a symbolic link is followed, and a regular file is replaced whole
// at once keeping its mode and owner, or written in place when replacing it
// would cut its other names or its directory cannot take a new file.
#include "core/scanfile_output.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/util.h"

namespace {

std::string describe_errno(const char *file, int err) {
    char buf[4096];
    // Translators: %s is the file name, then the reason.
    std::snprintf(buf, sizeof buf, _("cannot write %s: %s"), file, std::strerror(err));
    return buf;
}

std::string directory_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes through `fd` (closed here) and makes the bytes durable where that
// means something; 0, or the errno of the first failure.
int write_through(int fd, ScanFileWriter write) {
    FILE *f = fdopen(fd, "w");
    if (!f) {
        int err = errno;
        close(fd);
        return err;
    }
    int err = 0;
    if (!write(f)) err = errno ? errno : EIO;
    if (std::fflush(f) != 0 && !err) err = errno;
    struct stat st;
    // Pipes and devices cannot be synced, and need not be.
    if (!err && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && fsync(fileno(f)) != 0)
        err = errno;
    if (std::fclose(f) != 0 && !err) err = errno;
    return err;
}

// The owner stays where that is permitted; the group at least may.
bool keep_owner(int fd, const struct stat &old) {
    return fchown(fd, old.st_uid, old.st_gid) == 0 ||
           fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
}

int write_in_place(const std::string &path, bool create, ScanFileWriter write) {
    int flags = O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) return errno;
    return write_through(fd, write);
}

// Under a short name of its own beside `path`, so a name of the longest
// length allowed still has room, then renamed over it. `old`: the status of
// the file replaced, whose mode and owner the new one takes; null when there
// is none. ENOSPC and the like end it; a directory that takes no new file
// gives EACCES, EPERM or EROFS, left to the caller.
int write_replacing(const std::string &path, const struct stat *old, ScanFileWriter write) {
    std::string temp = directory_of(path) + "/.brelm-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return errno;
    if (old) {
        fchmod(fd, old->st_mode & 07777);
        // A change of owner can clear the set-id bits: the mode again after.
        if (keep_owner(fd, *old)) fchmod(fd, old->st_mode & 07777);
    } else {
        // mkstemp makes the file private; a new scan file gets the usual mode.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    int err = write_through(fd, write);
    if (!err && rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err) unlink(temp.c_str());
    return err;
}

// /dev/stdout, /dev/fd/N and /proc/self/fd/N stand for what the process
// has open there (perhaps a file the shell appends to), never for a file to
// replace; nothing else under /dev or /proc is a file to replace either.
bool names_system_file(const char *file) {
    return std::strncmp(file, "/dev/", 5) == 0 || std::strncmp(file, "/proc/", 6) == 0;
}

bool cannot_add_file(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

}  // namespace

bool scanfile_output(const char *file, ScanFileWriter write, std::string *error) {
    if (std::strcmp(file, "-") == 0) {
        bool ok = write(stdout);
        int err = ok ? 0 : errno;
        if (std::fflush(stdout) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok) *error = describe_errno(_("standard output"), err);
        return ok;
    }
    if (names_system_file(file)) {
        int err = write_in_place(file, true, write);
        if (err) *error = describe_errno(file, err);
        return err == 0;
    }
    std::string path = file;
    struct stat st;
    bool exists = lstat(file, &st) == 0;
    int err = 0;
    if (!exists && errno != ENOENT) {
        err = errno;
    } else if (exists && S_ISLNK(st.st_mode)) {
        // What the link names is what is written; a link to nothing yet
        // makes that file, through the link.
        if (char *real = realpath(file, nullptr)) {
            path = real;
            std::free(real);
            exists = stat(path.c_str(), &st) == 0;
            if (!exists) err = errno;
        } else if (errno == ENOENT) {
            err = write_in_place(path, true, write);
            if (err) *error = describe_errno(file, err);
            return err == 0;
        } else {
            err = errno;
        }
    }
    if (!err) {
        if (!exists) {
            err = write_replacing(path, nullptr, write);
        } else if (!S_ISREG(st.st_mode)) {
            err = write_in_place(path, false, write);
        } else if (st.st_nlink > 1) {
            err = write_in_place(path, false, write);
        } else {
            err = write_replacing(path, &st, write);
            if (cannot_add_file(err)) err = write_in_place(path, false, write);
        }
    }
    if (err) *error = describe_errno(file, err);
    return err == 0;
}
