#include "system/CreateTaskIntent.h"

#include "engine/CaptureText.h"
#include "engine/FilterTag.h"
#include "engine/TaskLine.h"
#include "engine/TaskWriter.h"
#include "platform/Clock.h"
#include "platform/FileSave.h"
#include "platform/FileUrl.h"
#include "platform/Log.h"
#include "state/IntentAppServices.h"
#include "system/IntentWriteCoordinator.h"
#include "system/ListEntity.h"
#include "system/MainThread.h"
#include "system/TaskMutation.h"
#include "vaults/SandboxAccessManager.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembra {

namespace {

// The pieces of a text between runs of white space, line breaks and control characters.
QStringList words(const QString& handed)
{
    const QString text = withoutControlCharacters(handed);
    QStringList pieces;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i].isSpace();
        if (space && start >= 0) {
            pieces.append(text.sliced(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return pieces;
}

// Appends " #word" for one tag, its words joined by "-" (white space, line breaks and control characters
// separate words, as in words()); nothing for a tag without words or one that is only "#". Written in place, so
// a task with a great many tags costs one pass over them.
void appendTagWord(QString& out, QStringView tag)
{
    const qsizetype mark = out.size();
    out.append(u' ');
    const qsizetype start = out.size();
    const auto separates = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u <= 0x9F) || c.isSpace();
    };
    for (qsizetype i = 0; i < tag.size();) {
        if (separates(tag[i])) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < tag.size() && !separates(tag[end]))
            ++end;
        if (out.size() > start)
            out.append(u'-');
        out.append(tag.sliced(i, end - i));
        i = end;
    }
    const QStringView word = QStringView(out).sliced(start);
    if (word.isEmpty() || word == u"#")
        out.truncate(mark);
    else if (word.front() != u'#')
        out.insert(start, u'#');
}

