#pragma once

#include "platform/GlobalHotkey.h"

#include <QHash>

namespace zembra {

// Remembers the registered shortcuts; `answer` is what the next registration returns (Unsupported also makes the
// fake an unsupported desktop); `release` plays a key-up.
class FakeGlobalHotkey final : public GlobalHotkey {
public:
    Status registerShortcut(const QString& name, const QString& shortcut) override
    {
        if (answer == Status::Registered)
            shortcuts.insert(name, shortcut);
        else
            shortcuts.remove(name);
        return answer;
    }
    void unregisterShortcut(const QString& name) override { shortcuts.remove(name); }
    bool isSupported() const override { return answer != Status::Unsupported; }
    void release(const QString& name)
    {
        if (shortcuts.contains(name))
            Q_EMIT released(name);
    }

    Status answer = Status::Registered;
    QHash<QString, QString> shortcuts;
};

} // namespace zembra
