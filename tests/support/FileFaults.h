#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/resource.h>

namespace zembra::test {

// While it lives, no file of this process can grow past `bytes`: a write beyond fails with EFBIG (SIGXFSZ is
// ignored meanwhile). Restores the limit and the signal's handler when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit m_saved { };
    void (*m_handler)(int) = nullptr;
};

// Reads `fd` to its end, `chunk` bytes at a time, across interrupted reads.
QByteArray readToEnd(int fd, qsizetype chunk = 4096);

// True when this process runs as root, so it can hand files to other users and drop to one.
bool isRoot();

// Runs `body` as a normal user and returns what it returned. Under root, in a forked child that drops to the
// user nobody (setgid, then setuid) and sends the text back through a pipe; the test process keeps root.
// Otherwise the process already is a normal user and runs `body` itself. A child that dies or cannot drop
// returns a text saying so.
QByteArray runAsNormalUser(const std::function<QByteArray()>& body);

// The uid and gid of nobody, the normal user runAsNormalUser becomes under root.
unsigned normalUserId();
unsigned normalGroupId();

// Names of the hidden ".zmb-" temporary files directly inside `folder`.
QStringList temporaryFiles(const QString& folder);

} // namespace zembra::test
