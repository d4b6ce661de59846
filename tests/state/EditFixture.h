#pragma once

#include "StateFixture.h"

#include "engine/SafeFileWriter.h"
#include "engine/TaskWriter.h"
#include "platform/fake/FakeOneShotTimer.h"
#include "support/RecordingIntentDonor.h"

#include <QFile>
#include <QVariantMap>
#include <atomic>
#include <sys/stat.h>

namespace zembra::test {

using FakeIntentDonor = RecordingIntentDonor;

// The state over one vault of real notes, with a banner timer that fires when told, counted donations and
// recorded usage events. The other editor is played through the writer's hook.
class EditFixture : public StateFixture {
protected:
    EditFixture()
    {
        options.errorClearTimer = &timer;
        options.intentDonor = &donor;
        options.trackEvent = [this](const QString& name, const QVariantMap& properties) {
            events.append({ name, properties });
        };
    }
    ~EditFixture() override
    {
        SafeFileWriter::testing::setHook(SafeFileWriter::testing::Stage::BeforeReplace, {});
        state.reset(); // before the timer and the donor it uses
    }

    // A plain folder vault with these notes, selected and scanned.
    AppState& open(const QList<std::pair<QString, QString>>& notes, bool obsidian = false)
    {
        QList<std::pair<QString, QString>> all = notes;
        if (obsidian)
            all.append({ QStringLiteral(".obsidian/app.json"), QStringLiteral("{}") });
        vault = addVault(QStringLiteral("v"), all);
        AppState& s = makeState();
        EXPECT_TRUE(waitForScan());
        settle();
        return s;
    }

    // Runs the file-writes queue and the main-thread ends it posts until both are quiet.
    void drain()
    {
        for (int i = 0; i < 8; ++i) {
            state->editor().waitForFileWrites();
            QCoreApplication::processEvents();
        }
        settle(); // re-parses asked for on the way
    }

    QUrl url(const QString& file) const { return noteURL(vault, file); }
    QString path(const QString& file) const { return url(file).toLocalFile(); }
    QString note(const QString& file) const
    {
        QFile f(path(file));
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<missing>");
        return QString::fromUtf8(f.readAll());
    }
    void writeFile(const QString& file, const QString& text) const { writeNote(vault.path.toLocalFile(), file, text); }
    bool exists(const QString& file) const { return QFile::exists(path(file)); }
    void setReadOnly(const QString& file) const { ::chmod(QFile::encodeName(path(file)).constData(), 0444); }

    // The task on that line as the state's table has it (what a view would hand over).
    TaskItem task(const QString& file, int line) const
    {
        const TaskBlockPtr block = state->tasksByFile().value(url(file));
        if (block) {
            for (int i = 0; i < block->size(); ++i) {
                if (block->line(i) == line)
                    return block->item(i);
            }
        }
        ADD_FAILURE() << "no task on line " << line << " of " << file.toStdString();
        return {};
    }
    // Whether the state's table shows a task with that body in the note.
    bool tableHas(const QString& file, const QString& body) const
    {
        const TaskBlockPtr block = state->tasksByFile().value(url(file));
        if (!block)
            return false;
        for (int i = 0; i < block->size(); ++i) {
            if (block->rawText(i) == body)
                return true;
        }
        return false;
    }

    // Runs `change` once, at the first write's last moment: another editor saving the note.
    void onNextWrite(std::function<void()> change)
    {
        auto pending = std::make_shared<std::function<void()>>(std::move(change));
        SafeFileWriter::testing::setHook(SafeFileWriter::testing::Stage::BeforeReplace, [pending] {
            if (auto run = std::exchange(*pending, {}))
                run();
        });
    }
    // Runs `change` at every write.
    void onEveryWrite(std::function<void()> change)
    {
        SafeFileWriter::testing::setHook(SafeFileWriter::testing::Stage::BeforeReplace, std::move(change));
    }
    // Another program's save of the whole note, now (from any thread).
    static void saveFromElsewhere(const QString& filePath, const QString& text)
    {
        QFile f(filePath);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.toUtf8());
    }

    FakeOneShotTimer timer;
    FakeIntentDonor donor;
    QList<std::pair<QString, QVariantMap>> events;
    Vault vault;
};

} // namespace zembra::test