QString quoted(const QString& text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

// A descriptor that closes itself.
struct Fd {
    int fd = -1;
    explicit Fd(int value)
        : fd(value)
    {
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void reset(int value)
    {
        if (fd >= 0)
            ::close(fd);
        fd = value;
    }
};

// Walks the folders of `listPath` below the vault folder, creating those that are missing. A folder that exists
// is entered as it is (a link to a folder inside the vault is allowed; the caller checks the whole path again);
// one made now is entered only when it is still a real folder. Failures are left to the note's creation.
void makeFolders(const QString& vaultFolder, const QString& listPath)
{
    QStringList parts = listPath.split(u'/');
    parts.removeLast();
    Fd dir(::open(QFile::encodeName(vaultFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QString& part : std::as_const(parts)) {
        if (dir.fd < 0)
            return;
        const QByteArray name = QFile::encodeName(part);
        int next = ::openat(dir.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(dir.fd, name.constData(), 0777) != 0 && errno != EEXIST)
                return;
            next = ::openat(dir.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        dir.reset(next);
    }
}

} // namespace

QString CreateTaskIntent::notAListReason(const QString& listPath)
{
    // The name is not repeated: it would carry its control characters to the terminal.
    if (holdsControlCharacter(listPath))
        return QStringLiteral("a note name cannot hold control characters or line breaks");
    return quoted(listPath) + QStringLiteral(" is not a Markdown file inside your vault");
}

QString CreateTaskIntent::composeLine(const QString& title, const std::optional<QDate>& dueDate,
    const std::optional<Priority>& priority, const QStringList& tags, const QDate& today)
{
    // 1.-3. One space between words, then the quick add's priority and date shorthands.
    QString text = expandInlineShortcuts(words(title).join(u' '), today);

    // 4.-5. The tags, each made one word with "#" in front.
    qsizetype room = text.size();
    for (const QString& tag : tags)
        room += tag.size() + 2;
    text.reserve(room);
    for (const QString& tag : tags)
        appendTagWord(text, tag);

    // 6. The line parsed and rendered, so the metadata stands in its order after the text.
    if (std::optional<TaskLine> line = TaskLine::parse(QStringLiteral("- [ ] ") + text)) {
        if (priority)
            line->priority = priority;
        if (dueDate)
            line->due = dueDate;
        return lineBodyText(line->render());
    }
    QStringList parts { text.trimmed() };
    if (priority)
        parts.append(priorityEmoji(*priority));
    if (dueDate)
        parts.append(QStringLiteral("📅 ") + taskDateText(*dueDate));
    return parts.join(u' ');
}

Expected<void, TaskIntentError> CreateTaskIntent::ensureNoteExists(const QUrl& vaultFolder, const QString& listPath)
{
    const std::optional<QUrl> target = isValidListPath(vaultFolder, listPath);
    if (!target)
        return unexpected(TaskIntentError::captureTargetUnavailable(notAListReason(listPath)));
    const QString path = target->toLocalFile();
    struct stat info;
    // Anything at the name, a link included, is left as it is: the write decides what may be written there.
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return {};

    makeFolders(vaultFolder.toLocalFile(), listPath);
    // A folder along the path may have been swapped for a link meanwhile: the path must still lead inside.
    if (isValidListPath(vaultFolder, listPath) != target)
        return unexpected(TaskIntentError::captureTargetUnavailable(notAListReason(listPath)));
    const Expected<void, FileSave::Error> created = FileSave::createExclusively(path, QByteArrayView());
    if (!created && created.error().code != EEXIST) {
        qCWarning(lcIntents).noquote() << "Creating the note failed:" << created.error().description;
        return unexpected(
            TaskIntentError::captureTargetUnavailable(target->fileName() + QStringLiteral(" could not be created")));
    }
    return {};
}

QString CreateTaskIntent::insertTaskLine(
    const QString& text, const QString& lineText, const std::optional<TaskInsertionSettings>& settings)
{
    if (settings && !settings->heading.isEmpty()) {
        if (std::optional<TaskWriter::Inserted> inserted = TaskWriter::insertTask(
                text, lineText, settings->heading, settings->position == TaskWriter::InsertPosition::Top))
            return inserted->text;
    }
    // A note with Windows line ends gets them on the new line too.
    const QString lineEnd = text.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString base = text;
    if (!base.isEmpty() && !base.endsWith(u'\n'))
        base += lineEnd;
    QString result = TaskWriter::appendTask(base, lineText).text;
    if (!result.endsWith(u'\n'))
        result += lineEnd;
    return result;
}

IntentOutcome CreateTaskIntent::perform(IntentContext& context, TaskIdentityStore& identities) const
{
    const auto vault = requireVaultContext(context);
    if (!vault)
        return IntentOutcome::failed(vault.error());
    const QString title = taskTitle.trimmed();
    if (title.isEmpty())
        return IntentOutcome::needsValue(QString::fromUtf8(kTitleQuestion));

    QUrl target;
    if (list) {
        const std::optional<QUrl> listed = isValidListPath(vault->vaultPath, *list);
        if (!listed)
            return IntentOutcome::failed(TaskIntentError::captureTargetUnavailable(notAListReason(*list)));
        target = *listed;
    } else {
        const Expected<QUrl, TaskIntentError> daily = context.captureTarget(*vault);
        if (!daily)
            return IntentOutcome::failed(daily.error());
        target = *daily;
    }

    // With the running app's filter tag set, the line carries it, or the app would not show the task.
    const ParserSettings parser = callOnMain([&context] { return context.app().parserSettings(); });
    const QString lineText = withFilterTag(
        composeLine(title, dueDate, priority ? std::optional<Priority>(toPriority(*priority)) : std::nullopt, tags,
            context.clock().today()),
        parser);

    if (list) {
        std::optional<Expected<Expected<void, TaskIntentError>, SandboxAccessError>> ensured;
        context.sandboxQueue().sync([&] {
            ensured.emplace(context.sandbox().withVaultAccess(
                vault->vaultId, vault->vaultPath, [&](const QUrl& folder) { return ensureNoteExists(folder, *list); }));
        });
        if (!*ensured)
            return IntentOutcome::failed(
                IntentFailure { ensured->error().message(), std::nullopt, QStringLiteral("sandboxAccess"), false });
        if (!**ensured)
            return IntentOutcome::failed((**ensured).error());
    }

    IntentAppServices& app = context.app();
    const QString vaultId = vault->vaultId;
    const std::optional<TaskInsertionSettings> insertion
        = callOnMain([&app, &vaultId] { return TaskInsertionSettings::load(vaultId, app.preferences()); });
    const auto written = IntentWriteCoordinator::perform(
        context, target, *vault, identities, [&](const QString& text) -> Expected<QString, TransformError> {
            return insertTaskLine(text, lineText, insertion);
        });
    if (!written)
        return IntentOutcome::failed(
            IntentFailure { written.error().message(), std::nullopt, QStringLiteral("sandboxAccess"), false });
    if (!*written)
        return IntentOutcome::failed((*written).error());

    app.donateIntent(IntentDonor::Intent::CreateTask, QStringLiteral("capture"));
    return IntentOutcome::answered(
        QStringLiteral("Added ") + quoted(title) + QStringLiteral(" to ") + target.fileName() + u'.');
}

} // namespace zembra
