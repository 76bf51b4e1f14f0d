#include "records/MeetingLinkDetector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvane;

namespace {

// A null pointer becomes std::nullopt, so a row can say "no text" apart from an empty text u"".
// The "empty texts give nothing" row relies on that difference.
std::optional<QString> text(const char16_t* value)
{
    if (!value)
        return std::nullopt;
    return QString::fromUtf16(value);
}

std::string encoded(const std::optional<QUrl>& url)
{
    return url ? url->toString(QUrl::FullyEncoded).toStdString() : std::string("<none>");
}

std::string utf8(const char16_t* value)
{
    return value ? QString::fromUtf16(value).toStdString() : std::string("<none>");
}

// A null url, location or notes pointer means that input is absent, and a null expected pointer
// means no link is expected.
struct DetectionCase {
    const char* name;
    const char16_t* url;
    const char16_t* location;
    const char16_t* notes;
    const char16_t* expected;
};

// The rows expect this priority. A web event URL (http or https with a host) wins on any host.
// Failing that, the first recognised link in the location wins, then the first in the notes. In
// text, a link ends at whitespace (including no-break, ideographic and separator characters), at
// brackets or quotes, and trailing punctuation is trimmed. Only a lower-case scheme starts a link
// in text, while hosts compare case-insensitively and must be a recognised host or a dot-separated
// sub-domain of one.
const DetectionCase detectionCases[] = {
    {"event URL wins even on an unknown host", u"https://example.com/agenda", u"https://zoom.us/j/1", nullptr,
     u"https://example.com/agenda"},
    {"event URL with an upper-case scheme wins", u"HTTP://Intranet.example/room", u"https://zoom.us/j/1", nullptr,
     u"http://intranet.example/room"},
    {"event URL of another scheme is passed over", u"mailto:team@example.com", u"https://zoom.us/j/1", nullptr,
     u"https://zoom.us/j/1"},
    {"event URL without a host is passed over", u"https:///just/a/path", nullptr,
     u"https://meet.google.com/abc-defg-hij", u"https://meet.google.com/abc-defg-hij"},
    {"location before notes", nullptr, u"Room 4, https://zoom.us/j/111", u"https://webex.com/meet/x",
     u"https://zoom.us/j/111"},
    {"notes when the location has no recognised link", nullptr, u"https://example.com/map",
     u"Join: https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0",
     u"https://teams.microsoft.com/l/meetup-join/19%3Ameeting_x%40thread.v2/0"},
    {"first recognised link in a text wins", nullptr, nullptr,
     u"Slides http://example.com/deck then https://acme.webex.com/meet/a or https://zoom.us/j/2",
     u"https://acme.webex.com/meet/a"},
    {"unrecognised links alone give nothing", nullptr, u"https://example.com/room", u"see http://docs.example.org",
     nullptr},
    {"full stop after a link", nullptr, u"https://zoom.us/j/1.", nullptr, u"https://zoom.us/j/1"},
    {"comma after a link", nullptr, u"https://zoom.us/j/1, then lunch", nullptr, u"https://zoom.us/j/1"},
    {"parenthesis, full stop and comma in a row", nullptr, u"(https://zoom.us/j/1).,", nullptr, u"https://zoom.us/j/1"},
    {"closing bracket and brace", nullptr, u"https://zoom.us/j/1]} x", nullptr, u"https://zoom.us/j/1"},
    {"angle brackets end a link", nullptr, u"<https://zoom.us/j/1>", nullptr, u"https://zoom.us/j/1"},
    {"square brackets end a link", nullptr, u"[https://zoom.us/j/1]", nullptr, u"https://zoom.us/j/1"},
    {"braces end a link", nullptr, u"{https://zoom.us/j/1}", nullptr, u"https://zoom.us/j/1"},
    {"double quotes end a link", nullptr, u"\"https://zoom.us/j/1\"", nullptr, u"https://zoom.us/j/1"},
    {"single quotes end a link", nullptr, u"'https://zoom.us/j/1'", nullptr, u"https://zoom.us/j/1"},
    {"upper-case host is recognised", nullptr, u"https://US02WEB.ZOOM.US/j/5", nullptr, u"https://us02web.zoom.us/j/5"},
    {"upper-case scheme in a text is not found", nullptr, u"HTTPS://zoom.us/j/1", nullptr, nullptr},
    {"sub-domain is recognised", nullptr, u"https://company.zoomgov.com/j/9", nullptr,
     u"https://company.zoomgov.com/j/9"},
    {"look-alike host without a dot is refused", nullptr, u"https://myzoom.us/j/1 https://notwebex.com/m", nullptr,
     nullptr},
    {"recognised name inside another domain is refused", nullptr, u"https://zoom.us.example.com/j/1", nullptr, nullptr},
    {"no-break space ends a link", nullptr, u"https://zoom.us/j/1\u00A0(passcode 42)", nullptr, u"https://zoom.us/j/1"},
    {"ideographic space ends a link", nullptr, u"https://zoom.us/j/1\u3000\u4F1A\u8B70", nullptr,
     u"https://zoom.us/j/1"},
    {"line separator ends a link", nullptr, u"https://zoom.us/j/1\u2028next line", nullptr, u"https://zoom.us/j/1"},
    {"next-line control ends a link", nullptr, u"https://zoom.us/j/1\u0085next", nullptr, u"https://zoom.us/j/1"},
    {"narrow no-break space ends a link", nullptr, u"https://zoom.us/j/1\u202F!", nullptr, u"https://zoom.us/j/1"},
    {"empty texts give nothing", nullptr, u"", u"", nullptr},
    {"nothing at all gives nothing", nullptr, nullptr, nullptr, nullptr},
    {"non-web event URL and no texts give nothing", u"ftp://files.example.com/x", nullptr, nullptr, nullptr},
};

} // namespace

