#pragma once

#include "platform/Dialogs.h"

#include <QList>

namespace zembra {

// Answers panels from a queue (none = cancel when the queue is empty) and records every panel and alert.
class FakeDialogs final : public Dialogs {
public:
    std::optional<QString> chooseFolder(const FolderPanel& panel) override
    {
        panels.append(panel);
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    }
    void showAlert(const Alert& alert) override { alerts.append(alert); }
    std::optional<NewFolderChoice> chooseNewFolder(const NewFolderPanel& panel) override
    {
        newFolderPanels.append(panel);
        if (newFolderAnswers.isEmpty())
            return std::nullopt;
        return newFolderAnswers.takeFirst();
    }

    QList<std::optional<QString>> answers;
    QList<FolderPanel> panels;
    QList<Alert> alerts;
    QList<std::optional<NewFolderChoice>> newFolderAnswers;
    QList<NewFolderPanel> newFolderPanels;
};

} // namespace zembra
