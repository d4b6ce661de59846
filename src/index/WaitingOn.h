#pragma once

#include "engine/TaskModel.h"
#include "platform/PreferenceKey.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <span>

namespace zembra {

class Preferences;

// Which waiting markers count: the waiting tag, @mentions, wiki links to people. One set per installation,
// stored as JSON under "zmb.waitingSettings".
struct WaitingSettings {
    bool tagEnabled = false;
    QString tag = QStringLiteral("waiting");
    bool mentionsEnabled = false;
    bool linksEnabled = false;
    QString peopleFolder;

    static inline const PreferenceKey<QByteArray> preferenceKey { "zmb.waitingSettings" };

    // The defaults: tag "waiting", counting only in demo mode ("demoModeEnabled").
    static WaitingSettings defaults(const Preferences& preferences);
    // The stored settings, or the defaults when nothing is stored or it does not decode.
    static WaitingSettings load(const Preferences& preferences);
    // False when the preferences could not be written; what was stored before stays.
    bool save(Preferences& preferences) const;

    // The tag in use: `tag` trimmed of spaces and tabs, when the tag counts and is not blank.
    std::optional<QString> effectiveTag() const;

    QJsonObject toJson() const;
    // All five keys with the right types are required; extra keys are ignored.
    static std::optional<WaitingSettings> fromJson(const QJsonObject& object);

    friend bool operator==(const WaitingSettings&, const WaitingSettings&) = default;
};

// The settings in force plus the known people: answers whether a task waits and on whom.
struct WaitingRule {
    WaitingSettings settings;
    // Lowercased note names of the people folder; absent when no people folder applies.
    std::optional<QSet<QString>> peopleNames;

    // Absent: not waiting. Present (maybe empty): waiting, with the names in the order found, first written
    // form of each name kept. Pure; safe from any thread.
    std::optional<QStringList> waitingOn(const TaskItem& task) const;

    // What one tag says: whether it marks the task as waiting, and on whom (a null name: on nobody in
    // particular). `lowered` is the tag lowercased, `wanted` the result of wantedTag().
    struct TagMatch {
        bool matched = false;
        QString name;
    };
    static TagMatch matchTag(QStringView tag, QStringView lowered, const QString& wanted);
    // The waiting tag as matched (trimmed, lowercased); empty when tags do not count.
    QString wantedTag() const;
    // The answer for an open task given by parts: what each of its tags says, in order, and its raw text.
    // For tasks whose tags are interned, so that each tag is matched once per note.
    std::optional<QStringList> waitingOn(std::span<const TagMatch* const> tags, QStringView rawText) const;
    // What the Waiting list groups such a task by: none when it waits on nobody, else its first name
    // lowercased (empty when no name is given). Equal to the first of waitingOn's names, lowercased, but stops
    // reading the text once that name is known.
    std::optional<QString> waitingKey(std::span<const TagMatch* const> tags, QStringView rawText) const;

    // The lowercased names of the .md notes in the people folder (recursively, hidden entries skipped).
    // Absent when the setting is blank; empty when the folder cannot be read or lies outside the vault.
    static std::optional<QSet<QString>> loadPeopleNames(const QString& peopleFolder, const QUrl& vaultRoot);

    friend bool operator==(const WaitingRule&, const WaitingRule&) = default;

private:
    template <typename Sink>
    bool walkNames(std::span<const TagMatch* const> tags, QStringView rawText, const Sink& name) const;
};

} // namespace zembra
