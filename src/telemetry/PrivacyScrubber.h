#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace zembra {

// Masks personal data in text bound for telemetry:
// - a whole absolute path under a home folder (/home/<name>, /var/home/<name>, /root, /Users/<name> and the
//   actual $HOME) or under a folder registered as private becomes "<redacted-path>", keeping at most a short
//   ASCII alphanumeric extension ("<redacted-path>.md"). Such a path ends at a quote, a line break, ": " or the end of
//   the text, so names with spaces are masked whole;
// - then, in this order: the user name after "/Users/", e-mail addresses, and bearer tokens or token/API-key
//   values.
// Every function is pure apart from reading the registered folders, and safe to call from any thread.
namespace PrivacyScrubber {

QString scrub(const QString& text);

// Scrubs every string inside the value, at any depth; object keys stay as they are.
QJsonValue scrubValue(const QJsonValue& value);
// The same over variants: strings, string lists, lists and maps with string keys are walked; numbers, booleans,
// dates and everything else come back unchanged.
QVariant scrubValue(const QVariant& value);

// The properties of one usage event: top-level string values are scrubbed, every other value (lists and maps
// included) is copied unchanged.
QVariantMap scrubProperties(const QVariantMap& properties);

// Replaces the folders whose paths never leave the machine (the vault folders). Thread-safe.
void setPrivateFolders(const QStringList& folders);
QStringList privateFolders();

namespace testing {
// Stands in for $HOME (read once, at the first scrub); an empty string restores the environment's value.
void setHomeFolder(const QString& home);
} // namespace testing

} // namespace PrivacyScrubber

} // namespace zembra
