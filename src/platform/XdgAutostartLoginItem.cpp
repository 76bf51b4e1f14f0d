/*
 * Registers the program to start at login by writing an autostart desktop entry, reports its state
 * by reading that entry back, and unregisters by deleting it. registerItem builds the Exec value
 * with execValue, creates any missing folders, writes the whole entry to a temporary file beside
 * it, flushes it, renames it over the entry, then flushes the folder. Every failing system call is
 * thrown as a LoginItemError carrying the system's message for its errno. status looks only at the
 * [Desktop Entry] group, and unregisterItem counts an entry that is already gone as success.
 */
#include "platform/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

QString systemMessage(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

[[noreturn]] void fail(int code)
{
    throw LoginItemError(systemMessage(code));
}

void makeFolders(const QString& path)
{
    QString prefix;
    // Creates each component from the root down, so "/home/u/.config/autostart" tries "/home",
    // "/home/u" and so on. EEXIST is passed over, which means S_IRWXU applies only to folders made
    // here.
    for (const QString& part : QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(prefix).constData(), S_IRWXU) != 0 && errno != EEXIST)
            fail(errno);
    }
}

void writeAll(int descriptor, const QByteArray& bytes)
{
    qsizetype written = 0;
    // write may take fewer bytes than asked, so the loop resumes at the offset reached. A call
    // interrupted by a signal is retried.
    while (written < bytes.size()) {
        const ssize_t step =
            ::write(descriptor, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (step < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        written += step;
    }
}

// The values of the [Desktop Entry] group.
QHash<QString, QString> desktopEntryValues(const QByteArray& content)
{
    QHash<QString, QString> values;
    bool inGroup = false;
    for (const QByteArray& rawLine : content.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // Any later group header, such as a desktop action, ends the group. Keys after it are
            // ignored.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // Skips lines that have no '=' or that have an empty key. A repeated key overwrites the
        // earlier value.
        if (!inGroup || equals <= 0)
            continue;
        values.insert(QString::fromUtf8(line.left(equals).trimmed()),
                      QString::fromUtf8(line.mid(equals + 1).trimmed()));
    }
    return values;
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString autostartDirectory, QString programPath)
    : m_autostartDirectory(std::move(autostartDirectory)), m_programPath(std::move(programPath))
{
}

QString XdgAutostartLoginItem::defaultAutostartDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString XdgAutostartLoginItem::entryPath() const
{
    return m_autostartDirectory + QLatin1Char('/') + QLatin1String(entryFileName);
}

std::optional<QString> XdgAutostartLoginItem::execValue(const QString& programPath)
{
    // An Exec line cannot continue past a line break or a NUL, so such a path gets no value at
    // all.
    if (programPath.contains(QLatin1Char('\n')) || programPath.contains(QLatin1Char('\r'))
        || programPath.contains(QChar(0)))
        return std::nullopt;
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    // A single reserved character anywhere quotes the whole path.
    for (const QChar c : programPath)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString value;
    if (needsQuotes) {
        QString quoted;
        for (const QChar c : programPath) {
            // Inside the quotes these four characters keep a literal meaning only when escaped.
            // For example, /x$y becomes "/x\$y" here, and the step below then makes it "/x\\$y".
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        value = QLatin1Char('"') + quoted + QLatin1Char('"');
    } else {
        value = programPath;
    }
    // The value is a desktop-entry string: a backslash is written twice; a percent sign is a
    // field code unless doubled.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // % is not reserved, so /a%b stays unquoted and becomes /a%%b.
    value.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return value;
}

LoginItemRegistering::Status XdgAutostartLoginItem::status() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that exists but cannot be opened gives no answer, so its state is unknown.
        return file.exists() ? Status::unknown : Status::notRegistered;
    }
    // Reads at most 64 KiB. A readable entry without either marker, even an empty one, reports
    // enabled.
    const auto values = desktopEntryValues(file.read(64 * 1024));
    if (values.value(QStringLiteral("Hidden")) == QLatin1String("true")
        || values.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
        return Status::notRegistered;
    return Status::enabled;
}

void XdgAutostartLoginItem::registerItem()
{
    const std::optional<QString> exec = execValue(m_programPath);
    // A path that no entry can hold fails as EINVAL.
    if (!exec)
        fail(EINVAL);
    const QByteArray content = QStringLiteral("[Desktop Entry]\n"
                                              "Type=Application\n"
                                              "Name=Quorvane\n"
                                              "Comment=Meeting reminder\n"
                                              "Exec=%1\n"
                                              "Icon=com.zentrel.Quorvane\n"
                                              "Terminal=false\n"
                                              "X-GNOME-Autostart-enabled=true\n")
                                   .arg(*exec)
                                   .toUtf8();
    makeFolders(m_autostartDirectory);
    // The temporary file sits in the same folder, so the rename below stays on one filesystem and
    // replaces the entry in one step. mkostemp fills in the XXXXXX.
    QByteArray temporary = QFile::encodeName(entryPath() + QStringLiteral(".XXXXXX"));
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        fail(errno);
    // Tracks whether the descriptor still needs closing. It is cleared before close, so a failing
    // close is not closed a second time.
    bool open = true;
    try {
        // mkostemp creates the file owner-only. The entry is made readable to all, 0644.
        if (::fchmod(descriptor, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0)
            fail(errno);
        writeAll(descriptor, content);
        // The content must be on disk before the rename, or the renamed entry could turn up empty.
        if (::fsync(descriptor) != 0)
            fail(errno);
        open = false;
        if (::close(descriptor) != 0)
            fail(errno);
    } catch (...) {
        if (open)
            ::close(descriptor);
        ::unlink(temporary.constData());
        throw;
    }
    if (::rename(temporary.constData(), QFile::encodeName(entryPath()).constData()) != 0) {
        // errno is saved first, because unlink may overwrite it.
        const int code = errno;
        ::unlink(temporary.constData());
        fail(code);
    }
    // Flushing the folder makes the rename itself last. Failing to open or flush it is ignored,
    // since the entry is already in place.
    const int folder = ::open(QFile::encodeName(m_autostartDirectory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void XdgAutostartLoginItem::unregisterItem()
{
    // An entry that is already absent counts as unregistered.
    if (::unlink(QFile::encodeName(entryPath()).constData()) != 0 && errno != ENOENT)
        fail(errno);
}

} // namespace quorvane
