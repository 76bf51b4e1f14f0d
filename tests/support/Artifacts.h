#pragma once

#include <QDir>
#include <QImage>
#include <QString>

namespace quorvane::testing {

// Saves a screenshot under the build tree's artifacts folder (kept by CI for a look) and returns
// its path; empty when it could not be written.
inline QString saveArtifact(const QImage& image, const QString& fileName)
{
#ifdef QUORVANE_ARTIFACT_DIR
    const QString folder = QStringLiteral(QUORVANE_ARTIFACT_DIR);
#else
    const QString folder = QDir::tempPath();
#endif
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + fileName;
    return image.save(path) ? path : QString();
}

} // namespace quorvane::testing
