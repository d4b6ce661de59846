#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace zembra::test {

// A temporary folder of notes, removed when the object goes away.
class TempVault {
public:
    TempVault();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& relative) const;
    QUrl url(const QString& relative) const;
    // Writes bytes (creating parent folders); returns the absolute path.
    QString write(const QString& relative, const QByteArray& bytes) const;
    QString writeText(const QString& relative, const QString& text) const;
    QByteArray read(const QString& relative) const;
    bool mkdir(const QString& relative) const;

private:
    QTemporaryDir m_dir;
};

} // namespace zembra::test