TEST(MeetingLinkDetector, MeetingURLFollowsItsPriorities)
{
    for (const auto& c : detectionCases) {
        std::optional<QUrl> url;
        // QUrl parses the event URL leniently here. The mailto and host-less rows depend on the
        // detector, not the parse, to pass such a URL over.
        if (c.url)
            url = QUrl(QString::fromUtf16(c.url));
        const auto result = MeetingLinkDetector::meetingURL(url, text(c.location), text(c.notes));
        // The row name is streamed so a failing case identifies itself.
        EXPECT_EQ(encoded(result), utf8(c.expected)) << c.name;
    }
}

TEST(MeetingLinkDetector, EventURLIsReturnedUnchanged)
{
    // The query and fragment must survive untouched even though the location holds a recognised
    // link.
    const QUrl url(QStringLiteral("https://calendar.example.com/event?id=7#details"));
    EXPECT_EQ(MeetingLinkDetector::meetingURL(url, QStringLiteral("https://zoom.us/j/1"), std::nullopt), url);
}

TEST(MeetingLinkDetector, EverySixHostIsRecognised)
{
    // Each host is tried bare, as an "eu." sub-domain over http with an explicit port, and with a
    // letter glued in front. Only the last must be refused.
    for (const QStringView host : MeetingLinkDetector::recognizedMeetingHosts) {
        const QUrl bare(QStringLiteral("https://") + host.toString() + QStringLiteral("/x"));
        const QUrl sub(QStringLiteral("http://eu.") + host.toString() + QStringLiteral(":8443/x"));
        const QUrl lookAlike(QStringLiteral("https://x") + host.toString() + QStringLiteral("/x"));
        EXPECT_TRUE(MeetingLinkDetector::isRecognizedMeetingURL(bare)) << bare.toString().toStdString();
        EXPECT_TRUE(MeetingLinkDetector::isRecognizedMeetingURL(sub)) << sub.toString().toStdString();
        EXPECT_FALSE(MeetingLinkDetector::isRecognizedMeetingURL(lookAlike)) << lookAlike.toString().toStdString();
    }
    // A recognised host under a non-web scheme is still refused.
    EXPECT_FALSE(MeetingLinkDetector::isRecognizedMeetingURL(QUrl(QStringLiteral("zoommtg://zoom.us/join?confno=1"))));
}

TEST(MeetingLinkDetector, WebURLNeedsAnHttpSchemeAndAHost)
{
    struct Case {
        const char* url;
        bool isWeb;
    };
    const Case cases[] = {
        {"https://example.com", true},   {"HTTPS://example.com", true}, {"http://example.com:81/a?b#c", true},
        {"ftp://example.com", false},    {"https:///path", false},      {"http:relative", false},
        {"mailto:a@example.com", false}, {"/just/a/path", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingLinkDetector::isWebURL(QUrl(QString::fromLatin1(c.url))), c.isWeb) << c.url;
}

TEST(MeetingLinkDetector, CandidatesComeInTextOrderWithTrailingCharactersTrimmed)
{
    // The expectations show that "(" is not part of the first link and that ")", ";", "!" and ","
    // are trimmed from link ends.
    const QString notes = QStringLiteral("Agenda (http://example.com/a); call https://zoom.us/j/1?pwd=x! "
                                         "or https://meet.google.com/abc, https://");
    std::vector<std::string> found;
    for (const QUrl& url : MeetingLinkDetector::candidateURLs(notes))
        found.push_back(encoded(url));
    // The bare scheme at the end has nothing after its slashes, so it is no link at all.
    EXPECT_EQ(found, (std::vector<std::string>{"http://example.com/a", "https://zoom.us/j/1?pwd=x",
                                               "https://meet.google.com/abc"}));
}

TEST(MeetingLinkDetector, UnparsableCandidatesAreSkipped)
{
    // An impossible port cannot be a link; the link after it still counts.
    const auto found =
        MeetingLinkDetector::candidateURLs(QStringLiteral("https://zoom.us:99999/j https://zoom.us/j/2"));
    // ASSERT stops the test before first() could be called on an empty list.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first(), QUrl(QStringLiteral("https://zoom.us/j/2")));
}

TEST(MeetingLinkDetector, AStraySurrogateDoesNotHideTheLinks)
{
    // A lone high surrogate before the link and a lone low surrogate after it.
    const QString notes =
        QStringLiteral("broken ") + QChar(0xD800) + QStringLiteral(" join https://zoom.us/j/3 ") + QChar(0xDC00);
    EXPECT_EQ(MeetingLinkDetector::meetingURL(std::nullopt, std::nullopt, notes),
              QUrl(QStringLiteral("https://zoom.us/j/3")));
}

TEST(MeetingLinkDetector, DetectedLinksSurviveTheStoredUrlForm)
{
    // A link the browser would percent-encode is kept in that encoded form, which strict parsing
    // reads back as the same link.
    const auto url =
        MeetingLinkDetector::meetingURL(std::nullopt, QStringLiteral("https://zoom.us/j/1|x%zz"), std::nullopt);
    ASSERT_TRUE(url);
    // "|" and "%zz" cannot stand in a strict URL, so the detector must hand back an encoded form
    // that strict parsing accepts and compares equal.
    const QUrl reread(url->toString(QUrl::FullyEncoded), QUrl::StrictMode);
    EXPECT_TRUE(reread.isValid());
    EXPECT_EQ(reread, *url);
}
