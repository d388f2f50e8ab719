#pragma once

// Ways to make a disk fill under a program. A file size limit: with SIGXFSZ
// ignored, a write past it fails with EFBIG and the program must notice; the
// programs a process starts inherit both. A small file system that fills. Work
// that runs in a child process reports back through a pipe (pipes have no such
// limit); the child leaves with _exit, so nothing of the parent (temporary
// folders, the application) is torn down twice.
#include <QByteArray>
#include <functional>

#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

struct LimitedRun {
    bool exited = false; // the child ended by itself, not by a signal
    bool ready = false;  // the child could set up what the run needs
    QByteArray report;   // what the child wrote
};

// Runs work in a child process once prepare has set it up there; the
// child's report comes back through a pipe.
inline LimitedRun runInChild(const std::function<bool()>& prepare, const std::function<QByteArray()>& work)
{
    LimitedRun result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const bool ready = prepare();
        const QByteArray report = (ready ? QByteArray("1") : QByteArray("0")) + (ready ? work() : QByteArray());
        for (qsizetype done = 0; done < report.size();) {
            const ssize_t n = write(fds[1], report.constData() + done, size_t(report.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        _exit(0);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return result;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        result.report.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.ready = result.report.startsWith('1');
    result.report = result.report.mid(1);
    return result;
}

inline LimitedRun runWithFileLimit(rlim_t bytes, const std::function<QByteArray()>& work)
{
    return runInChild(
        [bytes] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{bytes, bytes};
            return setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        work);
}

// Runs work in a child process that sees folder as a file system of its own
// holding only bytes (a tmpfs in a mount namespace of the child's own, gone
// with it): a disk that fills while a program writes. Not ready where this
// process may not mount (not root, or a container that forbids it).
inline LimitedRun runOnSmallDisk(const QByteArray& folder, qint64 bytes, const std::function<QByteArray()>& work)
{
    return runInChild(
        [&] {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return false;
            const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
            return mount("tagora-test", folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
        },
        work);
}

// A file size limit on this process and the programs it starts, SIGXFSZ
// ignored, until it goes: a write past the limit fails with EFBIG as on a
// full disk, for the program to notice.
class ScopedFileLimit {
public:
    explicit ScopedFileLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_handler);
    }
    ScopedFileLimit(const ScopedFileLimit&) = delete;
    ScopedFileLimit& operator=(const ScopedFileLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_handler)(int) = SIG_DFL;
};
