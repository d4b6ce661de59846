#pragma once

#include <QAnyStringView>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>
#include <string>
#include <string_view>

namespace zembra {

// The first 8 bytes of a SHA-256, read big-endian: its text form is the 16 lowercase hex digits of those bytes.
using IdentityDigest = quint64;

// The texts a task is recognised by, their digests and character-bigram similarity. Pure functions, safe on any
// thread.
class IdentityText {
public:
    // Multiset of adjacent character pairs (grapheme clusters) of a text.
    struct Bigrams {
        QHash<QString, int> counts;
        int total = 0;
        friend bool operator==(const Bigrams&, const Bigrams&) = default;
    };

    // Words of a task without dated fields, priority and recurrence; lowercased, white space normalised.
    static QString identityNormalizedText(const QString& rawText);
    // White space runs collapsed to one space, trimmed; nothing else changes.
    static QString verificationText(const QString& text);
    // The same texts appended to `out` as UTF-8, without building a QString.
    static void appendIdentityText(QAnyStringView rawText, std::string& out);
    static void appendVerificationText(QAnyStringView text, std::string& out);

    // First 16 lowercase hex digits of the SHA-256 of the UTF-8 text.
    static QString digest(const QString& text);
    static IdentityDigest digestOf(std::string_view utf8);
    static QString digestText(IdentityDigest digest);
    // Exactly 16 lowercase hex digits, or none.
    static std::optional<IdentityDigest> digestFromText(std::string_view text);
    static std::optional<IdentityDigest> digestFromText(QStringView text);

    static Bigrams bigrams(const QString& text);
    // Dice coefficient, 0 when either multiset is empty.
    static double similarity(const Bigrams& a, const Bigrams& b);
    static bool acceptsFuzzyMatch(const QString& textA, const QString& textB, const Bigrams& a, const Bigrams& b);
};

} // namespace zembra
