#pragma once

#include "engine/TaskModel.h"

#include <QObject>
#include <optional>

namespace zembra {

// One optional task reference that views watch on its own (the selection, the open card), so a change reaches
// only the views that care. Every assignment is announced, equal or not; AppState skips equal ones. Main thread.
class TaskRefState : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<zembra::TaskRef> ref READ ref WRITE setRef NOTIFY refChanged)
public:
    using QObject::QObject;

    const std::optional<TaskRef>& ref() const { return m_ref; }
    void setRef(std::optional<TaskRef> ref)
    {
        m_ref = std::move(ref);
        Q_EMIT refChanged();
    }

Q_SIGNALS:
    void refChanged();

private:
    std::optional<TaskRef> m_ref;
};

// Requests to focus the inline composer or the search field of the shown list: each raise of a counter is one
// request; the counters carry no other meaning. Main thread.
class FocusRequests : public QObject {
    Q_OBJECT
    Q_PROPERTY(int composer READ composer NOTIFY composerChanged)
    Q_PROPERTY(int search READ search NOTIFY searchChanged)
public:
    using QObject::QObject;

    int composer() const { return m_composer; }
    int search() const { return m_search; }
    void requestComposer()
    {
        ++m_composer;
        Q_EMIT composerChanged();
    }
    void requestSearch()
    {
        ++m_search;
        Q_EMIT searchChanged();
    }

Q_SIGNALS:
    void composerChanged();
    void searchChanged();

private:
    int m_composer = 0;
    int m_search = 0;
};

} // namespace zembra
