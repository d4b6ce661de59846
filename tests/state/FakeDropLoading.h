#pragma once

#include "engine/MailDropParser.h"
#include "state/TaskMailDrop.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <mutex>

namespace zembra::test {

// Drop loading that holds every load and posted call until the test finishes it, in any order; message files
// come from a table.
class FakeDropLoading final : public DropLoading {
public:
    struct Load {
        QPointer<QObject> context;
        std::function<std::optional<QString>()> work;
        std::function<void(std::optional<QString>)> done;
        bool finished = false;
    };

    void load(QObject* context, std::function<std::optional<QString>()> work,
        std::function<void(std::optional<QString>)> done) override
    {
        loads.append(Load { context, std::move(work), std::move(done) });
    }
    void post(QObject* context, std::function<void()> fn) override { posts.append({ context, std::move(fn) }); }
    std::optional<QByteArray> readMessageFile(const QString& path) const override
    {
        std::lock_guard lock(m_mutex);
        readPaths.append(path);
        const auto it = files.constFind(path);
        if (it == files.cend())
            return std::nullopt;
        return MailDropParser::headerBlock(*it);
    }

    // Runs load `index`'s work, then hands its result back as the main thread would.
    void finish(qsizetype index)
    {
        // Copies: a handler may start new loads, which moves the list.
        loads[index].finished = true;
        const Load load = loads[index];
        std::optional<QString> result = load.work();
        if (load.context)
            load.done(std::move(result));
    }
    void finishAll()
    {
        for (qsizetype i = 0; i < loads.size(); ++i) {
            if (!loads[i].finished)
                finish(i);
        }
    }
    void runPosts()
    {
        const auto pending = std::exchange(posts, {});
        for (const auto& [context, fn] : pending) {
            if (context)
                fn();
        }
    }

    QHash<QString, QByteArray> files;
    QList<Load> loads;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> posts;
    mutable QStringList readPaths;

private:
    mutable std::mutex m_mutex;
};

} // namespace zembra::test
