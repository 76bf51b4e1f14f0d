/*
 * Reads the JSON configuration file into a map of its top-level entries, answering with an empty
 * map when the file cannot be opened, is too large, or is not a JSON object.
 */
#include "platform/InformationDictionary.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorvane::InformationDictionary {

namespace {

// The file holds a handful of short texts; anything much larger is not ours.
constexpr qint64 largestFile = 256 * 1024;

} // namespace

QVariantMap read(const QString& path)
{
    QFile file(path);
    // The size is checked before reading so a large file is refused without loading it.
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestFile)
        return {};
    // Reading one byte past the limit catches a file holding more than its reported size, such as
    // one that grew after the check.
    const QByteArray bytes = file.read(largestFile + 1);
    if (bytes.size() > largestFile)
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object().toVariantMap();
}

QString pathBesideProgram()
{
    // applicationDirPath() needs the application object to exist.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(fileName);
}

QVariantMap readBesideProgram()
{
    return read(pathBesideProgram());
}

} // namespace quorvane::InformationDictionary
