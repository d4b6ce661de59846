#pragma once

#include "engine/SmartListDefinition.h"
#include "state/ListReader.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace zembra {

class AppState;

// The smart-list editor without its widgets: a private copy of one definition (the draft) and the two tag
// texts, stored through the app state only when confirmed. Without a definition the draft is a blank one.
class SmartListEditorModel : public QObject {
    Q_OBJECT
public:
    SmartListEditorModel(AppState& state, std::optional<SmartListDefinition> definition, QObject* parent = nullptr);

    const SmartListDefinition& draft() const { return m_draft; }
    const QString& tagsText() const { return m_tagsText; }
    const QString& excludedTagsText() const { return m_excludedTagsText; }
    // Fixed when the editor is made: the draft had no name then.
    bool isNew() const { return m_isNew; }

    void setName(const QString& name);
    void setTagsText(const QString& text);
    void setExcludedTagsText(const QString& text);
    void setStatus(SmartListDefinition::StatusFilter status);
    void setDate(SmartListDefinition::DateFilter date);
    void setWaiting(SmartListDefinition::WaitingFilter waiting);
    // Appends the folder; removing takes out every entry equal to the path.
    void addFolder(const QString& folder);
    void removeFolder(const QString& folder);

    // "New Smart List" or "Edit Smart List"; the confirmation button's "Create" or "Save".
    QString title() const;
    QString confirmTitle() const;
    // The name, trimmed of spaces and tabs, is not empty.
    bool canConfirm() const;
    QString foldersFooter() const;
    // The vault's folders that the draft does not hold yet, in the app state's order.
    QStringList folderChoices() const;
    bool canAddFolder() const { return !folderChoices().isEmpty(); }
    // While a waiting marker is on, or the draft already filters on waiting.
    bool showsWaitingPicker() const;

    // Typed tags -> entries: split at commas and spaces, each trimmed of "#", "/" and spaces, empty parts dropped;
    // case and repeats are kept.
    static QStringList parseTags(const QString& text);
    static QString statusText(SmartListDefinition::StatusFilter status);
    static QString dateText(SmartListDefinition::DateFilter date);
    static QString waitingText(SmartListDefinition::WaitingFilter waiting);

    // The definition confirming stores: the draft with the name trimmed and the tag texts parsed.
    SmartListDefinition confirmedDefinition() const;
    // Stores the confirmed definition (replacing the list of the same id, else added and shown). True when the
    // editor may close; false when it cannot be confirmed or nothing could be stored (see `problem`).
    bool confirm();
    // Deletes the vault's lists of the draft's id. True when the editor may close.
    bool deleteList();
    // Why the last confirm or delete stored nothing.
    const std::optional<QString>& problem() const { return m_problem; }

    // Said once, through the app's banner, when a save kept aside smart lists that could not be read.
    static QString keptAsideSentence();

Q_SIGNALS:
    void changed();

private:
    bool finish(ListReader::SmartListsWrite outcome, const QString& failure);

    AppState& m_state;
    SmartListDefinition m_draft;
    QString m_tagsText;
    QString m_excludedTagsText;
    bool m_isNew = true;
    std::optional<QString> m_problem;
};

} // namespace zembra
