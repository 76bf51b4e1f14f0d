#include "platform/eds/EdsComponentListing.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvane::eds {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// One content line as written: its first physical line and any folded continuation lines, each
// with its line break.
struct ContentLine {
    std::string_view text;
    std::string_view first;

    // The property name: what precedes the first parameter or the value.
    std::string_view name() const { return first.substr(0, std::min(first.find_first_of(":;"), first.size())); }
    // "BEGIN:<kind>" or "END:<kind>" without parameters, for the given word.
    bool delimits(std::string_view word, std::string_view kind) const
    {
        std::string_view line = first;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        return line.size() == word.size() + 1 + kind.size() && equalsIgnoringCase(line.substr(0, word.size()), word)
               && line[word.size()] == ':' && equalsIgnoringCase(line.substr(word.size() + 1), kind);
    }
    bool begins() const { return equalsIgnoringCase(first.substr(0, std::min<size_t>(first.size(), 6)), "BEGIN:"); }
    bool ends() const { return equalsIgnoringCase(first.substr(0, std::min<size_t>(first.size(), 4)), "END:"); }
};

// Splits the text into content lines; a line that starts with a space or a tab continues the
// one before it.
class ContentLines {
public:
    explicit ContentLines(std::string_view text) : m_text(text) {}

    bool next(ContentLine& line)
    {
        if (m_position >= m_text.size())
            return false;
        const size_t start = m_position;
        const size_t firstEnd = physicalEnd(start);
        size_t end = firstEnd;
        while (end < m_text.size() && (m_text[end] == ' ' || m_text[end] == '\t'))
            end = physicalEnd(end);
        m_position = end;
        line = ContentLine{m_text.substr(start, end - start), m_text.substr(start, firstEnd - start)};
        return true;
    }

private:
    size_t physicalEnd(size_t from) const
    {
        const size_t newline = m_text.find('\n', from);
        return newline == std::string_view::npos ? m_text.size() : newline + 1;
    }

    std::string_view m_text;
    size_t m_position = 0;
};

constexpr std::array<std::string_view, 3> unreadProperties{"DTSTAMP", "CREATED", "LAST-MODIFIED"};

} // namespace

ComponentListing::ComponentListing(ComponentListing&& other) noexcept
    : m_components(std::exchange(other.m_components, {}))
{
}

ComponentListing& ComponentListing::operator=(ComponentListing&& other) noexcept
{
    if (this != &other) {
        clear();
        m_components = std::exchange(other.m_components, {});
    }
    return *this;
}

ComponentListing::~ComponentListing()
{
    clear();
}

void ComponentListing::clear()
{
    for (icalcomponent* component : m_components)
        icalcomponent_free(component);
    m_components.clear();
}

void ComponentListing::append(icalcomponent* component)
{
    m_components.push_back(component);
}

ComponentListing ComponentListing::parse(const gchar* const* texts)
{
    ComponentListing listing;
    std::string trimmed;
    for (const gchar* const* text = texts; text && *text; ++text) {
        const char* source = leaveOutUnread(*text, trimmed) ? trimmed.c_str() : *text;
        if (icalcomponent* component = icalcomponent_new_from_string(source))
            listing.append(component);
    }
    return listing;
}

bool ComponentListing::leaveOutUnread(std::string_view text, std::string& out)
{
    std::string kept;
    kept.reserve(text.size());
    bool leftOut = false;
    // How many components deep the line is, and how deep inside an alarm.
    int depth = 0;
    int alarmDepth = 0;
    ContentLines lines(text);
    ContentLine line;
    while (lines.next(line)) {
        if (alarmDepth > 0) {
            if (line.begins()) {
                ++alarmDepth;
            } else if (line.ends()) {
                // The alarm must be closed as an alarm; anything else is parsed as it stands.
                if (alarmDepth == 1 && !line.delimits("END", "VALARM"))
                    return false;
                --alarmDepth;
            }
            continue;
        }
        // Only an alarm of a component: a text that is an alarm itself stays whole.
        if (depth > 0 && line.delimits("BEGIN", "VALARM")) {
            alarmDepth = 1;
            leftOut = true;
            continue;
        }
        if (line.begins())
            ++depth;
        else if (line.ends())
            --depth;
        const std::string_view name = line.name();
        if (std::any_of(unreadProperties.begin(), unreadProperties.end(),
                        [&](std::string_view unread) { return equalsIgnoringCase(name, unread); })) {
            leftOut = true;
            continue;
        }
        kept.append(line.text);
    }
    // An alarm that never ends: the text is not laid out as expected, and is parsed as it stands.
    if (!leftOut || alarmDepth > 0)
        return false;
    out = std::move(kept);
    return true;
}

} // namespace quorvane::eds
