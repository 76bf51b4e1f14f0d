#include "records/MeetingLinkDetector.h"

#include <QRegularExpression>

namespace quorvane {

namespace {

bool isTrailingCharacter(QChar character)
{
    return MeetingLinkDetector::trailingCharacters.contains(character);
}

QStringView trimmedOfTrailingCharacters(QStringView text)
{
    while (!text.isEmpty() && isTrailingCharacter(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isTrailingCharacter(text.back()))
        text.chop(1);
    return text;
}

// The regular-expression engine refuses a whole subject that is not well-formed UTF-16, which
// would hide every link in notes that merely carry one stray surrogate. Replacing such units
// one for one keeps every position, so the matches still map onto the original text.
QString withLoneSurrogatesReplaced(const QString& text)
{
    QString result = text;
    const qsizetype size = result.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar unit = result.at(i);
        if (unit.isHighSurrogate() && i + 1 < size && result.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (unit.isSurrogate())
            result[i] = QChar::ReplacementCharacter;
    }
    return result;
}

const QRegularExpression& linkExpression()
{
    // One compiled pattern per thread: a compiled expression is not meant to be matched from
    // several threads at once, and the calendar sources may map events off the main thread.
    thread_local const QRegularExpression expression(MeetingLinkDetector::linkPattern.toString());
    return expression;
}

} // namespace

std::optional<QUrl> MeetingLinkDetector::meetingURL(const std::optional<QUrl>& url,
                                                    const std::optional<QString>& location,
                                                    const std::optional<QString>& notes)
{
    // Whatever web link the organiser put in the event's own URL field is the one to join,
    // whichever service it belongs to.
    if (url && isWebURL(*url))
        return url;

    for (const auto* text : {&location, &notes}) {
        if (!*text)
            continue;
        for (const QUrl& candidate : candidateURLs(**text)) {
            if (isRecognizedMeetingURL(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

bool MeetingLinkDetector::isWebURL(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http")
        return false;
    return !url.host().isEmpty();
}

bool MeetingLinkDetector::isRecognizedMeetingURL(const QUrl& url)
{
    if (!isWebURL(url))
        return false;
    const QString host = url.host().toLower();
    for (const QStringView recognized : recognizedMeetingHosts) {
        if (host == recognized)
            return true;
        // Only a whole label boundary counts: "myzoom.us" is somebody else's site.
        if (host.size() > recognized.size() && host.endsWith(recognized)
            && host.at(host.size() - recognized.size() - 1) == u'.')
            return true;
    }
    return false;
}

QList<QUrl> MeetingLinkDetector::candidateURLs(const QString& text)
{
    // Every link the pattern finds holds "://"; most locations and notes hold none, and need not
    // go through the expression at all.
    if (!text.contains(QLatin1StringView("://")))
        return {};
    const QRegularExpression& expression = linkExpression();
    if (!expression.isValid())
        return {};

    QList<QUrl> result;
    const QString subject = withLoneSurrogatesReplaced(text);
    auto matches = expression.globalMatch(subject);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QStringView trimmed = trimmedOfTrailingCharacters(match.capturedView());
        if (trimmed.isEmpty())
            continue;
        // Tolerant parsing percent-encodes what a browser would encode too, so the link we keep
        // is the one the browser opens.
        const QUrl url(trimmed.toString(), QUrl::TolerantMode);
        if (!url.isValid() || url.isRelative())
            continue;
        result.append(url);
    }
    return result;
}

} // namespace quorvane
