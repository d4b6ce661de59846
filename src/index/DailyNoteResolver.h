#pragma once

#include "engine/Vault.h"
#include "platform/PreferenceKey.h"
#include "vaults/VaultManager.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>

namespace zembra {

class Preferences;

// Where daily notes live and how they are named. Every path a source yields stays inside its vault: a folder,
// format or template that leads outside is refused and logged when the source is resolved, and the note and
// template paths are checked again before any file is touched. "Inside" is the lexical Vault::contains test, so
// a daily folder that is a symbolic link in the vault keeps working.
//
// Names are built from a moment (date and time) in the current time zone: formats with hours or minutes and the
// {{time}} placeholder use its time of day.
class DailyNoteResolver {
public:
    DailyNoteResolver() = delete;

    struct Source {
        enum class Origin { AppOverride, ObsidianConfig, Fallback };

        QString folder; // vault-relative; empty = the vault root
        QString format; // moment-style notation ("YYYY-MM-DD"), or the ICU fallback "yyyy-MM-dd"
        std::optional<QString> templatePath; // vault-relative, with or without ".md"
        Origin origin = Origin::Fallback;
        friend bool operator==(const Source&, const Source&) = default;
    };

    static QString originName(Source::Origin origin); // "appOverride", "obsidianConfig", "fallback"

    // The vault's source: the app's override (both keys set, format not empty), else the vault's daily-notes
    // configuration, else the fallback. The template always comes from the configuration. A candidate whose
    // folder or format leads outside the vault is refused and the next one is taken; a template outside the
    // vault is dropped.
    static Source source(const Vault& vault, const Preferences& preferences);
    // The same, with the configuration already read (nullopt = the vault has none).
    static Source source(
        const Vault& vault, const Preferences& preferences, const std::optional<DailyNotesConfig>& config);

    // Reads `.obsidian/daily-notes.json` of the vault; nullopt when it is missing, unreadable or not a JSON
    // object.
    static std::optional<DailyNotesConfig> readDailyNotesConfig(const Vault& vault);

    // Stores each given value under the vault's override key, or removes the key when none is given. False when
    // a key could not be written; the keys are then left as they were.
    static bool setOverride(const Vault& vault, Preferences& preferences, const std::optional<QString>& folder,
        const std::optional<QString>& format);
    static PreferenceKey<QString> folderOverrideKey(const Vault& vault);
    static PreferenceKey<QString> formatOverrideKey(const Vault& vault);

    // The file URL of the note for that moment (no file access).
    static QUrl noteURL(const Vault& vault, const Source& source, const QDateTime& moment);
    // The moment a note stands for, when its path is exactly the name this source gives that moment.
    static std::optional<QDateTime> noteMoment(const QUrl& file, const Vault& vault, const Source& source);
    // The local calendar day of noteMoment.
    static std::optional<QDate> noteDate(const QUrl& file, const Vault& vault, const Source& source);
    static bool isDailyNote(const QUrl& file, const Vault& vault, const Source& source);

    // The URL of the moment's note, created first (with its folders and template) when missing. An existing
    // note is never read or changed. Nothing when the note would lie outside the vault (logged).
    static std::optional<QUrl> ensureNote(const Vault& vault, const Preferences& preferences, const QDateTime& moment);
    static std::optional<QUrl> ensureNote(const Vault& vault, const Source& source, const QDateTime& moment);

    // Moment-style tokens to ICU: YYYY, YY, dddd, ddd, DD, Do in that order; the rest passes unchanged.
    static QString icuFormat(const QString& momentFormat);

    // Formats with the shared lenient formatter of a moment-style pattern ("yyyy-MM-dd" when empty), locale
    // en_US_POSIX, current time zone.
    static QString formatName(const QDateTime& moment, const QString& pattern);
    // Parses the whole text with the shared strict formatter of the pattern.
    static std::optional<QDateTime> parseName(const QString& text, const QString& pattern);
    // Formats with a fresh formatter of an ICU pattern used unchanged.
    static QString formatDate(const QDateTime& moment, const QString& icuPattern);

    // The source's template, expanded; nothing without a template, when it cannot be read, when it lies outside
    // the vault, or when it uses Templater ("<%").
    static std::optional<QString> templateContent(
        const Vault& vault, const Source& source, const QDateTime& moment, const QString& title);
    // Replaces {{date}}, {{time}}, {{title}}, {{yesterday}}, {{tomorrow}} (any letter case, optional
    // ":custom format" for date and time).
    static QString expandTemplate(
        const QString& text, const QDateTime& moment, const QString& title, const QString& noteFormat);

    // Creates the file with the UTF-8 text; false when a file (or link) already exists there or the write fails.
    // Never replaces an existing file.
    static bool writeNewNote(const QUrl& file, const QString& text);
};

} // namespace zembra
