#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <array>
#include <optional>

namespace quorvane {

// Finds the link an alert's join action opens. The event's own URL field wins when it holds any
// web link; otherwise the location and then the notes are searched for a link to one of the
// recognised online-meeting services. Pure operations, safe from any thread; nothing fails: a
// text that yields no usable link gives no link.
class MeetingLinkDetector final {
public:
    MeetingLinkDetector() = delete;

    // Lower-case host names, in order: Zoom, Zoom for Government, Google Meet, Microsoft Teams
    // (work or school), Microsoft Teams (personal), Webex. A host matches itself and every
    // sub-domain of it.
    static constexpr std::array<QStringView, 6> recognizedMeetingHosts = {
        u"zoom.us", u"zoomgov.com", u"meet.google.com", u"teams.microsoft.com", u"teams.live.com", u"webex.com",
    };

    // Characters that end a sentence or close a bracket around a link rather than belong to it.
    static constexpr QStringView trailingCharacters = u".,;:!?)]}";

    // A lower-case http or https scheme, then everything up to white space, an angle bracket,
    // square bracket, brace or quote. White space is every Unicode White_Space character, not
    // only ASCII, so a no-break or ideographic space ends a link as it does for the reader.
    static constexpr QStringView linkPattern = u"https?://[^\\t\\n\\x{0B}\\f\\r\\x{85}\\p{Z}<>\\[\\]{}\"']+";

    static std::optional<QUrl> meetingURL(const std::optional<QUrl>& url, const std::optional<QString>& location,
                                          const std::optional<QString>& notes);

    static bool isWebURL(const QUrl& url);
    static bool isRecognizedMeetingURL(const QUrl& url);

    // The links found in the text, in text order, with trailing punctuation removed.
    static QList<QUrl> candidateURLs(const QString& text);
};

} // namespace quorvane
